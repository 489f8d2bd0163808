/*
 * Holds the schema model values to their text forms, JSON forms, equality and hashes. The enum
 * tests walk the listed values, turn each into its raw text and back, and compare the collected
 * texts, which fixes the order as well. The JSON tests compare compact output with literal text
 * and decode through JsonReader, expecting a DecodingError for bad input. The last tests build
 * pairs of values that differ in one respect and expect both the comparison and qHash to tell them
 * apart. The tests share no state; the helpers return a new value at each call.
 */
#include "core/models/DatabaseObject.h"
#include "core/models/FKAction.h"
#include "core/models/QueryColumn.h"
#include "core/models/TableIdentifier.h"
#include "core/models/TableInfo.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace pelidor;

namespace {

// QByteArray measures the literal up to its terminating zero byte, so a test text cannot carry a
// zero byte of its own.
JsonReader parse(const char *json)
{
    return JsonReader::parseObject(QByteArray(json));
}

// Builds a table with at least one entry in every list, because the equality test indexes element
// 0 of each kind and swaps the two columns. A list left empty here would make those accesses out
// of range.
TableInfo sampleTable()
{
    TableInfo info;
    info.table = {QStringLiteral("public"), QStringLiteral("orders")};
    // The ordinals 1 and 3 leave a gap, so an ordinal is not the position in the list plus one.
    // The second column has no default, which lets a test replace "absent" with "present but
    // empty".
    info.columns = {
        {QStringLiteral("id"), QStringLiteral("integer"), false, QStringLiteral("nextval('orders_id_seq'::regclass)"),
         1},
        {QStringLiteral("note"), QStringLiteral("character varying(40)"), true, std::nullopt, 3},
    };
    info.primaryKeyColumns = {QStringLiteral("id")};
    info.primaryKeyName = QStringLiteral("orders_pkey");
    info.indexes = {{QStringLiteral("orders_note_idx"),
                     false,
                     QStringLiteral("CREATE INDEX orders_note_idx ON public.orders USING btree (note)"),
                     {QStringLiteral("note")}}};
    // The two actions differ from each other and neither is Restrict, so setting onUpdate to
    // Restrict later is a real change.
    info.foreignKeys = {{QStringLiteral("orders_customer_fk"),
                         {QStringLiteral("customer_id")},
                         {QStringLiteral("public"), QStringLiteral("customers")},
                         {QStringLiteral("id")},
                         FKAction::Cascade,
                         FKAction::NoAction,
                         QStringLiteral("FOREIGN KEY (customer_id) REFERENCES customers(id) ON DELETE CASCADE")}};
    info.triggers = {
        {QStringLiteral("orders_audit"), QStringLiteral("CREATE TRIGGER orders_audit AFTER UPDATE ON public.orders "
                                                        "FOR EACH ROW EXECUTE FUNCTION audit()")}};
    return info;
}

} // namespace

TEST(SchemaModelTest, DisplayNameIsUnquotedAndAmbiguous)
{
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro's arguments.
    EXPECT_EQ((TableIdentifier{QStringLiteral("public"), QStringLiteral("orders")}.displayName()),
              QStringLiteral("public.orders"));
    // Schema "a.b" with table "c" and schema "a" with table "b.c" both show as "a.b.c". The
    // display name therefore cannot be split back into its parts or serve as a key.
    EXPECT_EQ((TableIdentifier{QStringLiteral("a.b"), QStringLiteral("c")}.displayName()), QStringLiteral("a.b.c"));
    EXPECT_EQ((TableIdentifier{QStringLiteral("a"), QStringLiteral("b.c")}.displayName()), QStringLiteral("a.b.c"));
}

TEST(SchemaModelTest, ForeignKeyActionsFromCatalogCodesAndRawTexts)
{
    // Codes match whole and by case. "R" is not "r", and "rc" is not read by its first letter;
    // both give NoAction, as the empty code does.
    const std::pair<const char *, FKAction> codes[] = {
        {"r", FKAction::Restrict},   {"c", FKAction::Cascade},  {"n", FKAction::SetNull},
        {"d", FKAction::SetDefault}, {"a", FKAction::NoAction}, {"", FKAction::NoAction},
        {"R", FKAction::NoAction},   {"D", FKAction::NoAction}, {"rc", FKAction::NoAction},
    };
    for (const auto &[code, action] : codes)
        EXPECT_EQ(fkActionFromPostgresCode(QString::fromLatin1(code)), action) << code;

    QStringList raws;
    // Each value must survive the trip through its raw text, while the list gathers the texts in
    // the order of allFKActions for the comparison below.
    for (const FKAction action : allFKActions) {
        raws << rawValue(action);
        EXPECT_EQ(fkActionFromRawValue(rawValue(action)), action);
    }
    EXPECT_EQ(raws, (QStringList{"NO ACTION", "RESTRICT", "CASCADE", "SET NULL", "SET DEFAULT"}));
    // Unlike the one-letter codes, an unknown raw text has no fallback: the result is empty, and
    // the caller has to decide. Case and the space in "NO ACTION" both count.
    EXPECT_FALSE(fkActionFromRawValue(QStringLiteral("cascade")).has_value());
    EXPECT_FALSE(fkActionFromRawValue(QStringLiteral("NO_ACTION")).has_value());
}

TEST(SchemaModelTest, ObjectKindsKeepTheirOrderAndRawTexts)
{
    QStringList raws;
    for (const DatabaseObjectKind kind : allDatabaseObjectKinds) {
        raws << rawValue(kind);
        EXPECT_EQ(databaseObjectKindFromRawValue(rawValue(kind)), kind);
    }
    // Comparing whole lists catches a kind that is added, dropped or moved, which the round trip
    // alone would let through.
    EXPECT_EQ(raws, (QStringList{"table", "view", "materializedView", "sequence", "function"}));
    EXPECT_FALSE(databaseObjectKindFromRawValue(QStringLiteral("materializedview")).has_value());
    // An index is no kind of database object here, although a table's description lists indexes.
    EXPECT_FALSE(databaseObjectKindFromRawValue(QStringLiteral("index")).has_value());
}

TEST(SchemaModelTest, DatabaseObjectJsonForm)
{
    const DatabaseObject function{DatabaseObjectKind::Function, QStringLiteral("public"), QStringLiteral("total"),
                                  QStringLiteral("a integer, b text")};
    // QJsonObject keeps its keys sorted, so the compact text is stable and "identityArguments"
    // comes first whatever order the fields were inserted in.
    EXPECT_EQ(QJsonDocument(function.toJson()).toJson(QJsonDocument::Compact),
              R"({"identityArguments":"a integer, b text","kind":"function","name":"total","schema":"public"})");
    EXPECT_EQ(DatabaseObject::fromJson(JsonReader(function.toJson())), function);

    const DatabaseObject view{DatabaseObjectKind::MaterializedView, QStringLiteral("s"), QStringLiteral("v"),
                              std::nullopt};
    // An absent optional leaves its key out instead of writing null. Reading is more lenient: a
    // missing key and an explicit null both give the absent value.
    EXPECT_EQ(QJsonDocument(view.toJson()).toJson(QJsonDocument::Compact),
              R"({"kind":"materializedView","name":"v","schema":"s"})");
    EXPECT_EQ(DatabaseObject::fromJson(parse(R"({"kind":"materializedView","schema":"s","name":"v"})")), view);
    EXPECT_EQ(DatabaseObject::fromJson(
                  parse(R"({"kind":"materializedView","schema":"s","name":"v","identityArguments":null})")),
              view);

    // An unknown kind and a missing required key fail with the key's path.
    try {
        // Decoding must throw here. If it returned, FAIL would end the test at the next line.
        DatabaseObject::fromJson(parse(R"({"kind":"index","schema":"s","name":"i"})"));
        FAIL() << "an index kind decoded";
    } catch (const DecodingError &e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::DataCorrupted);
        EXPECT_EQ(e.codingPath(), QStringList{"kind"});
    }
    EXPECT_THROW(DatabaseObject::fromJson(parse(R"({"kind":"view","schema":"s"})")), DecodingError);
    // A number is not converted to text: the name 1 is refused, not read as "1".
    EXPECT_THROW(DatabaseObject::fromJson(parse(R"({"kind":"view","schema":"s","name":1})")), DecodingError);
}

TEST(SchemaModelTest, TableIdentifierJsonFormAndExactNames)
{
    // The space and the quote go into the JSON as part of the name, without SQL quoting, and must
    // come back exactly.
    const TableIdentifier table{QStringLiteral("My Schema"), QStringLiteral("a\"b")};
    EXPECT_EQ(TableIdentifier::fromJson(JsonReader(table.toJson())), table);
    EXPECT_THROW(TableIdentifier::fromJson(parse(R"({"schema":"s"})")), DecodingError);
    // For a required key null is as bad as a missing key, in contrast to the optional
    // identityArguments.
    EXPECT_THROW(TableIdentifier::fromJson(parse(R"({"schema":null,"name":"n"})")), DecodingError);

    // The server tells names apart by their code points, so canonically equivalent spellings
    // are different relations.
    const TableIdentifier composed{QStringLiteral("s"), QStringLiteral("caf\u00e9")};
    const TableIdentifier decomposed{QStringLiteral("s"), QStringLiteral("cafe\u0301")};
    // QString compares code units without normalising. The composed spelling has 4 of them and the
    // decomposed one 5, so they differ although they look the same.
    EXPECT_NE(composed, decomposed);
}

TEST(SchemaModelTest, AbsentAndEmptyOptionalsDiffer)
{
    const DatabaseObject absent{DatabaseObjectKind::Function, QStringLiteral("s"), QStringLiteral("f"), std::nullopt};
    DatabaseObject empty = absent;
    // Assigning a null QString still gives the optional a value, so this function has an empty
    // argument text while the other has none.
    empty.identityArguments = QString();
    EXPECT_NE(absent, empty);
    // Unequal values may share a hash in general. The test asks for more: whether the optional
    // holds a value has to enter the hash.
    EXPECT_NE(qHash(absent), qHash(empty));

    const QueryColumn expression{QStringLiteral("count"), QStringLiteral("BIGINT"), std::nullopt, std::nullopt};
    // Name and type equal those of the column above, so only the last two fields can tell the
    // columns apart.
    const QueryColumn fromTable{QStringLiteral("count"), QStringLiteral("BIGINT"), 16384u, qint16(2)};
    EXPECT_NE(expression, fromTable);
    EXPECT_NE(qHash(expression), qHash(fromTable));
}

TEST(SchemaModelTest, TableInfoEqualityCoversEveryNestedField)
{
    const TableInfo base = sampleTable();
    // The two tables are built separately, so they can be equal only by content. Equal values must
    // also hash alike, or look-ups in a QHash or QSet would miss them.
    EXPECT_EQ(base, sampleTable());
    EXPECT_EQ(qHash(base), qHash(sampleTable()));

    // The lambdas below capture nothing, so they convert to plain function pointers. The name goes
    // into the failure message to tell which change went unnoticed.
    struct Change {
        const char *name;
        void (*apply)(TableInfo &);
    };
    // The changes are as small as they can be: a capital letter, an absent default made empty, one
    // trailing space, one character cut off. Swapping the columns alters no column, so it shows
    // that their order counts.
    const Change changes[] = {
        {"table name", [](TableInfo &t) { t.table.name = QStringLiteral("Orders"); }},
        {"column default", [](TableInfo &t) { t.columns[1].defaultExpression = QString(); }},
        {"column ordinal", [](TableInfo &t) { t.columns[1].ordinal = 2; }},
        {"column order", [](TableInfo &t) { std::swap(t.columns[0], t.columns[1]); }},
        {"primary key name", [](TableInfo &t) { t.primaryKeyName = QStringLiteral("pk"); }},
        {"index columns", [](TableInfo &t) { t.indexes[0].columns.clear(); }},
        {"index unique", [](TableInfo &t) { t.indexes[0].isUnique = true; }},
        {"fk referenced table", [](TableInfo &t) { t.foreignKeys[0].referencedTable.schema = "x"; }},
        {"fk on update", [](TableInfo &t) { t.foreignKeys[0].onUpdate = FKAction::Restrict; }},
        {"fk definition", [](TableInfo &t) { t.foreignKeys[0].definition += QLatin1Char(' '); }},
        {"trigger definition", [](TableInfo &t) { t.triggers[0].definition.chop(1); }},
    };
    for (const auto &change : changes) {
        // Each change starts from a fresh table; otherwise the differences would pile up and an
        // earlier one could hide a field that is not compared.
        TableInfo changed = sampleTable();
        change.apply(changed);
        EXPECT_NE(changed, base) << change.name;
        EXPECT_NE(qHash(changed), qHash(base)) << change.name;
    }
}
