// The layout builders make the tree they read as: children in order, stretches and gaps where
// written, no margins unless asked, and every length in points of the scale for the font of the
// widget they are attached to.

#include "KitTestPalettes.h"

#include "app/kit/LayoutBuilder.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelidor::kit;
using pelidor::test::kitPixelFont;

namespace {

QLabel *namedLabel(const char *name)
{
    auto *label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// A box layout item by item: a widget by its name ("b*2" when it takes two shares of the room
// left over), "st1" for a stretch of one share, "sp6" for a gap of 6 pixels, a nested layout in
// parentheses.
QString layoutShape(QLayout *layout)
{
    auto *box = qobject_cast<QBoxLayout *>(layout);
    if (!box)
        return QStringLiteral("?");
    QStringList parts;
    const bool vertical = box->direction() == QBoxLayout::TopToBottom;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem *item = box->itemAt(i);
        const QString stretch = box->stretch(i) > 0 ? QStringLiteral("*%1").arg(box->stretch(i)) : QString();
        if (QWidget *widget = item->widget())
            parts << widget->objectName() + stretch;
        else if (QLayout *child = item->layout())
            parts << QLatin1Char('(') + layoutShape(child) + QLatin1Char(')') + stretch;
        else if (QSpacerItem *spacer = item->spacerItem())
            parts << (box->stretch(i) > 0 ? QStringLiteral("st%1").arg(box->stretch(i))
                                          : QStringLiteral("sp%1").arg(vertical ? spacer->sizeHint().height()
                                                                                : spacer->sizeHint().width()));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

TEST(LayoutBuilderTest, ColumnsAndRowsAreTheTreeTheyReadAs)
{
    QWidget host;
    host.setFont(kitPixelFont(referenceFontPixels));
    QLabel *a = namedLabel("a");
    QLabel *b = namedLabel("b");
    QLabel *c = namedLabel("c");
    QLabel *d = namedLabel("d");
    QLabel *e = namedLabel("e");
    QLabel *f = namedLabel("f");
    QVBoxLayout *column =
        Column{
            a, Row{b, st, c, Stretch{2}, d}, sp(3), grow(e, 2), Space::pt12, align(Qt::AlignRight, f),
        }
            .attachTo(&host);

    ASSERT_EQ(host.layout(), column);
    EXPECT_EQ(layoutShape(column), QStringLiteral("a (b st1 c st2 d) sp3 e*2 sp12 f"));
    EXPECT_EQ(column->itemAt(5)->alignment(), Qt::AlignRight);
    EXPECT_EQ(column->itemAt(0)->alignment(), Qt::Alignment());
    // No margins anywhere unless asked; the scale's default gap between items.
    auto *row = static_cast<QHBoxLayout *>(column->itemAt(1)->layout());
    for (QLayout *layout : std::initializer_list<QLayout *>{column, row}) {
        EXPECT_EQ(layout->contentsMargins(), QMargins());
        EXPECT_EQ(layout->spacing(), 8);
    }
    for (QLabel *label : {a, b, c, d, e, f})
        EXPECT_EQ(label->parentWidget(), &host) << label->objectName().toStdString();
}

// Margins and gaps are points of the scale, in pixels for the font of the widget the layout goes
// on: a font twice the body's doubles them.
TEST(LayoutBuilderTest, LengthsFollowTheWidgetsFont)
{
    struct Case {
        int fontPixels;
        int spacing;
        QMargins margins;
        QString shape;
    };
    const std::vector<Case> cases{
        {13, 6, QMargins(20, 14, 20, 14), QStringLiteral("a sp8 b sp3")},
        {26, 12, QMargins(40, 28, 40, 28), QStringLiteral("a sp16 b sp6")},
    };
    for (const Case &c : cases) {
        QWidget host;
        host.setFont(kitPixelFont(c.fontPixels));
        QHBoxLayout *row = Row{namedLabel("a"), Space::pt8, namedLabel("b"), sp(3)}
                               .spacing(Space::pt6)
                               .margins(Space::pt20, 14)
                               .attachTo(&host);
        EXPECT_EQ(row->spacing(), c.spacing) << c.fontPixels;
        EXPECT_EQ(row->contentsMargins(), c.margins) << c.fontPixels;
        EXPECT_EQ(layoutShape(row), c.shape) << c.fontPixels;
    }

    QWidget host;
    host.setFont(kitPixelFont(13));
    EXPECT_EQ(Column{}.margins(1, 2, 3, 4).attachTo(&host)->contentsMargins(), QMargins(1, 2, 3, 4));
}

// A form's text labels are plain text and name their fields; a row of one item spans both
// columns.
TEST(LayoutBuilderTest, FormRowsPairLabelsWithFields)
{
    QWidget host;
    host.setFont(kitPixelFont(13));
    auto *hostField = new QLineEdit;
    auto *portLabel = namedLabel("portLabel");
    auto *portField = new QLineEdit;
    QFormLayout *form =
        Form{
            {QStringLiteral("<b>Host</b>"), hostField},
            {portLabel, portField},
            {Row{namedLabel("x"), namedLabel("y")}},
        }
            .spacing(Space::pt12, Space::pt4)
            .attachTo(&host);

    ASSERT_EQ(form->rowCount(), 3);
    auto *hostLabel = qobject_cast<QLabel *>(form->itemAt(0, QFormLayout::LabelRole)->widget());
    ASSERT_NE(hostLabel, nullptr);
    EXPECT_EQ(hostLabel->text(), QStringLiteral("<b>Host</b>"));
    EXPECT_EQ(hostLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(hostLabel->buddy(), hostField);
    EXPECT_EQ(form->itemAt(0, QFormLayout::FieldRole)->widget(), hostField);
    EXPECT_EQ(form->itemAt(1, QFormLayout::LabelRole)->widget(), portLabel);
    EXPECT_EQ(form->itemAt(1, QFormLayout::FieldRole)->widget(), portField);
    QLayoutItem *spanning = form->itemAt(2, QFormLayout::SpanningRole);
    ASSERT_NE(spanning, nullptr);
    EXPECT_EQ(layoutShape(spanning->layout()), QStringLiteral("x y"));
    EXPECT_EQ(form->horizontalSpacing(), 12);
    EXPECT_EQ(form->verticalSpacing(), 4);
    EXPECT_EQ(form->contentsMargins(), QMargins());
}

// Forms stacked one above another start their fields at one edge, however long their labels.
TEST(LayoutBuilderTest, AlignedFormsShareTheirLabelColumn)
{
    QWidget host;
    QWidget *upper = Form{{QStringLiteral("A"), new QLineEdit}, {new QLineEdit}}.emerge();
    QWidget *lower = Form{{QStringLiteral("A much longer label"), new QLineEdit}}.emerge();
    Column{upper, lower}.attachTo(&host);
    alignLabelColumns({static_cast<QFormLayout *>(upper->layout()), static_cast<QFormLayout *>(lower->layout())});
    host.resize(400, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const auto fieldLeft = [&](QWidget *form) {
        QWidget *field = static_cast<QFormLayout *>(form->layout())->itemAt(0, QFormLayout::FieldRole)->widget();
        return field->mapTo(&host, QPoint()).x();
    };
    EXPECT_EQ(fieldLeft(upper), fieldLeft(lower));
}

TEST(LayoutBuilderTest, GridPlacesCellsByRowAndColumn)
{
    QWidget host;
    host.setFont(kitPixelFont(13));
    QLabel *a = namedLabel("a");
    QLabel *b = namedLabel("b");
    QLabel *c = namedLabel("c");
    QGridLayout *grid =
        Grid{
            {a, b},
            {{}, align(Qt::AlignRight, c)},
        }
            .spacing(Space::pt16, Space::pt8)
            .stretchColumn(1)
            .attachTo(&host);

    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), a);
    EXPECT_EQ(grid->itemAtPosition(0, 1)->widget(), b);
    EXPECT_EQ(grid->itemAtPosition(1, 0), nullptr);
    EXPECT_EQ(grid->itemAtPosition(1, 1)->widget(), c);
    EXPECT_EQ(grid->itemAtPosition(1, 1)->alignment(), Qt::AlignRight);
    EXPECT_EQ(grid->columnStretch(0), 0);
    EXPECT_EQ(grid->columnStretch(1), 1);
    EXPECT_EQ(grid->horizontalSpacing(), 16);
    EXPECT_EQ(grid->verticalSpacing(), 8);
    EXPECT_EQ(grid->contentsMargins(), QMargins());
}

// emerge() makes the widget that holds the layout, inside its parent.
TEST(LayoutBuilderTest, EmergeMakesTheWidgetAroundTheLayout)
{
    QWidget parent;
    QLabel *a = namedLabel("a");
    QWidget *group = Row{a, st}.emerge(&parent);
    EXPECT_EQ(group->parentWidget(), &parent);
    EXPECT_EQ(layoutShape(group->layout()), QStringLiteral("a st1"));
    EXPECT_EQ(a->parentWidget(), group);
}
