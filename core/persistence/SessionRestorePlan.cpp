#include "core/persistence/SessionRestorePlan.h"

#include "core/util/JsonReader.h"

#include <QDir>

namespace pelidor {

namespace {

QSet<QUuid> sqlTabs(const QList<SessionTabState> &tabs)
{
    QSet<QUuid> ids;
    for (const SessionTabState &tab : tabs) {
        if (tab.kind.which() == SessionTabState::Kind::Case::Sql)
            ids.insert(tab.id);
    }
    return ids;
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
