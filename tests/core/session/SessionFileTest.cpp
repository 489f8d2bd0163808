/*
 * Pins down the JSON form of a session: the exact bytes a snapshot is written as, what the reader
 * accepts, what makes it throw, and two rules on the state itself, the tab limit and the order of
 * hidden columns. Small builders wrap a JSON fragment in an otherwise valid document, so a case
 * spells out just the part it is about. Most tests run a table of named cases through
 * `fromJsonData` or `clampedToTabLimit` and compare whole values, so a field that is lost or
 * altered shows up. Everything happens in memory; no session file is opened.
 */
#include "core/models/FilterOperator.h"
#include "core/persistence/ConnectionSessionState.h"
#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/SessionTabState.h"
#include "core/persistence/TableTabSessionState.h"
#include "core/util/DecodingError.h"
#include "SessionPrinters.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QUuid>

#include <optional>

using namespace pelidor;

namespace {

// Connection keys are plain strings matched by their spelling, so the builders and `onlyTab` must
// share this one constant.
const QString kConnectionKey = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
// The raw JSON below repeats this id literally; change one and the comparisons with
// `sqlTab(kFileTabId)` fail.
const QUuid kFileTabId = QUuid::fromString(QStringLiteral("0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B"));

// A document holding one connection whose tabs are the given JSON array elements.
QByteArray documentWithTabs(const QByteArray &tabs)
{
    // The fragment is spliced in unchecked, which lets a case pass something that is no tab at
    // all, such as `1`. No active id is written.
    return "{\"connections\":{\"" + kConnectionKey.toUtf8() + "\":{\"tabs\":[" + tabs + "]}}}";
}

// A document whose one tab is an SQL tab with the given extra members after "title".
QByteArray documentWithTabMembers(const QByteArray &members)
{
    // `members` has to bring its own leading comma, as in `,"color":3`, because it follows
    // straight after the title; the closing brace of the tab is added here.
    return documentWithTabs(R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"sql":{}},)"
                            R"("database":"app","title":"Query 1")"
                            + members + "}");
}

// A table tab whose "table" member is the given table-state object.
QByteArray documentWithTableState(const QByteArray &state)
{
    // `state` must be a complete object with its braces, unlike the bare members the SQL builder
    // takes.
    return documentWithTabs(R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B",)"
                            R"("kind":{"table":{"schema":"public","name":"users"}},)"
                            R"("database":"app","title":"users","table":)"
                            + state + "}");
}

SessionTabState onlyTab(const SessionSnapshot &snapshot)
{
    // `value()` gives a default-made entry when the connection or tab is absent, so a reader that
    // lost the tab causes a failed comparison and not an out-of-range access.
    return snapshot.connections.value(kConnectionKey).tabs.value(0);
}

// The default argument is evaluated anew on each call, so tabs made without an id differ from one
// another.
SessionTabState sqlTab(QUuid id = QUuid::createUuid())
{
    return SessionTabState{id, SessionTabState::Kind::sql(), QStringLiteral("app"), QStringLiteral("Query 1")};
}

// The ids must be distinct, since the clamp test identifies the active tab by id alone. A count of
// 0 gives an empty list.
QList<SessionTabState> sqlTabs(int count)
{
    QList<SessionTabState> tabs;
    for (int i = 0; i < count; ++i)
        tabs.append(sqlTab());
    return tabs;
}

} // namespace

TEST(SessionFileTest, WritesTheCompactDocumentAndLeavesOutWhatIsNone)
{
    EXPECT_EQ(SessionSnapshot{}.toJsonData(), QByteArray(R"({"connections":{}})"));
    // Read from a literal and not from the writer's output, so a mistake shared by writer and
    // reader cannot hide.
    const SessionSnapshot empty = SessionSnapshot::fromJsonData(R"({"connections":{}})");
    EXPECT_EQ(empty, SessionSnapshot{});

    // A minimal SQL tab: no table state, bound file, bound definition or colour keys.
    SessionSnapshot minimal;
    // A fixed id is needed here because the whole document is compared byte for byte.
    minimal.connections.insert(kConnectionKey, ConnectionSessionState{{sqlTab(kFileTabId)}, std::nullopt});
    // Members come out sorted by name, hence `database` before `id`; the missing active id leaves
    // no `activeTabID` member behind.
    EXPECT_EQ(minimal.toJsonData(), QByteArray(R"({"connections":{"6F9619FF-8B86-D011-B42D-00C04FC964FF":{"tabs":[)"
                                               R"({"database":"app","id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B",)"
                                               R"("kind":{"sql":{}},"title":"Query 1"}]}}})"));
    EXPECT_EQ(SessionSnapshot::fromJsonData(minimal.toJsonData()), minimal);

    // Every field set: slashes escaped, UUIDs in upper case, every operator by its text.
    SessionTabState table{kFileTabId, SessionTabState::Kind::table(QStringLiteral("public"), QStringLiteral("a/b")),
                          QStringLiteral("app"), QStringLiteral("a/b"),
                          TableTabSessionState{SortDescriptor{QStringLiteral("name"), false},
                                               {},
                                               QStringLiteral("id > 3"),
                                               {QStringLiteral("B"), QStringLiteral("a")},
                                               7}};
    // Only the Like predicate is disabled, so both values of `isEnabled` pass through the round
    // trip along with the operators.
    for (FilterOperator op : allFilterOperators)
        table.table->predicates.append(
            FilterPredicate{QStringLiteral("name"), op, QStringLiteral("x"), op != FilterOperator::Like});
    table.color = QStringLiteral("purple");
    SessionTabState bound = sqlTab();
    bound.boundFilePath = QStringLiteral("/home/me/report.sql");
    bound.boundDefinitionName = QStringLiteral("public.active_users");
    const SessionTabState design{QUuid::createUuid(), SessionTabState::Kind::newTable(QStringLiteral("sales")),
                                 QStringLiteral("shop"), QStringLiteral("New Table")};
    SessionSnapshot full;
    // The active tab is the second one, so a reader or writer that simply took the first would be
    // noticed.
    full.connections.insert(kConnectionKey, ConnectionSessionState{{table, bound, design}, bound.id});
    full.connections.insert(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                            ConnectionSessionState{{sqlTab()}, std::nullopt});

    // This document holds random ids, so it is checked by fragments and by reading it back, not
    // against one literal.
    const QByteArray data = full.toJsonData();
    EXPECT_TRUE(data.contains(R"("boundFilePath":"\/home\/me\/report.sql")")) << data.toStdString();
    EXPECT_TRUE(data.contains(R"("activeTabID":")" + uuidToJson(bound.id).toUtf8() + '"'));
    EXPECT_TRUE(data.contains(R"({"column":"name","isEnabled":true,"op":"NOT LIKE","value":"x"})"));
    EXPECT_TRUE(data.contains(R"("kind":{"newTable":{"schema":"sales"}})"));
    // A plain substring search: no name, title or condition in the tabs above may contain "null",
    // or this fails for the wrong reason.
    EXPECT_FALSE(data.contains("null"));
    // Looks for a line break, a space after a member's colon and a space after a comma, the marks
    // of indented JSON. Spaces inside values such as "id > 3" match none of these.
    EXPECT_FALSE(data.contains('\n') || data.contains("\": ") || data.contains(", \""));
    EXPECT_EQ(SessionSnapshot::fromJsonData(data), full);
}

TEST(SessionFileTest, ReadsNullAndAbsentOptionalsAlikeAndIgnoresUnknownMembers)
{
    struct Case {
        const char *name;
        QByteArray document;
        SessionTabState expected;
    };
    // Matches the fixed members `documentWithTabMembers` writes, so it is the expected result
    // wherever the additions should have no effect.
    SessionTabState plain = sqlTab(kFileTabId);

    // Colour names pass through as text: an unknown one is neither dropped nor refused, and "Red"
    // is not folded to lower case.
    SessionTabState teal = plain;
    teal.color = QStringLiteral("teal");
    SessionTabState capitalRed = plain;
    capitalRed.color = QStringLiteral("Red");
    SessionTabState unsorted{kFileTabId,
                             SessionTabState::Kind::table(QStringLiteral("public"), QStringLiteral("users")),
                             QStringLiteral("app"), QStringLiteral("users"), TableTabSessionState{}};
    // The reader keeps a negative page as it stands and does not raise it to 0.
    unsorted.table->pageIndex = -4;

    // An unknown member beside "sql" inside "kind" is passed over, while two known kinds together
    // are refused in the next test. The lower-case tab id equals `plain` because ids are compared
    // as UUID values, not as text.
    const std::vector<Case> cases{
        {"null optionals",
         documentWithTabMembers(R"(,"color":null,"table":null,"boundFilePath":null,"boundDefinitionName":null)"), plain},
        {"unknown members at every level",
         documentWithTabs(R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"sql":{"x":1},"extra":1},)"
                          R"("database":"app","title":"Query 1","pinned":true})"),
         plain},
        {"lower-case tab id",
         documentWithTabs(R"({"id":"0e3b4c6a-1f2d-4e5f-8a9b-0c1d2e3f4a5b","kind":{"sql":{}},)"
                          R"("database":"app","title":"Query 1"})"),
         plain},
        {"unknown colour name", documentWithTabMembers(R"(,"color":"teal")"), teal},
        {"colour in another case", documentWithTabMembers(R"(,"color":"Red")"), capitalRed},
        {"null sort and raw condition, negative page",
         documentWithTableState(
             R"({"sort":null,"rawWhere":null,"predicates":[],"hiddenColumns":[],"pageIndex":-4,"later":{}})"),
         unsorted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionSnapshot snapshot;
        // The snapshot is declared before the macro because the statement inside has a scope of
        // its own. A document that throws ends the whole test here, so the later cases do not run.
        ASSERT_NO_THROW(snapshot = SessionSnapshot::fromJsonData(c.document)) << c.document.toStdString();
        EXPECT_EQ(onlyTab(snapshot), c.expected);
    }

    // Member names are kept as written; matching them to saved connections is not the reader's.
    const auto lowerCase = SessionSnapshot::fromJsonData(
        R"({"connections":{"6f9619ff-8b86-d011-b42d-00c04fc964ff":{"tabs":[],"activeTabID":null}}})");
    // Unlike a tab id, the key keeps its lower case, so looking it up under `kConnectionKey` would
    // find nothing.
    EXPECT_EQ(lowerCase.connections.keys(), QStringList{QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")});

    // Meaning is not checked: an active id of no tab and duplicate ids read as they stand.
    const auto odd = SessionSnapshot::fromJsonData(
        R"({"connections":{"x":{"activeTabID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","tabs":[)"
        R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"sql":{}},"database":"","title":""},)"
        R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"sql":{}},"database":"","title":""}]}}})");
    // Both tabs survive although they share an id; the reader does not merge them. Their empty
    // database and title are accepted too.
    EXPECT_EQ(odd.connections.value(QStringLiteral("x")).tabs.size(), 2);
}

// Reading is all or nothing: a fault deep inside one predicate throws `DecodingError` for the
// document, and no partial snapshot comes back.
TEST(SessionFileTest, OneFaultAnywhereMakesTheWholeDocumentUnreadable)
{
    struct Case {
        const char *name;
        QByteArray document;
    };
    // The faults run from the outermost level inwards. Some are stricter than they look:
    // `QUuid::fromString` itself accepts braces, yet a braced active id is refused; null stands
    // for "absent" in an optional member but not as the body of a kind; and a sort may be left
    // out, but one that is present needs its direction.
    const std::vector<Case> cases{
        {"not JSON", "{\"connections\":"},
        {"empty file", ""},
        {"top level not an object", "[]"},
        {"connections missing", "{}"},
        {"connections null", R"({"connections":null})"},
        {"connection not an object", R"({"connections":{"A":[]}})"},
        {"tabs missing", R"({"connections":{"A":{"activeTabID":null}}})"},
        {"bad active id", R"({"connections":{"A":{"tabs":[],"activeTabID":"tab-1"}}})"},
        {"braced active id",
         R"({"connections":{"A":{"tabs":[],"activeTabID":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}}})"},
        {"tab not an object", documentWithTabs("1")},
        {"bad tab id", documentWithTabs(R"({"id":"x","kind":{"sql":{}},"database":"app","title":"t"})")},
        {"title missing",
         documentWithTabs(R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"sql":{}},"database":"app"})")},
        {"database not a string",
         documentWithTabs(
             R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"sql":{}},"database":1,"title":"t"})")},
        {"unknown kind",
         documentWithTabs(
             R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"view":{}},"database":"app","title":"t"})")},
        {"two kinds",
         documentWithTabs(
             R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"sql":{},"table":{"schema":"a","name":"b"}},"database":"app","title":"t"})")},
        {"sql not an object",
         documentWithTabs(
             R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"sql":true},"database":"app","title":"t"})")},
        {"sql null",
         documentWithTabs(
             R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"sql":null},"database":"app","title":"t"})")},
        {"table without name",
         documentWithTabs(
             R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"table":{"schema":"a"}},"database":"app","title":"t"})")},
        {"new table without schema",
         documentWithTabs(
             R"({"id":"0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B","kind":{"newTable":{}},"database":"app","title":"t"})")},
        {"colour not a string", documentWithTabMembers(R"(,"color":3)")},
        {"page index as text", documentWithTableState(R"({"predicates":[],"hiddenColumns":[],"pageIndex":"2"})")},
        {"page index fractional", documentWithTableState(R"({"predicates":[],"hiddenColumns":[],"pageIndex":1.5})")},
        {"predicates missing", documentWithTableState(R"({"hiddenColumns":[],"pageIndex":0})")},
        {"hidden column not a string",
         documentWithTableState(R"({"predicates":[],"hiddenColumns":["a",1],"pageIndex":0})")},
        {"sort without direction",
         documentWithTableState(R"({"sort":{"column":"a"},"predicates":[],"hiddenColumns":[],"pageIndex":0})")},
        {"operator in lower case",
         documentWithTableState(
             R"({"predicates":[{"column":"a","op":"like","value":"x","isEnabled":true}],"hiddenColumns":[],"pageIndex":0})")},
        {"predicate without value",
         documentWithTableState(
             R"({"predicates":[{"column":"a","op":"=","isEnabled":true}],"hiddenColumns":[],"pageIndex":0})")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An exception of an unrelated type also fails the case. The loop goes on afterwards, so
        // one run reports all failing documents.
        EXPECT_THROW(SessionSnapshot::fromJsonData(c.document), DecodingError) << c.document.toStdString();
    }

    // The same documents with the fault put right read fine, so each case fails on its fault.
    EXPECT_NO_THROW(SessionSnapshot::fromJsonData(documentWithTableState(
        R"({"predicates":[{"column":"a","op":"LIKE","value":"x","isEnabled":true}],"hiddenColumns":["a"],"pageIndex":2})")));
    // Checks the value as well as the acceptance: "LIKE" must come back as `FilterOperator::Like`,
    // not as some fallback.
    EXPECT_EQ(
        onlyTab(
            SessionSnapshot::fromJsonData(documentWithTableState(
                R"({"predicates":[{"column":"a","op":"LIKE","value":"x","isEnabled":true}],"hiddenColumns":[],"pageIndex":0})")))
            .table->predicates.value(0)
            .op,
        FilterOperator::Like);
}

// Up to the limit nothing changes, even an active id that names no tab. Above it the leading tabs
// stay, and an active id not among them moves to the first tab; having no active tab remains so.
TEST(SessionFileTest, ClampsTheTabsOfAConnectionToTheLimit)
{
    struct Case {
        const char *name;
        int tabCount;
        std::optional<int> activeIndex; // none: no active id; -1: an id of no tab
        int expectedCount;
        std::optional<int> expectedActiveIndex;
    };
    // With 101 tabs, index 100 is the one cut off, so the active tab becomes index 0; index 99 is
    // the last one kept and stays active.
    const std::vector<Case> cases{
        {"within the limit, active id unchecked", 100, -1, 100, -1},
        {"active tab dropped", 101, 100, 100, 0},
        {"active tab kept", 101, 99, 100, 99},
        {"no active tab", 150, std::nullopt, 100, std::nullopt},
        {"active id of no tab, over the limit", 120, -1, 100, 0},
        {"empty", 0, std::nullopt, 0, std::nullopt},
    };
    // Made once for all cases: the -1 on the input side and the -1 on the expected side must
    // resolve to the same id.
    const QUuid stranger = QUuid::createUuid();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionSessionState state{sqlTabs(c.tabCount), std::nullopt};
        // Turns the index notation of the table into an id. The negative case must be handled
        // before `at()`, which requires an index inside the list.
        auto idAt = [&](const ConnectionSessionState &s, std::optional<int> index) -> std::optional<QUuid> {
            if (!index)
                return std::nullopt;
            return *index < 0 ? stranger : s.tabs.at(*index).id;
        };
        state.activeTabID = idAt(state, c.activeIndex);
        const ConnectionSessionState clamped = state.clampedToTabLimit();
        // `state` still has its full list here. `first()` compares content and order, so dropping
        // tabs from the front would fail.
        EXPECT_EQ(clamped.tabs, state.tabs.first(c.expectedCount));
        // The expected index can be looked up in the unclamped list because the kept tabs hold
        // their positions.
        EXPECT_EQ(clamped.activeTabID, idAt(state, c.expectedActiveIndex));
    }
    // The counts in the table are written around 100; if the limit changes, they have to change
    // with it.
    EXPECT_EQ(ConnectionSessionState::maxTabsPerConnection, 100);
}

TEST(SessionFileTest, OrdersHiddenColumnsByCodePointAfterNormalisation)
{
    // "B" (U+0042) comes before "a" (U+0061), which an order ignoring case would reverse.
    EXPECT_EQ(TableTabSessionState::orderedHiddenColumns(
                  {QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a")}),
              (QStringList{QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")}));
    // A character beyond the basic plane sorts after U+FF21 (UTF-16 order would put it first),
    // and "e" + combining acute sorts as the precomposed letter U+00E9, after "f".
    const QString elephant = QStringLiteral("\U0001F418");
    // In UTF-16 the elephant begins with the surrogate D83D, which is below FF21; comparing code
    // units would therefore swap the two.
    const QString fullwidthA = QStringLiteral("\uFF21");
    // Without normalisation this would sort by its bare "e" (U+0065), ahead of "f" (U+0066).
    const QString decomposed = QStringLiteral("e\u0301");
    // The keys compared are U+0066, U+00E9, U+FF21 and U+1F418. Normalisation serves the
    // comparison only: the name comes back still decomposed, as it was given. It must also be the
    // canonical form, since a compatibility form would turn the fullwidth letter into a plain "A"
    // and move it to the front.
    EXPECT_EQ(TableTabSessionState::orderedHiddenColumns({elephant, fullwidthA, QStringLiteral("f"), decomposed}),
              (QStringList{QStringLiteral("f"), decomposed, fullwidthA, elephant}));
}
