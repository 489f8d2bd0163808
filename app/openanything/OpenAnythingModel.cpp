/*
 * Turns the typed query into rows and opens the highlighted one. setQuery() stores the text and
 * schedules the debouncer, which runs makeItems() and hands the result to setItems(); the listing
 * of saved queries that start() requests ends in the same two calls. Views learn of changes
 * through the signals, which fire only when the rows or the selection really differ. Opening a row
 * ends in dismiss(), which may delete the model.
 */
#include "app/openanything/OpenAnythingModel.h"

#include "app/base/WhenDone.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/util/Debouncer.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/SavedQuerySearch.h"

#include <algorithm>

namespace pelidor {

OpenAnythingModel::OpenAnythingModel(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries,
                                     std::function<void()> dismiss, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_savedQueries(savedQueries)
    , m_dismiss(std::move(dismiss))
    , m_recompute(new Debouncer(
          recomputeDelay, [this] { setItems(makeItems()); }, this))
{}

OpenAnythingModel::~OpenAnythingModel() = default;

void OpenAnythingModel::start()
{
    // The exchange marks the model started and tells whether it already was, so showing the panel
    // again neither rescans the files nor asks for focus.
    if (std::exchange(m_started, true))
        return;
    if (m_savedQueries)
        whenDone(this, m_savedQueries->flatQueries(), &OpenAnythingModel::showSavedQueries);
    else
        showSavedQueries({});
    m_recompute->schedule();
}

void OpenAnythingModel::showSavedQueries(QList<SavedQueryNode> flat)
{
    m_flatQueries = std::move(flat);
    Q_EMIT focusRequested();
    setItems(makeItems());
}

void OpenAnythingModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    // The highlight returns to the top before the new rows arrive, so a position in the old
    // results does not carry over to the new ones.
    setSelection(0);
    m_recompute->schedule();
}

void OpenAnythingModel::setSelection(int row)
{
    if (row == m_selection)
        return;
    m_selection = row;
    Q_EMIT selectionChanged();
}

void OpenAnythingModel::setItems(QList<OpenAnythingItem> items)
{
    // An equal result is dropped without a signal, which spares the list a reset when another
    // query finds the same rows.
    if (items == m_items)
        return;
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

QList<OpenAnythingItem> OpenAnythingModel::makeItems() const
{
    QList<OpenAnythingItem> items;
    if (m_workspace) {
        for (const DatabaseObject &object : m_workspace->searchObjects(m_query, objectLimit))
            items.append(OpenAnythingItem{object});
    }
    // Ranks the files held since the scan; before the scan is in, m_flatQueries is empty and only
    // objects can appear.
    const QList<SavedQueryNode> queries = SavedQuerySearch::rank(m_query, m_flatQueries);
    for (qsizetype i = 0; i < std::min(queries.size(), savedQueryLimit); ++i)
        items.append(OpenAnythingItem{queries[i]});
    if (items.size() > rowLimit)
        items.resize(rowLimit);
    return items;
}

void OpenAnythingModel::move(int offset)
{
    const qsizetype count = m_items.size();
    // Also keeps the modulo below from dividing by zero.
    if (count == 0)
        return;
    // Modulo of a sum that may be negative: wrap into 0 … count - 1.
    const qsizetype row = ((m_selection + offset) % count + count) % count;
    // With 5 rows, moving by -1 from row 0 gives -1 % 5 = -1, then (-1 + 5) % 5 = 4, the last row.
    setSelection(int(row));
}

void OpenAnythingModel::openSelected()
{
    if (m_selection < 0 || m_selection >= m_items.size())
        return;
    // A copy, so that the row stays valid even if m_items is replaced while it is being opened.
    const OpenAnythingItem item = m_items[m_selection];
    if (const DatabaseObject *object = item.object(); object && m_workspace) {
        m_workspace->openObject(*object);
    } else if (const SavedQueryNode *node = item.savedQuery()) {
        // Runs on after the panel is gone and opens the tab in the workspace once the file is read.
        if (m_workspace && m_savedQueries)
            whenDone(m_workspace.data(), m_savedQueries->read(node->url),
                     [path = node->url.toLocalFile()](ConnectionWorkspace &workspace,
                                                      const std::optional<QString> &contents) {
                         // An empty optional opens no tab.
                         if (contents)
                             workspace.openSQLFile(path, *contents);
                     });
    }
    // Comes last because the model may be gone afterwards; no member may be used after it.
    dismiss();
}

void OpenAnythingModel::dismiss()
{
    // The call may delete this model: it runs on a copy.
    const std::function<void()> dismiss = m_dismiss;
    if (dismiss)
        dismiss();
}

} // namespace pelidor
