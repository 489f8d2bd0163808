#include "app/sqleditor/ResultsPanelView.h"

#include "app/base/AppFonts.h"
#include "app/base/WhenDone.h"
#include "app/grid/DataGridView.h"
#include "app/grid/GridCopyLine.h"
#include "app/grid/SQLPreviewSheet.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/Space.h"
#include "app/kit/SymbolLabel.h"
#include "app/sqleditor/ResultCellInspectorView.h"
#include "app/sqleditor/ResultMessagesModel.h"
#include "app/sqleditor/ResultsFooter.h"
#include "app/sqleditor/SQLResultGridSource.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/SQLEditorStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>

namespace pelidor {

namespace {

QToolButton *entryButton(const QString &title, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(AppFonts::defaultFonts().secondary);
    return button;
}

// The message list, its lines kept clear of its edges (plain contents margins would not hold: the
// list's frame sets them again whenever the style changes).
class MessageListView final : public QListView
{
public:
    explicit MessageListView(QWidget *parent) : QListView(parent)
    {
        // The spacing pads each line by one more point on every side.
        const int padding = kit::pixels(kit::Space::pt8, font()) - spacing;
        setSpacing(spacing);
        setViewportMargins(padding, padding, padding, padding);
    }

private:
    static constexpr int spacing = 1;
};

// Showing which entry is active is not a choice: the entry's toggled signal stays for the user's.
void setActive(QToolButton *entry, bool active)
{
    {
        const QSignalBlocker blocker(entry);
        entry->setChecked(active);
    }
    QFont font = AppFonts::defaultFonts().secondary;
    font.setWeight(active ? QFont::DemiBold : QFont::Normal);
    entry->setFont(font);
}

} // namespace

ResultsPanelView::ResultsPanelView(SQLEditorStore *store, ConfirmPersist confirmPersist,
                                   RevealStatement onRevealStatement, AppSeams seams, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_confirmPersist(std::move(confirmPersist))
    , m_onRevealStatement(std::move(onRevealStatement))
    , m_seams(std::move(seams))
{
    // The strip: the result sets in a row that scrolls, then the warning and "Messages".
    auto *entries = new QWidget;
    m_entryRow = kit::Row{kit::st}.spacing(kit::Space::pt2).attachTo(entries);
    auto *scroller = new QScrollArea;
    scroller->setWidget(entries);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setBackgroundRole(QPalette::Window);
    m_warning = kit::symbolLabel("exclamationmark.triangle.fill", 12, QColor(0xff, 0xcc, 0x00));
    m_warning->setToolTip(QStringLiteral("A statement failed"));
    m_warning->setAccessibleName(QStringLiteral("A statement failed"));
    m_messagesEntry = entryButton(QStringLiteral("Messages"), nullptr);
    QWidget *strip = kit::Row{kit::grow(scroller), m_warning, m_messagesEntry}
                         .margins(kit::Space::pt8, 0)
                         .spacing(kit::Space::pt2)
                         .emerge(this);
    strip->setFixedHeight(stripHeight);

    // The content: the message list, the grid, or nothing.
    m_messagesModel = new ResultMessagesModel(store, this);
    m_messagesView = new MessageListView(this);
    m_messagesView->setModel(m_messagesModel);
    m_messagesView->setUniformItemSizes(true);
    m_messagesView->setFrameShape(QFrame::NoFrame);
    m_messagesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_messagesView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_messagesView->setIconSize(QSize(12, 12));
    m_source = new SQLResultGridSource(store, this);
    m_grid = new DataGridView(m_source, m_seams, this);
    m_empty = new QWidget(this);
    m_content = new QStackedWidget(this);
    m_content->addWidget(m_messagesView);
    m_content->addWidget(m_grid);
    m_content->addWidget(m_empty);

    m_footerDivider = kit::divider();
    m_footer = new ResultsFooter;

    m_copyLine = new GridCopyLine(m_seams, this);

    kit::Column{strip, kit::divider(), kit::grow(m_content), m_copyLine, m_footerDivider, m_footer}.spacing(0).attachTo(
        this);

    // The grid's actions act on the set it shows when they fire.
    GridActions actions;
    actions.copyRows = [this](const QList<int> &rows, CopyFormat format) {
        if (const auto id = shownResultID(); id && m_store)
            m_copyLine->run([store = m_store, id = *id, rows, format](std::stop_token token) {
                return store->copyRows(id, rows, format, std::move(token));
            });
    };
    actions.copyCell = [this](int row, const QString &column) {
        const auto id = shownResultID();
        const SQLResultSet *result = m_store ? m_store->selectedResult() : nullptr;
        if (!id || !result)
            return;
        const auto found = std::find_if(result->columns.cbegin(), result->columns.cend(),
                                        [&](const QueryColumn &c) { return c.name == column; });
        if (found == result->columns.cend())
            return;
        m_copyLine->run([store = m_store, id = *id, row, position = int(found - result->columns.cbegin())](
                            std::stop_token token) { return store->copyCell(id, row, position, std::move(token)); });
    };
    actions.commitCellEdit = [this](int row, const QString &column, const QString &text) -> std::optional<QString> {
        const auto id = shownResultID();
        if (!id || !m_store)
            return QStringLiteral("result is read-only");
        return m_store->stageResultEdit(*id, row, column, text);
    };
    actions.setCellsNull = [this](const QList<int> &rows, const QString &column) {
        const auto id = shownResultID();
        if (id && m_store && m_store->stageResultNull(*id, rows, column))
            m_seams.beeper->beep();
    };
    actions.toggleDeleteRows = [this](const QList<int> &rows) {
        if (const auto id = shownResultID(); id && m_store)
            m_store->toggleResultDelete(*id, rows);
    };
    actions.persistShortcut = [this] {
        const auto id = shownResultID();
        if (!id || !m_store || m_store->resultEditCount(*id) < 1)
            return false;
        persistTapped(*id);
        return true;
    };
    actions.openInputs = store->openInputs();
    m_grid->setActions(std::move(actions));
    m_grid->setInspector([this](int row, const QString &column) -> QWidget * {
        const auto id = shownResultID();
        return new ResultCellInspectorView(m_store, id.value_or(0), row, column, m_seams);
    });

    // An entry toggled either way chooses it; refresh() checks it again.
    connect(m_messagesEntry, &QToolButton::toggled, this, [this] { setShowsMessages(true); });
    connect(m_messagesView, &QListView::clicked, this,
            [this](const QModelIndex &index) { messageClicked(index.row()); });
    connect(m_footer, &ResultsFooter::loadMoreClicked, store, &SQLEditorStore::loadMore);
    connect(m_footer, &ResultsFooter::exportClicked, this, [this] {
        if (const auto id = shownResultID())
            exportResult(*id);
    });

    for (auto signal : {&SQLEditorStore::resultsReplaced, &SQLEditorStore::runningChanged,
                        &SQLEditorStore::loadingMoreChanged, &SQLEditorStore::persistingResultChanged,
                        &SQLEditorStore::messagesReplaced, &SQLEditorStore::messageAppended})
        connect(store, signal, this, &ResultsPanelView::refresh);
    connect(store, &SQLEditorStore::resultsReplaced, this, &ResultsPanelView::rebuildEntries);
    connect(store, &SQLEditorStore::resultSetAdded, this, &ResultsPanelView::rebuildEntries);
    connect(store, &SQLEditorStore::resultSetsRemoved, this, &ResultsPanelView::rebuildEntries);
    connect(store, &SQLEditorStore::selectedResultChanged, this, &ResultsPanelView::selectionChanged);
    connect(store, &SQLEditorStore::resultChanged, this, &ResultsPanelView::refresh);
    connect(store, &SQLEditorStore::resultRowsAppended, this, &ResultsPanelView::refresh);
    connect(store, &SQLEditorStore::resultEditsChanged, this, &ResultsPanelView::refresh);
    rebuildEntries();
}

std::optional<qint64> ResultsPanelView::shownResultID() const
{
    return m_source->resultID();
}

QWidget *ResultsPanelView::currentContent() const
{
    return m_content->currentWidget() == m_empty ? nullptr : m_content->currentWidget();
}

void ResultsPanelView::rebuildEntries()
{
    // Later: the change may come from a click on one of them.
    for (QToolButton *entry : std::as_const(m_entries)) {
        m_entryRow->removeWidget(entry);
        entry->hide();
        entry->deleteLater();
    }
    m_entries.clear();
    if (!m_store)
        return;
    for (const SQLResultSet &result : m_store->results()) {
        QToolButton *entry = entryButton(result.title(), m_entryRow->parentWidget());
        const qint64 id = result.id;
        connect(entry, &QToolButton::toggled, this, [this, id] {
            // The grid shows another set in place of this one: what it holds typed is staged
            // first, and a refused value keeps the set shown, saying why under the cell.
            if (m_store && m_store->selectedResultID() != id && m_store->takeOpenInputs()) {
                refresh();
                return;
            }
            setShowsMessages(false);
            if (m_store)
                m_store->selectResult(id);
        });
        m_entryRow->insertWidget(int(m_entries.size()), entry);
        m_entries.append(entry);
    }
    refresh();
}

void ResultsPanelView::selectionChanged()
{
    // A set chosen by the store (a run produced it) or by its entry takes over from the messages.
    if (m_store && m_store->selectedResultID())
        m_showsMessages = false;
    refresh();
}

void ResultsPanelView::setShowsMessages(bool shows)
{
    m_showsMessages = shows;
    refresh();
}

void ResultsPanelView::refresh()
{
    if (!m_store)
        return;
    const QList<SQLResultSet> &results = m_store->results();
    const bool listsMessages = m_showsMessages || results.isEmpty();
    const std::optional<qint64> selected = m_store->selectedResultID();
    for (qsizetype i = 0; i < m_entries.size() && i < results.size(); ++i)
        setActive(m_entries[i], !listsMessages && selected == results[i].id);
    setActive(m_messagesEntry, listsMessages);
    const QList<SQLStatementOutcome> &messages = m_store->messages();
    m_warning->setVisible(
        std::any_of(messages.cbegin(), messages.cend(), [](const SQLStatementOutcome &m) { return m.isError(); }));

    const SQLResultSet *result = m_store->selectedResult();
    if (listsMessages)
        m_content->setCurrentWidget(m_messagesView);
    else
        m_content->setCurrentWidget(result ? static_cast<QWidget *>(m_grid) : m_empty);
    const bool showsFooter = !listsMessages && result;
    m_footerDivider->setVisible(showsFooter);
    m_footer->setVisible(showsFooter);
    if (showsFooter)
        m_footer->display(ResultsFooter::Content::of(*m_store, *result), m_store->resultRowCap());
}

void ResultsPanelView::messageClicked(int row)
{
    if (const std::optional<UTF16Range> range = m_messagesModel->statementRange(row); range && m_onRevealStatement)
        m_onRevealStatement(*range);
}

void ResultsPanelView::persistTapped(qint64 resultID)
{
    // One question at a time: a second request while the first is asked does nothing. A value
    // typed in the grid is staged first, and counted; a refused one stays there, saying why.
    if (m_askingPersist || !m_store || m_store->takeOpenInputs())
        return;
    const qint64 count = m_store->resultEditCount(resultID);
    if (count < 1)
        return;
    if (!m_confirmPersist) {
        m_store->persistResultEdits(resultID);
        return;
    }
    m_askingPersist = true;
    // The store chooses the transaction now and asks the question; the persist runs to its end
    // in the store, and a failure or refusal shows in its log.
    whenDone(this,
             m_store->persistResultEdits(resultID,
                                         [confirm = m_confirmPersist, count, origin = QPointer<QObject>(this)] {
                                             return confirm(count, origin);
                                         }),
             [](ResultsPanelView &view, bool) { view.m_askingPersist = false; });
}

void ResultsPanelView::preview(qint64 resultID)
{
    const std::optional<QString> sql = m_store ? m_store->previewResultSQL(resultID) : std::nullopt;
    if (!sql)
        return;
    auto *sheet = new SQLPreviewSheet(*sql, m_seams, {}, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void ResultsPanelView::exportResult(qint64 resultID)
{
    // One sheet at a time: a second click while the store judges the statement does nothing. A
    // value typed in the grid is staged before the sheet opens over it; a refused one opens none.
    if (m_makingExport || !m_store || !m_seams.sheets.presentExport || m_store->takeOpenInputs())
        return;
    m_makingExport = true;
    whenDone(this, m_store->makeResultExport(resultID),
             [](ResultsPanelView &view, std::unique_ptr<ExportStore> exportStore) {
                 view.m_makingExport = false;
                 if (exportStore)
                     view.m_seams.sheets.presentExport(std::move(exportStore), view.m_seams, &view);
             });
}

} // namespace pelidor
