/*
 * Paints the picker by hand, without the style's own button: a rounded fill, the name cut at its
 * right end where it does not fit, and the chevron in a fixed square. The size hints and
 * paintEvent() share the same paddings and chevron measures, so changing a constant moves both
 * together. The name is kept twice, as given for callers and in its display form for measuring and
 * painting.
 */
#include "app/sidebar/DatabasePickerButton.h"

#include "app/base/SystemSymbol.h"
#include "app/kit/TextTone.h"
#include "core/util/NameForDisplay.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>

namespace pelidor {

namespace {

constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 4;
constexpr int chevronWidth = 12;  // the glyph's square: its strokes take the middle third
constexpr int chevronSpacing = 4; // between the name and the chevron

} // namespace

DatabasePickerButton::DatabasePickerButton(const AppFonts &fonts, QWidget *parent) : QToolButton(parent), m_fonts(fonts)
{
    setObjectName(QStringLiteral("databasePicker"));
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(fonts.ui);
}

void DatabasePickerButton::setDatabaseName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_shownName = nameForDisplay(name);
    // sizeHint() depends on the name's width, so the layout has to be told as well; update() alone
    // would only repaint.
    updateGeometry();
    update();
}

QSize DatabasePickerButton::sizeHint() const
{
    const QFontMetrics metrics(m_fonts.ui);
    return {2 * horizontalPadding + metrics.horizontalAdvance(m_shownName) + chevronSpacing + chevronWidth,
            2 * verticalPadding + metrics.height()};
}

// The name is left out, so a long one cannot keep the column wide: the least width is 2 * 8 + 4 +
// 12 = 32 pixels, and paintEvent() elides the rest.
QSize DatabasePickerButton::minimumSizeHint() const
{
    const QFontMetrics metrics(m_fonts.ui);
    return {2 * horizontalPadding + chevronSpacing + chevronWidth, 2 * verticalPadding + metrics.height()};
}

void DatabasePickerButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill is the text colour at a low opacity, so it follows the palette, and it grows
    // stronger while the button is down.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(isDown() ? 0.14f : 0.06f);
    QPainterPath band;
    band.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(band, fill);

    const QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QRect text = content.adjusted(0, 0, -(chevronSpacing + chevronWidth), 0);
    painter.setFont(m_fonts.ui);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(m_fonts.ui).elidedText(m_shownName, Qt::ElideRight, text.width()));

    // QRect::right() is the last pixel inside, hence the + 1: with content from 8 to 107 the
    // chevron starts at 96 and ends at 107. In height, center() rounds down, so for 16 rows from 4
    // to 19 it gives 11, and the square covers 6 to 17, two pixels from either edge.
    const QRect chevron(content.right() - chevronWidth + 1, content.center().y() - chevronWidth / 2 + 1, chevronWidth,
                        chevronWidth);
    systemSymbol("chevron.up.chevron.down", kit::toneColor(palette(), kit::Tone::Secondary)).paint(&painter, chevron);

    // The base class's painting is not called, so the focus frame has to be drawn here.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace pelidor
