/*
 * Splits the saved connections into pinned and other rows, reorders rows within one section, and
 * finds a free name for a duplicate. The full list stays the source of order: a move works on one
 * section's rows and writes them back into the places that section already held.
 */
#include "core/models/ConnectionSections.h"

#include "core/util/ListMove.h"

namespace pelidor {

ConnectionSections ConnectionSections::build(const QList<ConnectionConfig> &connections)
{
    ConnectionSections sections;
    for (const ConnectionConfig &config : connections)
        (config.isPinned ? sections.pinned : sections.ungrouped).append(config);
    return sections;
}

ConnectionSections::SectionID ConnectionSections::sectionID(const ConnectionConfig &config)
{
    return config.isPinned ? SectionID::Pinned : SectionID::Ungrouped;
}

QList<ConnectionConfig> ConnectionSections::applyingMove(const QList<ConnectionConfig> &connections, SectionID section,
                                                         const QSet<qint64> &offsets, qint64 destination)
{
    // Positions in the full list that belong to the section, in ascending order.
    QList<qsizetype> slots;
    for (qsizetype i = 0; i < connections.size(); ++i) {
        if (sectionID(connections[i]) == section)
            slots.append(i);
    }

    QList<ConnectionConfig> sectionRows;
    for (const qsizetype slot : std::as_const(slots))
        sectionRows.append(connections[slot]);
    const QList<ConnectionConfig> reordered = ListMove::moved(sectionRows, offsets, destination);

    QList<ConnectionConfig> result = connections;
    // With pinned A and B around an unpinned X, the slots are 0 and 2; moving row 0 to destination
    // 2 turns A, X, B into B, X, A. The reordered rows must be as many as the slots.
    for (qsizetype i = 0; i < slots.size(); ++i)
        result[slots[i]] = reordered[i];
    return result;
}

QString ConnectionSections::duplicateName(const QString &name, const QStringList &existing)
{
    const QSet<QString> taken(existing.begin(), existing.end());
    const QString copy = name + QStringLiteral(" copy");
    if (!taken.contains(copy))
        return copy;
    // Terminates: at most taken.size() candidates can be taken.
    for (qint64 n = 2;; ++n) {
        // If "db copy" and "db copy 2" are taken, "db" becomes "db copy 3".
        const QString candidate = copy + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace pelidor
