#pragma once

#include "core/models/ConnectionConfig.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace pelidor {

// The sidebar's two sections of saved connections: the pinned ones and the rest. The saved
// connections stay one ordered list; the sections are a view of it.
struct ConnectionSections {
    enum class SectionID { Pinned, Ungrouped };

    QList<ConnectionConfig> pinned;
    QList<ConnectionConfig> ungrouped;

    // Both sections keep the order of the full list.
    static ConnectionSections build(const QList<ConnectionConfig> &connections);
    static SectionID sectionID(const ConnectionConfig &config);

    // The full list after moving the rows at `offsets` of one section before the row at
    // `destination` (both counted in the section as it stood before the move). Connections of
    // the other section keep their positions; offsets beyond the section are ignored and the
    // destination is clamped to the section.
    static QList<ConnectionConfig> applyingMove(const QList<ConnectionConfig> &connections, SectionID section,
                                                const QSet<qint64> &offsets, qint64 destination);

    // "name copy", or "name copy 2", "name copy 3", … : the first that no existing name takes
    // (compared exactly, letter case included).
    static QString duplicateName(const QString &name, const QStringList &existing);

    friend bool operator==(const ConnectionSections &, const ConnectionSections &) = default;
};

} // namespace pelidor
