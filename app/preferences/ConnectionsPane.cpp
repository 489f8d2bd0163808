/*
 * Builds the Connections tab once, in its constructor: a single section of four rows, each pairing
 * a caption with a number field. Every field is given the store and its own preference key, so the
 * pane itself holds no values and handles no changes.
 */
#include "app/preferences/ConnectionsPane.h"

#include "app/kit/LayoutBuilder.h"
#include "app/preferences/PreferenceNumberField.h"
#include "app/preferences/PreferencesSection.h"

namespace pelidor {

ConnectionsPane::ConnectionsPane(PreferencesStore *store, QWidget *parent) : QWidget(parent)
{
    using Key = AppPreferences::Key;

    // The defaults are listed in the order of the rows below: 30 keep-alive, 300 query timeout, 8
    // sessions, 600 rollback. They are fixed text, not read from the store, so reordering the rows
    // means reordering them too.
    auto *limits = new PreferencesSection(
        QStringLiteral("Defaults: 30 / 300 / 8 / 600. 0 disables a time-based knob. Applies to connections and "
                       "SQL tabs opened after the change."));
    limits->addRow(QStringLiteral("Keep-alive interval (seconds)"),
                   new PreferenceNumberField(store, Key::KeepAliveSeconds));
    limits->addRow(QStringLiteral("Query timeout (seconds)"),
                   new PreferenceNumberField(store, Key::QueryTimeoutSeconds));
    limits->addRow(QStringLiteral("Max SQL sessions per connection"),
                   new PreferenceNumberField(store, Key::MaxSessionsPerConnection));
    limits->addRow(QStringLiteral("Transaction auto-rollback (seconds)"),
                   new PreferenceNumberField(store, Key::TransactionTimeoutSeconds));

    kit::Column{limits, kit::st}.margins(kit::Space::pt12).attachTo(this);
}

} // namespace pelidor
