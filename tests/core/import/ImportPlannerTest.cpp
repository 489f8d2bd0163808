/*
 * Checks how a file's headers and name are turned into a mapping onto existing columns or into the
 * draft of a new table. Headers and columns are matched by the key that normalized() makes of
 * them. For a new table, newTableColumns() pairs headers with types, tableDraft() builds the draft
 * from the result, and validationError() on the draft reports the first problem or nothing.
 */
#include "core/importexport/ImportPlanner.h"
#include "core/importexport/ImportTargetMode.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pelidor;

TEST(ImportPlannerTest, MatchingKeys)
{
    EXPECT_EQ(ImportPlanner::normalized(u"First Name"_qs), u"firstname"_qs);
    EXPECT_EQ(ImportPlanner::normalized(u"first_name"_qs), u"firstname"_qs);
    EXPECT_EQ(ImportPlanner::normalized(u"FIRST-NAME"_qs), u"firstname"_qs);
    EXPECT_EQ(ImportPlanner::normalized(u"Straße Nº2 É"_qs), u"straßenº2é"_qs);
    // The combining accent is kept but not composed, so this key differs from one with a single é.
    // The digit lies outside the BMP and takes two UTF-16 units, which must be judged as one
    // character to survive.
    EXPECT_EQ(ImportPlanner::normalized(u"e\u0301 𝟙"_qs), u"e\u0301𝟙"_qs);
    EXPECT_EQ(ImportPlanner::normalized(u"--"_qs), u""_qs);
}

TEST(ImportPlannerTest, SuggestedMappings)
{
    using Mappings = QList<ImportColumnMapping>;
    // The result follows the headers, not the columns, and starts with each header's index. "User
    // ID" and "user_id" share the key "userid", so header 0 gets the second column.
    EXPECT_EQ(ImportPlanner::suggestMappings({u"User ID"_qs, u"email"_qs, u"unknown"_qs}, {u"email"_qs, u"user_id"_qs}),
              (Mappings{{0, u"User ID"_qs, u"user_id"_qs},
                        {1, u"email"_qs, u"email"_qs},
                        {2, u"unknown"_qs, std::nullopt}}));
    // The first of two headers with one key takes the column.
    EXPECT_EQ(ImportPlanner::suggestMappings({u"ID"_qs, u"id"_qs}, {u"id"_qs}),
              (Mappings{{0, u"ID"_qs, u"id"_qs}, {1, u"id"_qs, std::nullopt}}));
    // The first of two columns with one key is the one suggested.
    EXPECT_EQ(ImportPlanner::suggestMappings({u"name"_qs}, {u"Name"_qs, u"name"_qs}),
              (Mappings{{0, u"name"_qs, u"Name"_qs}}));
    // Keys without letters or digits match only each other.
    EXPECT_EQ(ImportPlanner::suggestMappings({u"--"_qs, u"x"_qs}, {u"_"_qs, u"y"_qs}),
              (Mappings{{0, u"--"_qs, u"_"_qs}, {1, u"x"_qs, std::nullopt}}));
}

TEST(ImportPlannerTest, NamesProposedFromTheFile)
{
    EXPECT_EQ(ImportPlanner::placeholderHeaders(3), (QStringList{u"column 1"_qs, u"column 2"_qs, u"column 3"_qs}));
    EXPECT_EQ(ImportPlanner::placeholderHeaders(0), QStringList{});
    EXPECT_EQ(ImportPlanner::placeholderHeaders(-1), QStringList{});

    // Only the last extension is dropped, and a run of other characters becomes one underscore,
    // with none left at the ends: "my--data (2).csv" gives "my_data_2". If nothing remains, the
    // fixed fallback name is used.
    const struct {
        QString fileName;
        QString expected;
    } cases[] = {
        {u"Sales Report 2024.csv"_qs, u"sales_report_2024"_qs},
        {u"my--data (2).csv"_qs, u"my_data_2"_qs},
        {u"---.csv"_qs, u"imported_table"_qs},
        {u""_qs, u"imported_table"_qs},
        {u"Données_Été.tsv"_qs, u"données_été"_qs},
        {u"Имя.файла.csv"_qs, u"имя_файла"_qs},
        {u"data"_qs, u"data"_qs},
        {u"_x_.txt"_qs, u"x"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImportPlanner::defaultTableName(c.fileName), c.expected) << c.fileName.toStdString();
}

TEST(ImportPlannerTest, NewTableColumnsAndDraft)
{
    // Three headers but two types: the missing third type must come out as text.
    const QList<NewTableColumn> columns = ImportPlanner::newTableColumns({u"id"_qs, u"Name"_qs, u"when"_qs},
                                                                         {u"bigint"_qs, u"text"_qs});
    EXPECT_EQ(columns, (QList<NewTableColumn>{{0, u"id"_qs, u"bigint"_qs, false},
                                              {1, u"Name"_qs, u"text"_qs, false},
                                              {2, u"when"_qs, u"text"_qs, false}}));

    const TableDraft plain = ImportPlanner::tableDraft(u"s"_qs, u"t"_qs, columns);
    EXPECT_FALSE(plain.originalTable);
    EXPECT_EQ(plain.identifier(), (TableIdentifier{u"s"_qs, u"t"_qs}));
    EXPECT_TRUE(plain.primaryKeyColumnIDs.isEmpty());
    // An assertion, not an expectation, because the loop below indexes three columns and would run
    // past a shorter list.
    ASSERT_EQ(plain.columns.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(plain.columns[i].name, columns[i].name);
        EXPECT_EQ(plain.columns[i].typeName, columns[i].typeName);
        EXPECT_TRUE(plain.columns[i].isNullable);
        EXPECT_FALSE(plain.columns[i].original);
        EXPECT_FALSE(plain.columns[i].defaultExpression);
    }
    EXPECT_TRUE(plain.indexes.isEmpty());
    EXPECT_EQ(plain.validationError(), std::nullopt);

    QList<NewTableColumn> keyed = columns;
    // Marked in reverse, 2 before 0, to show that the draft lists key columns in column order.
    // Being in the key also makes a column not nullable.
    keyed[2].isPrimaryKey = true;
    keyed[0].isPrimaryKey = true;
    const TableDraft draft = ImportPlanner::tableDraft(u"s"_qs, u"t"_qs, keyed);
    EXPECT_EQ(draft.primaryKeyColumnIDs, (QList<QUuid>{draft.columns[0].id, draft.columns[2].id}));
    EXPECT_FALSE(draft.columns[0].isNullable);
    EXPECT_TRUE(draft.columns[1].isNullable);
    EXPECT_FALSE(draft.columns[2].isNullable);

    // The names differ only by a trailing blank, which is ignored when duplicates are sought.
    keyed[1].name = u"ID "_qs;
    keyed[0].name = u"ID"_qs;
    // This draft has two problems, a blank table name and the duplicate columns; the table name is
    // reported first.
    EXPECT_EQ(ImportPlanner::tableDraft(u"s"_qs, u" "_qs, keyed).validationError(), u"table name is empty"_qs);
    EXPECT_EQ(ImportPlanner::tableDraft(u"s"_qs, u"t"_qs, keyed).validationError(), u"duplicate column name “ID”"_qs);
    EXPECT_EQ(ImportPlanner::tableDraft(u"s"_qs, u"t"_qs, {}).validationError(),
              u"a table needs at least one column"_qs);
}

TEST(ImportPlannerTest, TargetModeTexts)
{
    // Text and mode must convert back and forth without loss, so a mode added to the list needs
    // its text recognized in both functions.
    for (const ImportTargetMode mode : allImportTargetModes)
        EXPECT_EQ(importTargetModeFromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(ImportTargetMode::TruncateThenLoad), u"Truncate, then load"_qs);
    EXPECT_EQ(importTargetModeFromRawValue(u"append"_qs), std::nullopt);
}
