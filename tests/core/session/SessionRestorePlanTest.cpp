#include "core/persistence/SessionRestorePlan.h"
#include "core/util/JsonReader.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

SessionTabState tab(SessionTabState::Kind kind = SessionTabState::Kind::sql())
{
    return SessionTabState{QUuid::createUuid(), std::move(kind), QStringLiteral("app"), QStringLiteral("Query")};
}

ConnectionSessionState tabs(int count)
{
    ConnectionSessionState state;
    for (int i = 0; i < count; ++i)
        state.tabs.append(tab());
    state.activeTabID = state.tabs.last().id;
    return state;
}

} // namespace

// A listed connection's entry is restored within the tab limit, and its SQL tabs past it are
// named for keeping aside (a table tab has no text; a tab also restored, or also waiting, is
// not past the limit). A connection the list does not hold keeps its entry as read, past the
// limit too, and the notice counts its SQL tabs. Entries without tabs, and one under another
// spelling of a listed id, are neither.
TEST(SessionRestorePlanTest, ListedConnectionsAreRestoredAndMissingOnesCarried)
{
    const QUuid listed = QUuid::createUuid(), other = QUuid::createUuid();
    ConnectionSessionState many = tabs(103);
    many.tabs[101].kind = SessionTabState::Kind::table(QStringLiteral("public"), QStringLiteral("films"));
    many.tabs[102] = many.tabs[5]; // the same tab twice: it is restored
    ConnectionSessionState missing = tabs(120);
    missing.tabs.append(tab(SessionTabState::Kind::table(QStringLiteral("public"), QStringLiteral("films"))));
    ConnectionSessionState tablesOnly{
        {tab(SessionTabState::Kind::table(QStringLiteral("public"), QStringLiteral("t")))}};
    ConnectionSessionState lowerCase = tabs(1);

    SessionSnapshot loaded;
    loaded.connections.insert(uuidToJson(listed), many);
    loaded.connections.insert(uuidToJson(other), {});
    loaded.connections.insert(uuidToJson(other).toLower(), lowerCase);
    loaded.connections.insert(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), missing);
    loaded.connections.insert(QStringLiteral("not an id"), tablesOnly);
    // A tab past the limit of the listed connection that the missing one also holds waits.
    ConnectionSessionState &listedTabs = loaded.connections[uuidToJson(listed)];
    listedTabs.tabs.append(missing.tabs[0]);

    const SessionRestorePlan plan = SessionRestorePlan::make(loaded, {listed, other});

    ASSERT_EQ(plan.restored.connections.keys(), QStringList{uuidToJson(listed)});
    EXPECT_EQ(plan.restored.connections.first(), listedTabs.clampedToTabLimit());
    EXPECT_EQ(plan.sqlTabsPastLimit, QSet<QUuid>{many.tabs[100].id});
    EXPECT_EQ(plan.carried, (QMap<QString, ConnectionSessionState>{
                                {QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), missing},
                                {QStringLiteral("not an id"), tablesOnly},
                            }));
    EXPECT_EQ(plan.carriedSQLTabs.size(), 120);
    EXPECT_EQ(plan.carriedNotice(QStringLiteral("/data/connections.json")),
              QStringLiteral("120 SQL tab(s) wait for 1 saved connection(s) missing from \"/data/connections.json\": "
                             "the tabs and their texts are kept, and they come back when the connection is there "
                             "again."));
    EXPECT_EQ(SessionRestorePlan::make(loaded,
                                       {listed, other, QUuid::fromString(u"6F9619FF-8B86-D011-B42D-00C04FC964FF")})
                  .carriedNotice(QString()),
              std::nullopt);
}
