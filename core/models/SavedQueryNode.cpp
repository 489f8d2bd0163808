#include "core/models/SavedQueryNode.h"

namespace pelidor {

bool operator==(const SavedQueryNode &a, const SavedQueryNode &b)
{
    return a.url == b.url && a.name == b.name && a.kind == b.kind && a.children == b.children;
}

size_t qHash(const SavedQueryNode &node, size_t seed) noexcept
{
    seed = qHashMulti(seed, node.url, node.name, node.kind);
    for (const SavedQueryNode &child : node.children)
        seed = qHash(child, seed);
    return seed;
}

} // namespace pelidor
