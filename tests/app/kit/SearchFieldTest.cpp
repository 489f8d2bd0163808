// The search field keeps the first characters of a long paste and says so.

#include "app/kit/SearchField.h"
#include "support/QtPrinters.h"
#include "support/app/SearchPaste.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace pelidor::kit;
using namespace pelidor::test;

// A screen reader does not read a placeholder: the prompt shown in the empty field is its name.
TEST(SearchFieldTest, ThePromptIsTheFieldsName)
{
    SearchField search(u"Search objects"_qs);
    EXPECT_EQ(search.field()->placeholderText(), u"Search objects"_qs);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(search.field())->text(QAccessible::Name), u"Search objects"_qs);
}

// A paste keeps what fits under the limit (never the first half of a character), at the cursor;
// the note shows from such a cut until the next change of the text.
TEST(SearchFieldTest, KeepsTheFirstCharactersOfALongPasteAndSaysSo)
{
    const int limit = SearchField::textLimit;
    const QString megabyte(1 << 20, u'm');
    const struct {
        const char *name;
        QString before;
        int cursor;
        QString pasted;
        QString after;
        bool cut;
    } cases[] = {
        {"a short paste at the cursor", u"ab"_qs, 1, u"xyz"_qs, u"axyzb"_qs, false},
        {"exactly the limit", {}, 0, QString(limit, u'c'), QString(limit, u'c'), false},
        {"a megabyte", {}, 0, megabyte, megabyte.left(limit), true},
        {"a megabyte at the cursor", u"ab"_qs, 1, megabyte, u"a"_qs + megabyte.left(limit - 2) + u"b"_qs, true},
        {"a character cut in half", {}, 0, QString(limit - 1, u'a') + u"😀"_qs, QString(limit - 1, u'a'), true},
        {"into a full field", QString(limit, u'f'), limit, u"x"_qs, QString(limit, u'f'), true},
    };
    for (const auto &c : cases) {
        SearchField search(u"Search"_qs);
        QLineEdit *field = search.field();
        field->setText(c.before);
        field->setCursorPosition(c.cursor);
        pasteInto(field, c.pasted);
        EXPECT_EQ(field->text(), c.after) << c.name;
        EXPECT_EQ(saysItWasCut(field), c.cut) << c.name;

        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_FALSE(saysItWasCut(field)) << c.name;
    }
}
