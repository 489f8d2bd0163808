#include "app/base/ObjectKindSymbol.h"
#include "app/base/SystemSymbol.h"
#include "app/preferences/DetectionSymbol.h"
#include "app/sqleditor/SQLCompletionItem.h"
#include "app/structureview/StructureRowRules.h"
#include "app/tabs/TabStripModel.h"
#include "core/models/DatabaseObjectKind.h"
#include "support/app/ScopedAppPalette.h"
#include "support/app/Screenshot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <cstdlib>

using namespace pelidor;

namespace {

QString nameOf(const SymbolGlyph &glyph)
{
    return QString::fromLatin1(glyph.name.data(), qsizetype(glyph.name.size()));
}

// The pixels of the icon at `side` logical pixels drawn in `mode`, without the transparent ones.
QList<QColor> inkOf(const QIcon &icon, int side, QIcon::Mode mode = QIcon::Normal)
{
    const QImage image = icon.pixmap(QSize(side, side), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    QList<QColor> ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > 0)
                ink.append(pixel);
    return ink;
}

// A palette of one kind with distinct normal, disabled and selected text colours.
QPalette makePalette(const QColor &window, const QColor &text, const QColor &disabledText)
{
    QPalette palette(window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Highlight, QColor(0x0a, 0x64, 0xd2));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, window);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    return palette;
}

QPalette lightPalette()
{
    return makePalette(QColor(0xf6, 0xf5, 0xf4), QColor(0x1e, 0x1e, 0x1e), QColor(0xa0, 0xa0, 0xa0));
}

QPalette darkPalette()
{
    return makePalette(QColor(0x2b, 0x2b, 0x2b), QColor(0xee, 0xee, 0xee), QColor(0x70, 0x70, 0x70));
}

} // namespace

// Every name of the table is bundled: its glyph is in the resources and draws something at the
// smallest size the views use. The icon set's licence travels with it.
TEST(SystemSymbolTest, EveryNameDrawsABundledGlyph)
{
    for (const SymbolGlyph &glyph : symbolGlyphs) {
        const QString name = nameOf(glyph);
        const std::optional<SymbolName> symbol = SymbolName::find(name);
        ASSERT_TRUE(symbol) << name.toStdString();
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/symbols/") + symbol->file() + QStringLiteral(".svg")))
            << name.toStdString();
        EXPECT_FALSE(systemSymbol(name).isNull()) << name.toStdString();
        EXPECT_GT(inkOf(systemSymbol(name), 10).size(), 6) << name.toStdString();
    }
    QFile license(QStringLiteral(":/symbols/LICENSE"));
    ASSERT_TRUE(license.open(QIODevice::ReadOnly));
    EXPECT_TRUE(license.readAll().contains("Permission is hereby granted, free of charge"));
}

// A name that is not in the table gives no icon (and a warning), never another symbol's glyph.
TEST(SystemSymbolTest, AnUnknownNameHasNoGlyph)
{
    EXPECT_FALSE(SymbolName::find(u"lokc"));
    EXPECT_FALSE(SymbolName::find(u""));
    EXPECT_TRUE(systemSymbol(u"lokc").isNull());
}

// The names that views take from data, which the compiler cannot check, all have glyphs.
TEST(SystemSymbolTest, NamesHandedOutByModelsAreKnown)
{
    QStringList names;
    for (const DatabaseObjectKind kind : allDatabaseObjectKinds)
        names << objectKindSymbol(kind);
    using CandidateKind = SQLCompletionEngine::Candidate::Kind;
    for (const CandidateKind kind : {CandidateKind::Keyword, CandidateKind::Table, CandidateKind::View,
                                     CandidateKind::Function, CandidateKind::Sequence})
        names << SQLCompletionItem::symbolNameOf(kind);
    for (const WorkspaceTab::Kind &kind : {WorkspaceTab::Kind::sql(), WorkspaceTab::Kind::newTable(QStringLiteral("s")),
                                           WorkspaceTab::Kind::table({QStringLiteral("s"), QStringLiteral("t")})})
        names << QString(TabStripModel::kindSymbol(kind).name());
    using Detection = ToolsPaneModel::Symbol;
    for (const Detection symbol : {Detection::Checkmark, Detection::Warning, Detection::Hourglass})
        names << detectionSymbolName(symbol);
    names << QString(StructureRowRules::dropSymbol(true).name())
          << QString(StructureRowRules::dropSymbol(false).name());
    for (const QString &name : names)
        EXPECT_TRUE(SymbolName::find(name)) << "'" << name.toStdString() << "'";
}

// Each name has a glyph of its own, so no two commands, places or states look alike.
TEST(SystemSymbolTest, DistinctNamesHaveDistinctGlyphs)
{
    QHash<std::string_view, std::string_view> nameOfFile;
    QSet<std::string_view> names;
    for (const SymbolGlyph &glyph : symbolGlyphs) {
        EXPECT_FALSE(names.contains(glyph.name)) << "listed twice: " << glyph.name;
        names.insert(glyph.name);
        const auto taken = nameOfFile.constFind(glyph.file);
        EXPECT_TRUE(taken == nameOfFile.cend())
            << glyph.name << " and " << (taken == nameOfFile.cend() ? "" : *taken) << " share " << glyph.file;
        nameOfFile.insert(glyph.file, glyph.name);
    }
}

// The glyph takes the palette's text colour, its disabled colour when disabled and the selection's
// text colour when selected, in light and dark palettes; a tinted icon takes its colour, except
// when disabled. Every drawn pixel has the colour (antialiasing changes only its opacity).
TEST(SystemSymbolTest, DrawsInThePalettesColours)
{
    const QColor red(0xe5, 0x48, 0x4d);
    struct Case {
        const char *what;
        QPalette palette;
        std::optional<QColor> tint;
        QIcon::Mode mode;
        QColor expected;
    };
    const std::vector<Case> cases{
        {"light", lightPalette(), std::nullopt, QIcon::Normal, QColor(0x1e, 0x1e, 0x1e)},
        {"light, disabled", lightPalette(), std::nullopt, QIcon::Disabled, QColor(0xa0, 0xa0, 0xa0)},
        {"light, selected", lightPalette(), std::nullopt, QIcon::Selected, Qt::white},
        {"dark", darkPalette(), std::nullopt, QIcon::Normal, QColor(0xee, 0xee, 0xee)},
        {"dark, disabled", darkPalette(), std::nullopt, QIcon::Disabled, QColor(0x70, 0x70, 0x70)},
        {"tinted", lightPalette(), red, QIcon::Normal, red},
        {"tinted, active", darkPalette(), red, QIcon::Active, red},
        {"tinted, disabled", darkPalette(), red, QIcon::Disabled, QColor(0x70, 0x70, 0x70)},
    };
    for (const Case &c : cases) {
        const test::ScopedAppPalette palette(c.palette);
        const QIcon icon = c.tint ? systemSymbol("lock", *c.tint) : systemSymbol("lock");
        const QList<QColor> ink = inkOf(icon, 16, c.mode);
        ASSERT_GT(ink.size(), 20) << c.what;
        // Faint edge pixels lose colour precision when their opacity is taken out again.
        const auto off = [&](const QColor &pixel) {
            return pixel.alpha() >= 128
                   && std::max({std::abs(pixel.red() - c.expected.red()), std::abs(pixel.green() - c.expected.green()),
                                std::abs(pixel.blue() - c.expected.blue())})
                          > 2;
        };
        EXPECT_EQ(std::count_if(ink.cbegin(), ink.cend(), off), 0) << c.what;
        EXPECT_TRUE(std::any_of(ink.cbegin(), ink.cend(), [](const QColor &pixel) { return pixel.alpha() == 255; }))
            << c.what;
    }
}

// The icon is drawn at the size asked, sharp at twice the pixels on a high-density screen.
TEST(SystemSymbolTest, DrawsAtTheSizeAsked)
{
    const QIcon icon = systemSymbol("tablecells");
    for (const int side : {10, 16, 48}) {
        const QPixmap pixmap = icon.pixmap(QSize(side, side), 1.0);
        EXPECT_EQ(pixmap.size(), QSize(side, side));
        const QPixmap dense = icon.pixmap(QSize(side, side), 2.0);
        EXPECT_EQ(dense.size(), QSize(side, side) * 2);
        EXPECT_EQ(dense.devicePixelRatio(), 2.0);
    }
}

// A sheet of every symbol for looking at: per palette, the name, then the glyph at 12, 16 and
// 24 pixels, disabled at 16 pixels, and selected at 16 pixels on the selection's colour.
TEST(SystemSymbolTest, Screenshot)
{
    constexpr int rowHeight = 30;
    constexpr int nameWidth = 250;
    constexpr int cellWidth = 40;
    constexpr int panelWidth = nameWidth + 5 * cellWidth + 20;
    const int rows = int(symbolGlyphs.size());
    QImage sheet(2 * panelWidth, rows * rowHeight + 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    int left = 0;
    for (const QPalette &colours : {lightPalette(), darkPalette()}) {
        const test::ScopedAppPalette palette(colours);
        painter.fillRect(QRect(left, 0, panelWidth, sheet.height()), colours.color(QPalette::Window));
        for (int row = 0; row < rows; ++row) {
            const QString name = nameOf(symbolGlyphs[std::size_t(row)]);
            const QIcon icon = systemSymbol(name);
            const int top = 5 + row * rowHeight;
            painter.setPen(colours.color(QPalette::WindowText));
            painter.drawText(QRect(left + 10, top, nameWidth, rowHeight), Qt::AlignVCenter, name);
            int x = left + 10 + nameWidth;
            for (const int side : {12, 16, 24}) {
                icon.paint(&painter, QRect(x, top + (rowHeight - side) / 2, side, side));
                x += cellWidth;
            }
            icon.paint(&painter, QRect(x, top + 7, 16, 16), Qt::AlignCenter, QIcon::Disabled);
            x += cellWidth;
            painter.fillRect(QRect(x - 4, top + 3, 24, 24), colours.color(QPalette::Highlight));
            icon.paint(&painter, QRect(x, top + 7, 16, 16), Qt::AlignCenter, QIcon::Selected);
        }
        left += panelWidth;
    }
    painter.end();
    const QString file = test::screenshotFile(QStringLiteral("symbols"));
    ASSERT_FALSE(file.isEmpty()) << "the screenshots folder";
    EXPECT_TRUE(sheet.save(file));
}
