/*
 * Builds a single sidebar row straight from a ConnectionConfig and a connection state and checks
 * what it shows, with no sidebar or manager behind it. The first three tests ask the config or
 * static functions for the title, tint, dot colour and help text, so they need no widget. The
 * later ones construct a row, and where clicks or geometry matter they show it and wait until it
 * is exposed. Children are found by type or object name, so those names are part of what the tests
 * rely on.
 */
#include "app/sidebar/ConnectionRowView.h"

#include "app/base/AppFonts.h"
#include "app/kit/EnvironmentBadge.h"
#include "app/base/TextStyles.h"
#include "app/sidebar/FailurePopover.h"
#include "app/sidebar/RowTitleLabel.h"
#include "app/kit/ColorDot.h"
#include "support/app/Screenshot.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

namespace pelidor::test {
namespace {

using State = ConnectionStateMachine::State;

// A fresh random id on each call keeps two records with equal names apart; fields not set here
// keep their defaults.
ConnectionConfig record(const QString &name, const QString &host = QStringLiteral("db.example"))
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.host = host;
    return config;
}

TEST(ConnectionRowView, TitleIsTheNameOrElseTheHost)
{
    EXPECT_EQ(record("Orders").nameOrHost(), "Orders");
    EXPECT_EQ(record(QString(), "10.0.0.7").nameOrHost(), "10.0.0.7");
}

TEST(ConnectionRowView, TintIsTheSavedColourWithItsOpacityOrTheAccent)
{
    const QColor accent(10, 20, 30);
    // Eight digits carry the opacity last: "ff800080" is red 255, green 128, blue 0, alpha 128,
    // while QColor's own parser would take the first pair as alpha. The leading # is optional;
    // five digits or a colour name fall back to the accent.
    const struct {
        std::optional<QString> colorHex;
        QColor expected;
    } cases[] = {
        {QStringLiteral("#FF8000"), QColor::fromRgbF(1, 128 / 255.0f, 0, 1)},
        {QStringLiteral("ff800080"), QColor::fromRgbF(1, 128 / 255.0f, 0, 128 / 255.0f)},
        {QStringLiteral("#12345"), accent},
        {QStringLiteral("orange"), accent},
        {std::nullopt, accent},
    };
    for (const auto &c : cases) {
        ConnectionConfig config = record("x");
        config.colorHex = c.colorHex;
        const QColor tint = ConnectionRowView::tint(config, accent);
        EXPECT_EQ(tint.rgba(), c.expected.rgba()) << c.colorHex.value_or("none").toStdString();
    }
}

TEST(ConnectionRowView, DotColourAndHelpFollowTheState)
{
    const struct {
        State state;
        QColor color;
        QString help;
    } cases[] = {
        {State::disconnected(), TextStyles::gray(), "Not connected"},
        {State::connecting(), TextStyles::orange(), "Connecting…"},
        {State::connected(), TextStyles::green(), "Connected"},
        {State::reconnecting(), TextStyles::orange(), "Reconnecting…"},
        {State::failed("refused"), TextStyles::red(), "Connection failed — click for details"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ConnectionRowView::dotColor(c.state), c.color) << c.help.toStdString();
        EXPECT_EQ(ConnectionRowView::dotHelp(c.state), c.help);
    }
}

TEST(ConnectionRowView, BadgeOnlyForTaggedConnections)
{
    for (const EnvironmentTag tag : allEnvironmentTags) {
        ConnectionConfig config = record("x");
        config.environmentTag = tag;
        ConnectionRowView row(config, State::disconnected(), AppFonts::defaultFonts());
        auto *badge = row.findChild<EnvironmentBadge *>();
        // The row is not shown here, so isVisible() would be false for each tag; isVisibleTo()
        // asks whether the badge would appear if the row did.
        EXPECT_EQ(badge->isVisibleTo(&row), tag != EnvironmentTag::Local) << rawValue(tag).toStdString();
        if (tag != EnvironmentTag::Local)
            EXPECT_EQ(badge->text(), EnvironmentBadge::title(tag));
    }
}

TEST(ConnectionRowView, OnlyAFailedDotOpensItsMessageInASelectablePopover)
{
    ConnectionConfig config = record(QStringLiteral("A connection whose name is much longer than the sidebar is wide"));
    config.environmentTag = EnvironmentTag::Production;
    ConnectionRowView row(config, State::connected(), AppFonts::defaultFonts());
    row.resize(240, 24);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    auto *dot = row.findChild<kit::ColorDot *>(QStringLiteral("statusDot"));
    EXPECT_EQ(dot->toolTip(), "Connected");
    QTest::mouseClick(dot, Qt::LeftButton);
    EXPECT_EQ(row.failurePopover(), nullptr);

    const QString message = QStringLiteral("connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
                                           "\tIs the server running on that host and accepting TCP/IP connections?");
    // The same row and dot are kept, so the new state has to reach the existing widgets.
    row.setState(State::failed(message));
    EXPECT_EQ(dot->accessibleName(), "Connection failed — click for details");
    QTest::mouseClick(dot, Qt::LeftButton);
    FailurePopover *popover = row.failurePopover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    auto *text = popover->findChild<QLabel *>(QStringLiteral("failureMessage"));
    EXPECT_EQ(text->text(), message);
    // A server's message may contain < or &; as plain text it is shown literally instead of being
    // read as markup.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_LE(text->width(), FailurePopover::maximumTextWidth);
    EXPECT_GT(text->width(), FailurePopover::maximumTextWidth * 4 / 5); // wraps only lines longer than that
    EXPECT_TRUE(text->wordWrap());
    saveScreenshot(&row, QStringLiteral("connection-row-failed"));
    saveScreenshot(popover, QStringLiteral("connection-row-failure-popover"));

    // Once the connection moves on, the failure can no longer be explained.
    const QPointer<FailurePopover> open = popover;
    // The QPointer turns null if the popover is deleted, so closing it by hiding or by deleting
    // both pass.
    row.setState(State::connecting());
    EXPECT_TRUE(open.isNull() || !open->isVisible());
    QTest::mouseClick(dot, Qt::LeftButton);
    EXPECT_EQ(row.failurePopover(), nullptr);
}

TEST(ConnectionRowView, LongTitleStaysOnOneLineAndIsCut)
{
    ConnectionRowView row(record(QStringLiteral("a very long connection name ").repeated(6)), State::disconnected(),
                          AppFonts::defaultFonts());
    // The title is 28 characters six times over, 168 in all and below the 199 kept at the end of
    // this test, so here the width does the cutting.
    row.resize(200, row.sizeHint().height());
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    auto *title = row.findChild<RowTitleLabel *>();
    EXPECT_LE(row.sizeHint().height(), title->fontMetrics().height() + 14);
    EXPECT_LE(title->geometry().right(), row.width());

    // A name of a megabyte is laid out as its first characters.
    const QString megabyte = QStringLiteral("n").repeated(1 << 20);
    // Of 1,048,576 characters the label keeps 199 plus an ellipsis, so the work of laying out a
    // title has a bound whatever the stored name.
    row.setConfig(record(megabyte));
    EXPECT_EQ(title->text(), QStringLiteral("n").repeated(199) + QChar(0x2026));
}

} // namespace
} // namespace pelidor::test
