#include "core/persistence/SessionRestorePlan.h"

#include "core/util/JsonReader.h"

#include <QDir>

#include <algorithm>
#include <utility>

namespace pelidor {

namespace {

bool isSql(const SessionTabState &tab)
{
    return tab.kind.which() == SessionTabState::Kind::Case::Sql;
}

QSet<QUuid> sqlTabs(const QList<SessionTabState> &tabs)
{
    QSet<QUuid> ids;
    for (const SessionTabState &tab : tabs) {
        if (isSql(tab))
            ids.insert(tab.id);
    }
    return ids;
}

// Gives every restored tab an id that no other restored tab and no carried SQL tab has (see the
// header), taking the entries in the order of their keys and the tabs in theirs.
void giveEachTabAnIDOfItsOwn(SessionRestorePlan &plan)
{
    // Where the tab that keeps each id stands: its connection's entry and its place there. SQL
    // tabs are looked at first, so the one that keeps an id keeps its buffer too.
    using Place = std::pair<QString, qsizetype>;
    QHash<QUuid, Place> keepers;
    for (const bool sql : {true, false}) {
        for (auto entry = plan.restored.connections.cbegin(); entry != plan.restored.connections.cend(); ++entry) {
            for (qsizetype index = 0; index < entry->tabs.size(); ++index) {
                const SessionTabState &tab = entry->tabs.at(index);
                if (isSql(tab) != sql || tab.id.isNull() || keepers.contains(tab.id))
                    continue;
                if (isSql(tab) && plan.carriedSQLTabs.contains(tab.id))
                    continue;
                keepers.insert(tab.id, Place{entry.key(), index});
            }
        }
    }
    for (auto entry = plan.restored.connections.begin(); entry != plan.restored.connections.end(); ++entry) {
        std::optional<QUuid> activeTabID;
        for (qsizetype index = 0; index < entry->tabs.size(); ++index) {
            SessionTabState &tab = entry->tabs[index];
            const auto keeper = keepers.constFind(tab.id);
            if (keeper != keepers.cend() && *keeper == Place{entry.key(), index})
                continue;
            const QUuid own = QUuid::createUuid();
            if (entry->activeTabID == tab.id && !activeTabID)
                activeTabID = own;
            plan.formerIDs.insert(own, std::exchange(tab.id, own));
        }
        // The active id stays with the tab of the entry that keeps it; when none does, it goes
        // to the first tab of the entry given an id in its place.
        if (activeTabID && !std::any_of(entry->tabs.cbegin(), entry->tabs.cend(), [&](const SessionTabState &tab) {
                return tab.id == entry->activeTabID;
            }))
            entry->activeTabID = activeTabID;
    }
}

} // namespace

SessionRestorePlan SessionRestorePlan::make(const SessionSnapshot &loaded, const QSet<QUuid> &listedConnections)
{
    SessionRestorePlan plan;
    QSet<QUuid> restoredTabs;
    QSet<QUuid> pastLimit;
    for (auto it = loaded.connections.cbegin(); it != loaded.connections.cend(); ++it) {
        if (it->tabs.isEmpty())
            continue;
        const QUuid id = QUuid::fromString(it.key());
        if (!listedConnections.contains(id)) {
            plan.carried.insert(it.key(), it.value());
            plan.carriedSQLTabs.unite(sqlTabs(it->tabs));
            continue;
        }
        if (it.key() != uuidToJson(id))
            continue;
        pastLimit.unite(sqlTabs(it->tabs.mid(ConnectionSessionState::maxTabsPerConnection)));
        ConnectionSessionState state = it->clampedToTabLimit();
        for (const SessionTabState &tab : state.tabs)
            restoredTabs.insert(tab.id);
        plan.restored.connections.insert(it.key(), std::move(state));
    }
    plan.sqlTabsPastLimit = pastLimit.subtract(restoredTabs).subtract(plan.carriedSQLTabs);
    giveEachTabAnIDOfItsOwn(plan);
    return plan;
}

std::optional<QString> SessionRestorePlan::carriedNotice(const QString &connectionsFile) const
{
    if (carriedSQLTabs.isEmpty())
        return std::nullopt;
    qsizetype connections = 0;
    for (const ConnectionSessionState &state : carried) {
        if (!sqlTabs(state.tabs).isEmpty())
            ++connections;
    }
    return QStringLiteral("%1 SQL tab(s) wait for %2 saved connection(s) missing from \"%3\": the tabs and their "
                          "texts are kept, and they come back when the connection is there again.")
        .arg(QString::number(carriedSQLTabs.size()), QString::number(connections),
             QDir::toNativeSeparators(connectionsFile));
}

} // namespace pelidor
