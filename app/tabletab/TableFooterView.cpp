/*
 * Shows the paging controls, row text, spinner and selection count of a table's page, all read
 * from the store. Clicks only ask the store for something; the widgets change when its change
 * signal brings refresh() round again. That keeps the footer free of paging state of its own.
 */
#include "app/tabletab/TableFooterView.h"

#include "app/base/AppFonts.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/TextTone.h"
#include "core/workspace/TableTabStore.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace pelidor {

TableFooterView::TableFooterView(TableTabStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_previous(kit::symbolButton("chevron.left", QStringLiteral("Previous page"), this))
    , m_rowText(new QPushButton(this))
    , m_next(kit::symbolButton("chevron.right", QStringLiteral("Next page"), this))
    , m_progress(kit::busyIndicator(kit::BusySize::Small, this))
    , m_selection(kit::secondaryLabel(QString(), AppFonts::defaultFonts().secondary, this))
{
    m_rowText->setFlat(true);
    m_rowText->setFont(AppFonts::defaultFonts().secondary);
    m_rowText->setToolTip(QStringLiteral("Run exact count"));

    kit::Row{m_previous, m_rowText, m_next, m_progress, kit::st, m_selection}.margins(10, 0).attachTo(this);
    setFixedHeight(28);

    // The staged-changes question a page step may ask shows over this footer's window.
    connect(m_previous, &QToolButton::clicked, this, [this] {
        if (m_store)
            m_store->previousPage(this);
    });
    connect(m_next, &QToolButton::clicked, this, [this] {
        if (m_store)
            m_store->nextPage(this);
    });
    connect(m_rowText, &QPushButton::clicked, store, &TableTabStore::runExactCount);
    connect(store, &ObservableStore::changed, this, &TableFooterView::refresh);
    refresh();
}

void TableFooterView::refresh()
{
    if (!m_store)
        return;
    const TableTabStore &store = *m_store;
    const bool loading = store.phase().kind == LoadPhase::Kind::Loading;
    // A page step needs a neighbouring page and no load under way, so quick clicks cannot ask for
    // another page while one is still loading.
    m_previous->setEnabled(store.hasPreviousPage() && !loading);
    m_next->setEnabled(store.hasNextPage() && !loading);
    m_rowText->setText(store.footerText());
    // The count can be asked for only on a loaded page, when no exact count is known and none is
    // running. Once there is one, the button serves as plain text.
    m_rowText->setEnabled(!store.exactCount() && !store.isCountingExactly()
                          && store.phase().kind == LoadPhase::Kind::Loaded);
    m_progress->setVisible(loading || store.isCountingExactly());
    const qsizetype selected = store.selectedRows().size();
    // With three rows selected the label reads "3 selected"; with none it is hidden.
    m_selection->setVisible(selected > 0);
    m_selection->setText(QStringLiteral("%1 selected").arg(selected));
}

} // namespace pelidor
