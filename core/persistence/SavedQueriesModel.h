#pragma once

#include "core/models/SavedQueryNode.h"
#include "core/persistence/SavedQueriesStore.h"
#include "core/util/KeptTask.h"
#include "core/util/ObservableStore.h"
#include "core/util/Result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace pelidor {

// The saved-query tree as the views see it: an observable store on the GUI thread over a
// SavedQueriesStore. Its operations never throw: a failure becomes an absent result (the reason,
// for a new query), an empty list or nothing, and every operation that changes the files
// rescans the tree afterwards. The
// background work of an operation holds the model weakly, so a model that goes away ends its
// pending work without touching anything.
class SavedQueriesModel : public ObservableStore
{
    Q_OBJECT
public:
    // No scan yet: the owner calls reload() once it is set up.
    explicit SavedQueriesModel(const QString &root, QObject *parent = nullptr);
    ~SavedQueriesModel() override;

    const QString &root() const { return m_store->root(); }

    // The tree of the latest completed reload (empty before the first one, and after a scan
    // that failed). `changed()` is emitted only when a reload yields a different tree.
    const QList<SavedQueryNode> &tree() const { return m_tree; }

    // Starts a fresh scan and returns at once; a reload still running is superseded, so only
    // the latest scan sets the tree.
    void reload();

    // The file's text; nothing when it cannot be read or is not UTF-8.
    QCoro::Task<std::optional<QString>> read(QUrl file);
    // Writes the text to the file in the background; failures are ignored and the tree is not
    // rescanned (the set of files stays the same).
    void writeBack(QString text, QUrl file);
    // A new uniquely named ".sql" file in the folder (the root when none); reloads either way.
    // Its place, or why it could not be saved.
    QCoro::Task<Result<QUrl, QString>> saveAsNew(QString name, QString contents,
                                                 std::optional<QUrl> folder = std::nullopt);
    // Creates a uniquely named folder in the background (in the root when no parent), then
    // reloads.
    void createFolder(QString name, std::optional<QUrl> parent = std::nullopt);
    // Renames the item uniquely beside itself; reloads either way. Nothing on failure.
    QCoro::Task<std::optional<QUrl>> rename(QUrl item, QString newName);
    // Deletes the file or folder in the background, then reloads.
    void deleteItem(QUrl item);
    // Every saved query of a fresh scan, depth-first; empty on failure. Leaves the tree as it is.
    QCoro::Task<QList<SavedQueryNode>> flatQueries();

private:
    QList<SavedQueryNode> m_tree;
    std::unique_ptr<SavedQueriesStore> m_store;
    KeptTask m_reload;
};

} // namespace pelidor
