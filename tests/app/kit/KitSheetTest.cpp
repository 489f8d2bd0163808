// A sheet of the kit's pieces in a light and a dark palette, for looking at:
// <build dir>/screenshots/kit.png.

#include "KitTestPalettes.h"

#include "app/base/AppFonts.h"
#include "app/base/TextStyles.h"
#include "app/kit/Badge.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ColorDot.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/RowHeight.h"
#include "app/kit/SearchField.h"
#include "app/kit/SegmentedPicker.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "support/app/Screenshot.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::kit;
using namespace pelidor::test;

namespace {

// A block in the selection colour, `width` × `height` pixels: a length of the scale, a row height.
QWidget *sheetBlock(int width, int height)
{
    // Made without a parent; the layout that receives it gives it one when it is attached to a
    // widget.
    auto *block = new QWidget;
    block->setFixedSize(width, height);
    // A plain child widget does not paint its background by default, so without this the block
    // would be invisible. The role below then picks the palette's highlight colour, which follows
    // the light or dark palette.
    block->setAutoFillBackground(true);
    block->setBackgroundRole(QPalette::Highlight);
    return block;
}

QLabel *sheetHeading(const QString &text)
{
    auto *label = new QLabel(text);
    // Keeps a label from guessing at rich text, so a heading containing markup is shown as
    // written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::defaultFonts().uiSemibold);
    return label;
}

// Every piece of the kit once, in the application's palette as it is.
std::unique_ptr<QWidget> kitSheet(const QString &title)
{
    // The palette has to be in place before this runs: pieces may read their colours while they
    // are being built, not just when they are painted.
    const AppFonts &fonts = AppFonts::defaultFonts();
    auto sheet = std::make_unique<QWidget>();
    sheet->setFont(fonts.ui);
    sheet->setAutoFillBackground(true);

    // A widget of its own, so that the finished row can go into the sheet's column as one item.
    auto *scale = new QWidget;
    auto *scaleRow = Row{}.spacing(Space::pt12).attachTo(scale);
    // Puts a block as wide as the step above the step's number. The width is worked out with the
    // interface font, so it need not equal the number printed beneath it.
    for (const Space step : spaceSteps)
        scaleRow->addLayout(
            Column{sheetBlock(pixels(step, fonts.ui), 12), tertiaryLabel(QString::number(int(step)), fonts.secondary)}
                .spacing(Space::pt2)
                .build(fonts.ui));
    // Takes up the spare width, so the columns stay together at the left.
    scaleRow->addStretch();

    // The same rowHeight() result sets the block's height and its caption, so the two cannot
    // disagree: a height of 24 gives a block 60 by 24 marked "24 px".
    const auto rowBlock = [&](RowKind kind, const QString &name) -> FormRow {
        return {name, Row{sheetBlock(60, rowHeight(kind, fonts.ui)),
                          secondaryLabel(QStringLiteral("%1 px").arg(rowHeight(kind, fonts.ui))), st}};
    };

    const auto swatch = [](const char *hex, bool chosen) {
        ColorDot *dot = colorDot(QColor(QString::fromLatin1(hex)), 16);
        dot->setRinged(chosen);
        dot->setClickable(true);
        return dot;
    };
    const auto statusDot = [](const QColor &color) {
        ColorDot *dot = colorDot(color, 7);
        dot->setPadding(3);
        return dot;
    };

    // Shows both ways a picker can take its width: the first keeps its natural size, while the
    // second fills what is left because it is both built with Fill and wrapped in grow(). A
    // different segment is checked in each, so the checked look appears at the start and at the
    // end of a picker.
    const auto segmentedRow = [] {
        const SegmentedPicker natural = segmentedPicker(QStringLiteral("Format"), {{QStringLiteral("CSV"), 0},
                                                                                   {QStringLiteral("JSON"), 1},
                                                                                   {QStringLiteral("SQL INSERT"), 2}});
        natural.segment(0)->setChecked(true);
        const SegmentedPicker filling = segmentedPicker(QStringLiteral("Mode"),
                                                        {{QStringLiteral("Text"), 0}, {QStringLiteral("Hex"), 1}},
                                                        SegmentWidth::Fill);
        filling.segment(1)->setChecked(true);
        return Row{natural.row, grow(filling.row)}.spacing(Space::pt12);
    };

    auto *host = new QLineEdit(QStringLiteral("db.example.com"));
    auto *port = new QLineEdit(QStringLiteral("5432"));
    // Keeps the port field narrow, while the host field above it has no such limit.
    port->setMaximumWidth(80);
    // Its note showing: more was given than it keeps.
    auto *search = new SearchField(QStringLiteral("Search objects"));
    // Nine characters repeated 200 times make 1800, inserted through the inner line edit at its
    // cursor as typed text would be.
    search->field()->insert(QStringLiteral("customer ").repeated(200));

    // The column is a temporary that lists the pieces from top to bottom; attachTo() at its end
    // installs them in the sheet. The widgets made above are placed here, so a new one needs an
    // entry in this list as well.
    Column{
        sheetHeading(title),
        Row{new QLabel(QStringLiteral("Primary text")), secondaryLabel(QStringLiteral("Secondary text")),
            tertiaryLabel(QStringLiteral("Tertiary text")), secondaryLabel(QStringLiteral("small"), fonts.secondary), st}
            .spacing(Space::pt12),
        divider(),
        Row{symbolButton("plus", QStringLiteral("Add")), symbolButton("arrow.clockwise", QStringLiteral("Reload")),
            symbolButton("square.and.arrow.up", QStringLiteral("Export")),
            symbolButton("doc.text.magnifyingglass", AppCommands::Command::PreviewStagedSQL), divider(Qt::Vertical),
            busyIndicator(BusySize::Small), busyIndicator(BusySize::Regular), st}
            .spacing(Space::pt6),
        Row{swatch("#E5484D", false), swatch("#46A758", true), swatch("#0091FF", false), Space::pt12,
            statusDot(TextStyles::gray()), statusDot(TextStyles::orange()), statusDot(TextStyles::green()),
            statusDot(TextStyles::red()), Space::pt12, badge(QStringLiteral("DEV"), TextStyles::blue()),
            badge(QStringLiteral("STAGING"), TextStyles::orange()), badge(QStringLiteral("PROD"), TextStyles::red()), st}
            .spacing(Space::pt6),
        segmentedRow(),
        Row{symbolLabel("lock", 12), tertiaryLabel(QStringLiteral("Read-only")), Space::pt12,
            withSymbol("exclamationmark.triangle", secondaryLabel(QStringLiteral("A notice behind its symbol"))),
            symbolLabel("exclamationmark.triangle.fill", 16, TextStyles::red()), st},
        divider(),
        Form{{QStringLiteral("Host"), host}, {QStringLiteral("Port"), port}},
        search,
        divider(),
        sheetHeading(QStringLiteral("Spacing scale")),
        scale,
        sheetHeading(QStringLiteral("Row heights")),
        Form{
            rowBlock(RowKind::Sidebar, QStringLiteral("Sidebar")),
            rowBlock(RowKind::ObjectBrowser, QStringLiteral("Object browser")),
            rowBlock(RowKind::Structure, QStringLiteral("Structure")),
            rowBlock(RowKind::List, QStringLiteral("List")),
            rowBlock(RowKind::Grid, QStringLiteral("Grid")),
        }
            .spacing(Space::pt12, Space::pt4),
        st,
    }
        .spacing(Space::pt12)
        .margins(Space::pt20)
        .attachTo(sheet.get());
    // Comes after the layout is attached, because the size hint is worked out from it. The width
    // is fixed, and the height follows the content.
    sheet->resize(460, sheet->sizeHint().height());
    return sheet;
}

} // namespace

// Checks that the picture can be made and written; no pixels are compared, so a change in looks
// does not fail it.
TEST(KitSheetTest, Screenshot)
{
    // Holds finished pictures, which lets each sheet be destroyed at the end of its pass, before
    // the next palette is set.
    QList<QPixmap> panels;
    for (const auto &[name, palette] :
         {std::pair{QStringLiteral("Light"), kitLightPalette()}, std::pair{QStringLiteral("Dark"), kitDarkPalette()}}) {
        // Declared before the sheet, so it is in force while the sheet is built and, as locals are
        // destroyed in reverse order, until after the sheet is gone.
        const ScopedAppPalette scoped(palette);
        const std::unique_ptr<QWidget> sheet = kitSheet(name);
        sheet->show();
        // Lets pending layout and paint events run before the sheet is grabbed.
        QCoreApplication::processEvents();
        panels.append(sheet->grab());
    }
    // Wide enough for both panels and as tall as the taller one: two panels 460 pixels wide make
    // an image of 920.
    QImage image(panels[0].width() + panels[1].width(), std::max(panels[0].height(), panels[1].height()),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and a shorter panel would leave some of them showing
    // below it.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, panels[0]);
    painter.drawPixmap(panels[0].width(), 0, panels[1]);
    // Finishes the drawing before the image is saved.
    painter.end();
    const QString file = screenshotFile(QStringLiteral("kit"));
    // Without a file name there is nowhere to write, so the test stops before saving.
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(image.save(file));
}
