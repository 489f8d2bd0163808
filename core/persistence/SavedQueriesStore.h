#pragma once

#include "core/models/SavedQueryNode.h"
#include "core/util/ActorThread.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace pelidor {

// The saved queries: a tree of ".sql" files (any letter case) under one root folder, read
// afresh from disk on every scan, with no index of its own, so files the user adds or removes
// with other programs show up at the next scan. Files are plain UTF-8, written atomically.
//
// The store is an actor: every operation runs on the store's own thread, one at a time, and the
// caller resumes on its own thread. Items are addressed by file URLs, as the nodes carry them.
// Failures are FileSystemError (UTF-8 decoding included) and pass through unchanged.
//
// Everything stays inside the root: an item outside it is refused, names are cleaned so they
// cannot leave their folder nor hide in it, and symbolic links are never followed out of the root (a link
// found by a scan is listed only as a query whose target is a file inside the root; a link to a
// folder is never descended into).
class SavedQueriesStore
{
public:
    // How many directory entries one scan may examine, and the nesting depth from which folders
    // are listed without their contents.
    static constexpr int maxNodes = 5000;
    static constexpr int maxDepth = 8;

    // Neither creates nor checks the root.
    explicit SavedQueriesStore(const QString &root);
    ~SavedQueriesStore();

    SavedQueriesStore(const SavedQueriesStore &) = delete;
    SavedQueriesStore &operator=(const SavedQueriesStore &) = delete;

    const QString &root() const { return m_root; }

    // The root's folders and queries: folders first, then by name in the user's locale,
    // case-insensitively; names that compare equal keep the order of the listing. Hidden
    // entries and files of other kinds are left out. A folder that cannot be listed (the root
    // included) has no entries.
    QCoro::Task<QList<SavedQueryNode>> tree() const;
    // The query nodes of a fresh scan, depth-first in tree order.
    QCoro::Task<QList<SavedQueryNode>> flatQueries() const;

    QCoro::Task<QString> read(QUrl file) const;
    QCoro::Task<> write(QString text, QUrl file) const;

    // The operations below clean the given name (trimmed; "/" becomes "-"; leading full stops,
    // which would hide the entry, are dropped; empty becomes "Untitled") and make it unique in
    // its folder by appending " 2", " 3", ...

    // Creates the folder (and missing parents) in the given folder, the root when none.
    QCoro::Task<QUrl> createFolder(QString name, std::optional<QUrl> parent = std::nullopt);
    // Moves a file or folder to a new name beside it, keeping its extension as it is; the
    // item's own name counts as taken.
    QCoro::Task<QUrl> rename(QUrl item, QString newName);
    // Writes a new ".sql" file in the given folder (created when missing), the root when none.
    // A name whose file name would take more than 255 bytes is refused, the reason first.
    QCoro::Task<QUrl> saveAsNew(QString name, QString contents, std::optional<QUrl> folder = std::nullopt);
    // Removes a file, or a folder with all its contents. A link is removed, never its target.
    QCoro::Task<> deleteItem(QUrl item);

private:
    QString m_root;
    // Last, so it is joined (finishing the calls already posted) before the fields go.
    std::unique_ptr<ActorThread> m_actor;
};

} // namespace pelidor
