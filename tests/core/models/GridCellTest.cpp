#include "core/models/GridCell.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>
#include <QTextBoundaryFinder>

using namespace pelidor;

namespace {

// The plain way: segment the whole text.
std::optional<QString> truncatedBySegmentingEverything(const QString &text, int cap)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int clusters = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++clusters;
        if (clusters == cap)
            cut = finder.position();
        if (clusters > cap)
            return text.left(cut);
    }
    return std::nullopt;
}

} // namespace

// Segmenting only a prefix must find exactly the cut the whole text gives, also where a
// cluster runs past the prefix or its decision depends on text far behind (flags, ZWJ runs).
TEST(TruncatedToGraphemesTest, CutsWhereSegmentingTheWholeTextWould)
{
    const QString combiningRun = QStringLiteral("o") + QString(60, QChar(0x0301));
    const QStringList pieces = {
        QStringLiteral("a"),
        QStringLiteral("e\u0301"),
        QStringLiteral("\u0301"),
        QStringLiteral("\U0001F418"),
        QStringLiteral("\U0001F1E9"),
        QStringLiteral("\U0001F1EA"),
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
        QStringLiteral("\u200D"),
        QStringLiteral("\r"),
        QStringLiteral("\n"),
        QStringLiteral("\u1100\u1161\u11A8"),
        QStringLiteral("\u0915\u094D\u0937"),
        QStringLiteral("\U0001F44D\U0001F3FD"),
        QString(QChar(0xD83D)),
        QString(QChar(0xDC18)),
        combiningRun,
    };
    QRandomGenerator random(20240611);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int pieceCount = random.bounded(1, 120);
        for (int i = 0; i < pieceCount; ++i)
            text += pieces[random.bounded(int(pieces.size()))];
        const int cap = random.bounded(1, 80);
        ASSERT_EQ(truncatedToGraphemes(text, cap), truncatedBySegmentingEverything(text, cap))
            << "round " << round << ", cap " << cap;
    }

    // One cluster longer than any prefix tried first.
    const QString huge = QStringLiteral("x") + QString(20'000, QChar(0x0301));
    EXPECT_EQ(truncatedToGraphemes(huge, 1), std::nullopt);
    EXPECT_EQ(truncatedToGraphemes(huge + huge, 1), huge);
    EXPECT_EQ(truncatedToGraphemes(huge + huge + QStringLiteral("y"), 2), huge + huge);
}
