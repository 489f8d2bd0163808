// The kit's small widgets: the divider, the text tones, the colour dot, the busy indicator, the
// badge and the segmented picker, drawn in the palette they live in.

#include "KitTestPalettes.h"

#include "app/kit/Badge.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ColorDot.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SegmentedPicker.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelidor::kit;
using namespace pelidor::test;

namespace {

// The colour `over` at its own opacity on `under`.
QColor kitBlend(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

bool kitNear(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string kitName(const QColor &color)
{
    return color.name(QColor::HexArgb).toStdString();
}

// The colours of the opaque pixels of a label's picture.
QSet<QRgb> inkOfLabel(const QLabel *label)
{
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() == 255)
                ink.insert(pixel.rgb());
    return ink;
}

QColor textColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::Active, QPalette::WindowText);
}

} // namespace

// A divider is one pixel across and as long as its place, drawn in the faint separator colour of
// its palette.
TEST(KitWidgetsTest, DividerIsAHairlineInThePalettesSeparatorColour)
{
    for (const QPalette &palette : {kitLightPalette(), kitDarkPalette()}) {
        QWidget host;
        host.setPalette(palette);
        Divider *across = divider(Qt::Horizontal, &host);
        Divider *upright = divider(Qt::Vertical, &host);
        across->setGeometry(0, 0, 40, 1);
        upright->setGeometry(0, 0, 1, 40);
        EXPECT_EQ(across->sizeHint().height(), 1);
        EXPECT_EQ(across->maximumHeight(), 1);
        EXPECT_EQ(upright->maximumWidth(), 1);
        EXPECT_EQ(across->frameShape(), QFrame::HLine);
        EXPECT_EQ(upright->frameShape(), QFrame::VLine);
        const QColor expected = kitBlend(Divider::color(palette), palette.color(QPalette::Window));
        EXPECT_FALSE(kitNear(expected, palette.color(QPalette::Window), 10)) << "visible on its window";
        for (Divider *line : {across, upright}) {
            const QImage image = line->grab().toImage();
            const QColor drawn = image.pixelColor(image.width() / 2, image.height() / 2);
            EXPECT_TRUE(kitNear(drawn, expected)) << kitName(drawn) << " for " << kitName(expected);
        }
    }
}

// Secondary text is the palette's placeholder colour, tertiary its disabled text, in labels
// that show their text as it is; the tone follows the palette the label inherits when that
// changes, when the label moves and when the application's palette changes.
TEST(KitWidgetsTest, TextTonesFollowThePaletteTheyLiveIn)
{
    const QPalette light = kitLightPalette();
    const QPalette dark = kitDarkPalette();
    QWidget lightHost;
    lightHost.setPalette(light);
    QWidget darkHost;
    darkHost.setPalette(dark);
    QLabel *secondary = secondaryLabel(QStringLiteral("<b>12 rows</b>"), &lightHost);
    QLabel *tertiary = tertiaryLabel(QStringLiteral("public"), kitPixelFont(11), &lightHost);
    EXPECT_EQ(secondary->textFormat(), Qt::PlainText);
    EXPECT_EQ(tertiary->textFormat(), Qt::PlainText);
    EXPECT_EQ(tertiary->font().pixelSize(), 11);
    EXPECT_EQ(textColor(secondary), light.color(QPalette::PlaceholderText));
    EXPECT_EQ(textColor(tertiary), light.color(QPalette::Disabled, QPalette::WindowText));
    EXPECT_EQ(toneColor(light, Tone::Secondary), light.color(QPalette::PlaceholderText));

    lightHost.setPalette(dark);
    EXPECT_EQ(textColor(secondary), dark.color(QPalette::PlaceholderText));
    EXPECT_EQ(textColor(tertiary), dark.color(QPalette::Disabled, QPalette::WindowText));
    // A disabled label keeps the palette's disabled colour.
    EXPECT_EQ(secondary->palette().color(QPalette::Disabled, QPalette::WindowText),
              dark.color(QPalette::Disabled, QPalette::WindowText));

    lightHost.setPalette(light);
    secondary->setParent(&darkHost);
    EXPECT_EQ(textColor(secondary), dark.color(QPalette::PlaceholderText));

    setTone(secondary, Tone::Tertiary);
    EXPECT_EQ(textColor(secondary), dark.color(QPalette::Disabled, QPalette::WindowText));
    // A colour of its own replaces the tone, also when the palette changes.
    const QColor red(0xe5, 0x48, 0x4d);
    setTextColor(secondary, red);
    darkHost.setPalette(light);
    EXPECT_EQ(textColor(secondary), red);
    darkHost.setPalette(dark);
    setTone(secondary, Tone::Primary);
    EXPECT_EQ(textColor(secondary), dark.color(QPalette::WindowText));
    darkHost.setPalette(light);
    EXPECT_EQ(textColor(secondary), light.color(QPalette::WindowText)) << "primary inherits again";

    // A label of its own follows the application's palette.
    QLabel *alone = secondaryLabel(QStringLiteral("no file selected"));
    const std::unique_ptr<QLabel> owner(alone);
    {
        const ScopedAppPalette scoped(dark);
        EXPECT_TRUE(waitUntil([&] { return textColor(alone) == dark.color(QPalette::PlaceholderText); },
                              std::chrono::seconds(5)));
    }
    EXPECT_TRUE(waitUntil([&] { return textColor(alone) == QApplication::palette().color(QPalette::PlaceholderText); },
                          std::chrono::seconds(5)));
}

// A dot paints its colour at its diameter (in points of the scale), a ring in the text colour
// when it marks the chosen swatch, and is a button only while clickable.
TEST(KitWidgetsTest, ColorDotPaintsItsColour)
{
    const QPalette light = kitLightPalette();
    QWidget host;
    host.setPalette(light);
    host.setFont(kitPixelFont(13));
    const QColor red(0xe5, 0x48, 0x4d);
    const QColor green(0x30, 0xa4, 0x6c);
    ColorDot *dot = colorDot(red, 16, &host);
    EXPECT_EQ(dot->diameter(), 16);
    EXPECT_EQ(dot->sizeHint(), QSize(16, 16));
    dot->resize(dot->sizeHint());
    const auto pixelAt = [&](int x, int y) { return dot->grab().toImage().pixelColor(x, y); };
    EXPECT_TRUE(kitNear(pixelAt(8, 8), red)) << kitName(pixelAt(8, 8));
    EXPECT_TRUE(kitNear(pixelAt(1, 8), red)) << kitName(pixelAt(1, 8));
    dot->setColor(green);
    EXPECT_TRUE(kitNear(pixelAt(8, 8), green));
    dot->setRinged(true);
    EXPECT_TRUE(kitNear(pixelAt(1, 8), light.color(QPalette::WindowText), 40)) << kitName(pixelAt(1, 8));
    EXPECT_TRUE(kitNear(pixelAt(8, 8), green)) << "the ring leaves the middle";

    // Padding makes room around the dot to hit it; the dot stays in the middle.
    ColorDot *status = colorDot(green, 7, &host);
    status->setPadding(3);
    EXPECT_EQ(status->sizeHint(), QSize(13, 13));
    status->resize(status->sizeHint());
    const QImage padded = status->grab().toImage();
    EXPECT_TRUE(kitNear(padded.pixelColor(6, 6), green));
    EXPECT_FALSE(kitNear(padded.pixelColor(1, 1), green));

    host.show();
    QSignalSpy clicks(status, &QAbstractButton::clicked);
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(clicks.count(), 0);
    status->setClickable(true);
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(clicks.count(), 1);
}

// The busy indicator turns only while it shows, and screen readers meet it as a progress bar.
TEST(KitWidgetsTest, BusyIndicatorStopsWhenHidden)
{
    QWidget window;
    window.setFont(kitPixelFont(13));
    BusyIndicator *busy = busyIndicator(BusySize::Small, &window);
    EXPECT_EQ(busy->sizeHint(), QSize(16, 16));
    EXPECT_EQ(busyIndicator(BusySize::Regular, &window)->sizeHint(), QSize(32, 32));
    EXPECT_FALSE(busy->isSpinning()) << "not shown yet";

    window.show();
    EXPECT_TRUE(busy->isSpinning());
    const int phase = busy->phase();
    EXPECT_TRUE(waitUntil([&] { return busy->phase() != phase; }));

    busy->hide();
    EXPECT_FALSE(busy->isSpinning());
    busy->show();
    EXPECT_TRUE(busy->isSpinning());
    window.hide();
    EXPECT_FALSE(busy->isSpinning()) << "hidden with its window";
    window.show();
    EXPECT_TRUE(busy->isSpinning());

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(busy);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    busy->setAccessibleName(QStringLiteral("Loading objects"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Loading objects"));

    // The view of an area whose content loads: the indicator, named by the text under it.
    QWidget *loading = busyView(QStringLiteral("Loading <b>structure</b>…"), &window);
    loading->show();
    auto *turning = loading->findChild<BusyIndicator *>();
    auto *text = loading->findChild<QLabel *>();
    ASSERT_TRUE(turning && text);
    EXPECT_TRUE(turning->isSpinning());
    EXPECT_EQ(turning->sizeHint(), QSize(32, 32));
    EXPECT_EQ(turning->accessibleName(), text->text());
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
}

// A badge shows its text as it is, in its colour, on a capsule of that colour at low opacity;
// its padding follows the font it is given.
TEST(KitWidgetsTest, BadgeIsTextOnAPillOfItsColour)
{
    const QPalette light = kitLightPalette();
    const QColor orange(0xf7, 0x8b, 0x15);
    QWidget host;
    host.setPalette(light);
    Badge *tag = badge(QStringLiteral("<i>STAGING</i>"), orange, &host);
    EXPECT_EQ(tag->textFormat(), Qt::PlainText);
    EXPECT_EQ(textColor(tag), orange);
    const QMargins small = tag->contentsMargins();
    EXPECT_GT(small.left(), 0);
    tag->setFont(kitPixelFont(20));
    EXPECT_GT(tag->contentsMargins().left(), small.left());

    tag->resize(tag->sizeHint());
    const QImage image = tag->grab().toImage();
    const QColor expected = kitBlend(Badge::fill(orange), light.color(QPalette::Window));
    // Inside the capsule's round end, before the text.
    const QColor drawn = image.pixelColor(2, image.height() / 2);
    EXPECT_TRUE(kitNear(drawn, expected)) << kitName(drawn) << " for " << kitName(expected);
    EXPECT_FALSE(kitNear(image.pixelColor(0, 0), expected)) << "the corners stay outside";
}

// A segmented picker is one exclusive choice: each segment carries its id and is named with the
// picker's label; natural segments keep to their titles in a wide row, filling ones share it
// edge to edge.
TEST(KitWidgetsTest, SegmentedPickerIsOneExclusiveChoice)
{
    const QList<std::pair<QString, int>> choices{{QStringLiteral("CSV"), 4}, {QStringLiteral("SQL INSERT"), 9}};
    for (const SegmentWidth width : {SegmentWidth::Natural, SegmentWidth::Fill}) {
        QWidget host;
        const SegmentedPicker picker = segmentedPicker(QStringLiteral("Format"), choices, width);
        Column{picker.row, st}.attachTo(&host);
        host.resize(600, 100);
        host.show();

        EXPECT_EQ(picker.row->accessibleName(), QStringLiteral("Format"));
        ASSERT_EQ(picker.group->buttons().size(), 2);
        QAbstractButton *csv = picker.segment(4);
        QAbstractButton *insert = picker.segment(9);
        ASSERT_TRUE(csv && insert);
        EXPECT_EQ(insert->text(), QStringLiteral("SQL INSERT"));
        EXPECT_EQ(insert->accessibleName(), QStringLiteral("Format: SQL INSERT"));

        QSignalSpy toggled(picker.group, &QButtonGroup::idToggled);
        csv->click();
        insert->click();
        EXPECT_EQ(picker.group->checkedId(), 9);
        EXPECT_FALSE(csv->isChecked());
        EXPECT_EQ(toggled.count(), 3) << "on, off, on";

        EXPECT_EQ(insert->geometry().left(), csv->geometry().right() + 1) << "no gap between segments";
        if (width == SegmentWidth::Natural) {
            EXPECT_EQ(picker.row->width(), picker.row->sizeHint().width());
            EXPECT_EQ(csv->width(), csv->sizeHint().width());
        } else {
            EXPECT_EQ(picker.row->width(), 600);
            EXPECT_NEAR(csv->width(), insert->width(), 1) << "filling segments share the row";
        }
    }
}

// A symbol on its own is drawn at its size in points, sharp, in its tint or else in the
// application's text colour, again when that palette changes.
TEST(KitWidgetsTest, SymbolLabelDrawsItsSymbolInThePalette)
{
    const QPalette light = kitLightPalette();
    const QPalette dark = kitDarkPalette();
    const ScopedAppPalette scoped(light);
    QWidget host;
    host.setFont(kitPixelFont(13));
    const QColor red(0xe5, 0x48, 0x4d);
    SymbolLabel *lock = symbolLabel("lock", 12, &host);
    SymbolLabel *warning = symbolLabel("exclamationmark.triangle.fill", 16, red, &host);
    EXPECT_EQ(lock->side(), 12);
    EXPECT_EQ(lock->pixmap().deviceIndependentSize().toSize(), QSize(12, 12));
    EXPECT_EQ(lock->property("symbol").toString(), QStringLiteral("lock"));
    EXPECT_EQ(inkOfLabel(lock), QSet<QRgb>{light.color(QPalette::WindowText).rgb()});
    EXPECT_EQ(inkOfLabel(warning), QSet<QRgb>{red.rgb()});

    QApplication::setPalette(dark);
    EXPECT_TRUE(waitUntil([&] { return inkOfLabel(lock) == QSet<QRgb>{dark.color(QPalette::WindowText).rgb()}; },
                          std::chrono::seconds(5)));
    EXPECT_EQ(inkOfLabel(warning), QSet<QRgb>{red.rgb()});

    lock->setSymbol("clock");
    EXPECT_EQ(lock->property("symbol").toString(), QStringLiteral("clock"));

    // Before a text, as high as its line.
    auto *text = new QLabel(QStringLiteral("Export finished"));
    text->setFont(kitPixelFont(20));
    QWidget *row = withSymbol("checkmark.circle", text, &host);
    EXPECT_EQ(text->parentWidget(), row);
    auto *symbol = row->findChild<SymbolLabel *>();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->side(), text->fontMetrics().height());
}
