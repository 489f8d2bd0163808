#include "app/tabletab/TableFooterView.h"

#include "app/base/AppFonts.h"
#include "app/base/SymbolButton.h"
#include "app/tabletab/StagedGroup.h"
#include "core/workspace/TableTabStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace pelidor {

TableFooterView::TableFooterView(TableTabStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_previous(symbolButton("chevron.left", QStringLiteral("Previous page"), this))
    , m_rowText(new QPushButton(this))
    , m_next(symbolButton("chevron.right", QStringLiteral("Next page"), this))
    , m_progress(smallSpinner(this))
    , m_selection(new QLabel(this))
{
    const AppFonts &fonts = AppFonts::defaultFonts();
    m_rowText->setFlat(true);
    m_rowText->setFont(fonts.secondary);
    m_rowText->setToolTip(QStringLiteral("Run exact count"));
    m_selection->setFont(fonts.secondary);
    m_selection->setTextFormat(Qt::PlainText);
    QPalette secondary = m_selection->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_selection->setPalette(secondary);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addWidget(m_previous);
    row->addWidget(m_rowText);
    row->addWidget(m_next);
    row->addWidget(m_progress);
    row->addStretch();
    row->addWidget(m_selection);
    setFixedHeight(28);

    connect(m_previous, &QToolButton::clicked, store, &TableTabStore::previousPage);
    connect(m_next, &QToolButton::clicked, store, &TableTabStore::nextPage);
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
    m_previous->setEnabled(store.hasPreviousPage() && !loading);
    m_next->setEnabled(store.hasNextPage() && !loading);
    m_rowText->setText(store.footerText());
    m_rowText->setEnabled(!store.exactCount() && !store.isCountingExactly()
                          && store.phase().kind == LoadPhase::Kind::Loaded);
    m_progress->setVisible(loading || store.isCountingExactly());
    const qsizetype selected = store.selectedRows().size();
    m_selection->setVisible(selected > 0);
    m_selection->setText(QStringLiteral("%1 selected").arg(selected));
}

} // namespace pelidor
