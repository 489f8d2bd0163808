/*
 * Stacks sections of number fields and a reset button over one store. Each field gets the store
 * and a key and does its own reading, committing and refreshing, so this class keeps no members
 * and has no refresh of its own. The reset goes directly to the store, and the fields follow
 * through its currentChanged signal.
 */
#include "app/preferences/GeneralPane.h"

#include "app/kit/LayoutBuilder.h"
#include "app/preferences/PreferenceNumberField.h"
#include "app/preferences/PreferencesSection.h"
#include "core/persistence/PreferencesStore.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace pelidor {

GeneralPane::GeneralPane(PreferencesStore *store, QWidget *parent) : QWidget(parent)
{
    using Key = AppPreferences::Key;

    auto *paging = new PreferencesSection(QStringLiteral("Defaults: 300 / 500 / 1,000. Applies to newly opened tabs."));
    paging->addRow(QStringLiteral("Grid page size (rows)"), new PreferenceNumberField(store, Key::GridPageSize));
    paging->addRow(QStringLiteral("Result-set cap (rows)"), new PreferenceNumberField(store, Key::ResultRowCap));
    paging->addRow(QStringLiteral("History entries per connection"),
                   new PreferenceNumberField(store, Key::HistoryLimit));

    auto *counting = new PreferencesSection(
        QStringLiteral("0 (default) never counts automatically — the footer estimate is clickable instead. An "
                       "unfiltered estimate at or below the threshold runs an exact COUNT on open."));
    counting->addRow(QStringLiteral("Exact-count threshold (rows)"),
                     new PreferenceNumberField(store, Key::ExactCountThreshold));

    auto *reset = new QPushButton(QStringLiteral("Reset All to Defaults"));
    reset->setObjectName(QStringLiteral("resetAllToDefaults"));
    // A push button in a dialog is an auto-default button unless told otherwise, and Return in a
    // number field could then trigger the reset instead of just committing the number.
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, store, &PreferencesStore::resetToDefaults);
    auto *resetting = new PreferencesSection;
    resetting->addRow(kit::Row{reset, kit::st}.build(font()));

    kit::Column{paging, counting, resetting, kit::st}.margins(kit::Space::pt12).attachTo(this);
    // The reset section has no titled row, so it takes no part in the alignment.
    kit::alignLabelColumns({paging->form(), counting->form()});
}

} // namespace pelidor
