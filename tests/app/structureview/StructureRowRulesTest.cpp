// The rules the structure editor's rows follow, without a display: the comma-separated list
// field's parsing and syncing, and what a row shows for a draft item.

#include "app/structureview/CommaListField.h"
#include "app/structureview/LineClampLabel.h"
#include "app/structureview/StructureRowRules.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace pelidor;

// Pins down small decisions of the structure editor with direct calls and with widgets built on
// their own, so no store or server is involved. The first tests fix how text becomes a list of
// names and which lists come through that text unharmed. The later index cases lock indexes whose
// column lists hold such unrepresentable names. The rest compare a draft with the item it was
// loaded from, and check how a label shortens text to a number of lines.
TEST(CommaListFieldTest, ParseSplitsAtCommasAndTrimsOnlyBlanks)
{
    // Pieces that are empty after trimming vanish, so " , ,\t," gives an empty list. Spaces and
    // tabs are trimmed but a newline is kept, hence "a\n". Duplicates and letter case are kept
    // too: "a, A, a" stays three names.
    const struct {
        const char *text;
        QStringList names;
    } cases[] = {
        {"a, b", {"a", "b"}},         {"a,,b", {"a", "b"}},       {" , ,\t,", {}},         {"", {}},
        {"a, A, a", {"a", "A", "a"}}, {"\ta b ,c", {"a b", "c"}}, {"a\n,b", {"a\n", "b"}}, {"a, b,", {"a", "b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommaListField::parse(QString::fromUtf8(c.text)), c.names) << c.text;

    // A list survives when writing it as text and parsing it again gives the same names. "a,b"
    // would return as two names, " padded" would lose its blank, and an empty name would
    // disappear.
    EXPECT_TRUE(CommaListField::survives({"id", "Name"}));
    EXPECT_FALSE(CommaListField::survives({"a,b"}));
    EXPECT_FALSE(CommaListField::survives({" padded"}));
    EXPECT_FALSE(CommaListField::survives({""}));
}

// Shown lists are never written back; edits write only a list that differs; a list set from
// elsewhere replaces the text only when the text does not already say it.
TEST(CommaListFieldTest, WritesOnlyOnEditsAndKeepsTheTypedText)
{
    CommaListField field(QStringLiteral("columns"), {"a", "b"});
    QSignalSpy edits(&field, &CommaListField::listEdited);
    EXPECT_EQ(field.text(), QStringLiteral("a, b"));
    EXPECT_TRUE(edits.isEmpty());

    // Typing goes to the end of "a, b". The text "a, b," still parses to the two old names, so
    // nothing is emitted until the "c" makes a third.
    QTest::keyClicks(&field, QStringLiteral(","));
    EXPECT_TRUE(edits.isEmpty()) << "a trailing comma does not change the list";
    EXPECT_EQ(field.text(), QStringLiteral("a, b,"));
    QTest::keyClicks(&field, QStringLiteral("c"));
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits.last().first().toStringList(), QStringList({"a", "b", "c"}));

    // The typed text lacks a blank before "c" but parses to this very list, so it is not rewritten
    // as "a, b, c". The next list differs from the text and does replace it.
    field.setList({"a", "b", "c"});
    EXPECT_EQ(field.text(), QStringLiteral("a, b,c")) << "the text already says it";
    field.setList({"x"});
    EXPECT_EQ(field.text(), QStringLiteral("x"));
    EXPECT_EQ(edits.size(), 1) << "a list set from elsewhere is not an edit";
}

TEST(StructureRowRulesTest, DropButtonFollowsSectionExistenceAndDrop)
{
    using Section = StructureEditorStore::Section;
    // Without a drop, the wording depends on the section and on whether the item exists in the
    // database. Once an existing item is dropped, the section no longer matters.
    const struct {
        Section section;
        bool exists;
        bool isDropped;
        const char *help;
    } cases[] = {
        {Section::Columns, false, false, "Remove this new column"},
        {Section::Columns, true, false, "Stage a column drop"},
        {Section::Indexes, false, false, "Remove this new index"},
        {Section::Indexes, true, false, "Stage an index drop"},
        {Section::ForeignKeys, false, false, "Remove this new foreign key"},
        {Section::ForeignKeys, true, false, "Stage a foreign-key drop"},
        {Section::ForeignKeys, true, true, "Un-stage this drop"},
        {Section::Columns, true, true, "Un-stage this drop"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StructureRowRules::dropHelp(c.section, c.exists, c.isDropped), QString::fromUtf8(c.help));
    EXPECT_EQ(QString(StructureRowRules::dropSymbol(false).name()), QStringLiteral("minus.circle"));
    EXPECT_EQ(QString(StructureRowRules::dropSymbol(true).name()), QStringLiteral("arrow.uturn.backward"));
    EXPECT_FALSE(StructureRowRules::tint(DraftItemState::Unchanged));
    // The tolerance is needed because QColor stores alpha as an integer, so 0.12 does not come
    // back exactly.
    EXPECT_NEAR(StructureRowRules::tint(DraftItemState::Dropped)->alphaF(), 0.12, 0.01);
}

TEST(StructureRowRulesTest, UsingFieldShowsOnlyForAnExactTypeChangeOfALoadedColumn)
{
    // A draft made by from() remembers the loaded column, and its type is compared character by
    // character. The last draft below is built directly, has no loaded column, and so has no
    // existing values to convert.
    ColumnDraft loaded = ColumnDraft::from(ColumnInfo{.name = "n", .typeName = "integer"});
    EXPECT_FALSE(StructureRowRules::showsUsingField(loaded));
    loaded.typeName = QStringLiteral("INTEGER");
    EXPECT_TRUE(StructureRowRules::showsUsingField(loaded)) << "letter case counts";
    loaded.typeName = QStringLiteral("integer ");
    EXPECT_TRUE(StructureRowRules::showsUsingField(loaded)) << "blanks count";
    EXPECT_FALSE(StructureRowRules::showsUsingField(ColumnDraft{.typeName = "bigint"})) << "a new column";
}

TEST(StructureRowRulesTest, IndexesTheFieldCannotRestateAreLocked)
{
    // The definition is the same in each case, so the differing lock results come from the column
    // list alone.
    const auto existing = [](QStringList columns) {
        return IndexDraft::from(IndexInfo{.name = "i", .definition = "CREATE INDEX i ON t (x)", .columns = columns});
    };
    EXPECT_FALSE(StructureRowRules::isIndexLocked(existing({"a", "b"})));
    EXPECT_TRUE(StructureRowRules::isIndexLocked(existing({})));
    EXPECT_TRUE(StructureRowRules::isIndexLocked(existing({"a,b"})));
    EXPECT_TRUE(StructureRowRules::isIndexLocked(existing({"a "})));
    EXPECT_FALSE(StructureRowRules::isIndexLocked(IndexDraft{}));

    // The recreate hint needs a modified index. Setting isDropped afterwards hides it although
    // isUnique still differs from the loaded value.
    IndexDraft changed = existing({"a"});
    EXPECT_FALSE(StructureRowRules::showsDropAndRecreate(changed));
    changed.isUnique = true;
    EXPECT_TRUE(StructureRowRules::showsDropAndRecreate(changed));
    changed.isDropped = true;
    EXPECT_FALSE(StructureRowRules::showsDropAndRecreate(changed)) << "dropped, not modified";
}

TEST(LineClampLabelTest, CutsLongTextToItsLinesAndKeepsTheWhole)
{
    const QString definition = QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON s.orders FOR EACH ROW ")
                               + QStringLiteral("WHEN (old.* IS DISTINCT FROM new.*) ").repeated(8)
                               + QStringLiteral("EXECUTE FUNCTION s.touch()");
    LineClampLabel label(definition, 3);
    // Where the text is cut depends on font and width, so both are set before the label is read.
    label.setFont(QFont(QStringLiteral("monospace"), 12));
    label.resize(240, 200);
    label.show();
    EXPECT_EQ(label.fullText(), definition);
    EXPECT_LT(label.text().size(), definition.size());
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("…")));
    EXPECT_LE(label.heightForWidth(240), 3 * label.fontMetrics().lineSpacing() + 2);

    label.setFullText(QStringLiteral("line 1\nline 2\nline 3"));
    EXPECT_EQ(label.text(), QStringLiteral("line 1\nline 2\nline 3")) << "three lines fit";
    // The third line keeps its own text and takes the ellipsis, which tells the reader that a
    // fourth line was left out.
    label.setFullText(QStringLiteral("1\n2\n3\n4"));
    EXPECT_EQ(label.text(), QStringLiteral("1\n2\n3 …"));
    EXPECT_FALSE(label.text().contains(QLatin1Char('4')));
}
