/*
 * Flattens, compares and hashes saved-query trees, recursing through the children in each case.
 */
#include "core/models/SavedQueryNode.h"

namespace pelidor {

namespace {

void flattenInto(const QList<SavedQueryNode> &nodes, QList<SavedQueryNode> &queries)
{
    for (const SavedQueryNode &node : nodes) {
        // An empty folder adds nothing; a folder holding q1 and a subfolder with q2, followed by
        // q3, comes out as q1, q2, q3.
        if (node.kind == SavedQueryNode::Kind::Query)
            queries.append(node);
        else
            flattenInto(node.children, queries);
    }
}

} // namespace

QList<SavedQueryNode> SavedQueryNode::flattenedQueries(const QList<SavedQueryNode> &nodes)
{
    QList<SavedQueryNode> queries;
    flattenInto(nodes, queries);
    return queries;
}

bool operator==(const SavedQueryNode &a, const SavedQueryNode &b)
{
    return a.url == b.url && a.name == b.name && a.kind == b.kind && a.children == b.children;
}

size_t qHash(const SavedQueryNode &node, size_t seed) noexcept
{
    seed = qHashMulti(seed, node.url, node.name, node.kind);
    // Each child is mixed into the running seed, so the order of the children counts, as it does
    // in operator==.
    for (const SavedQueryNode &child : node.children)
        seed = qHash(child, seed);
    return seed;
}

} // namespace pelidor
