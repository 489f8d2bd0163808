#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

namespace pelidor {

// One folder or ".sql" file of the saved-query tree. Its identity is its location: two nodes
// for the same place share an id even when their other fields differ.
struct SavedQueryNode {
    enum class Kind { Folder, Query };

    QUrl url{};
    QString name{}; // a folder's last path component; a query's file name without extension
    Kind kind = Kind::Folder;
    QList<SavedQueryNode> children{}; // a folder's contents; empty for a query

    const QUrl &id() const { return url; }

    // The query files among the nodes, depth first: a folder's files (and its subfolders')
    // stand where the folder stood. Nothing is sorted, merged or dropped.
    static QList<SavedQueryNode> flattenedQueries(const QList<SavedQueryNode> &nodes);

    friend bool operator==(const SavedQueryNode &a, const SavedQueryNode &b);
};

size_t qHash(const SavedQueryNode &node, size_t seed = 0) noexcept;

inline size_t qHash(SavedQueryNode::Kind kind, size_t seed = 0) noexcept
{
    return ::qHash(int(kind), seed);
}

} // namespace pelidor
