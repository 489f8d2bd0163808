#pragma once

#include "core/persistence/ConnectionSessionState.h"
#include "core/persistence/SessionSnapshot.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

// What start-up makes of the session file it read, against the saved connections listed now.
// The entry of a listed connection (under its id's upper-case text) is restored, cut to the tab
// limit. The entry of a connection the list does not hold (a "connections.json" edited by hand
// or put back from an older copy) is carried: every session written in the run holds it as it
// was read, its tabs are not shown and its buffers are left where they are, so the tabs come
// back with their texts at a start where the connection is listed again. Entries without a tab
// are dropped, and so is one under another spelling of a listed connection's id.
//
// Every restored tab has an id no other restored tab has, nor any carried SQL tab, so no two
// tabs ever write one buffer file. A file merged or edited by hand may list an id twice (in one
// connection or in two, as an SQL tab or a table tab), or the null id, which the program never
// gives a tab. An id is kept by the first restored SQL tab that lists it (it keeps its buffer),
// else by the first restored tab, unless it is null or a carried SQL tab's; every other tab
// listed under it is given an id of its own (formerIDs), and its connection's active tab
// follows it. Such an SQL tab shows the text of the buffer of the id it was listed under.
struct SessionRestorePlan {
    // The entries to restore, each within ConnectionSessionState::maxTabsPerConnection tabs.
    SessionSnapshot restored;
    // The entries to carry, unchanged.
    QMap<QString, ConnectionSessionState> carried;
    // The SQL tabs of restored entries past the tab limit (and in no restored or carried tab
    // besides): not restored, their buffers are kept aside.
    QSet<QUuid> sqlTabsPastLimit;
    // The SQL tabs of the carried entries.
    QSet<QUuid> carriedSQLTabs;
    // The restored tabs given an id of their own, each with the id the session file lists it
    // under; empty when every restored tab kept its id.
    QHash<QUuid, QUuid> formerIDs;

    static SessionRestorePlan make(const SessionSnapshot &loaded, const QSet<QUuid> &listedConnections);

    // The line the user is shown about the carried SQL tabs: how many wait, for how many
    // connections, missing from `connectionsFile`. None when no SQL tab waits.
    std::optional<QString> carriedNotice(const QString &connectionsFile) const;

    bool operator==(const SessionRestorePlan &) const = default;
};

} // namespace pelidor
