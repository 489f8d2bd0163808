#include "app/kit/SymbolLabel.h"

#include "app/base/SystemSymbol.h"
#include "app/kit/LayoutBuilder.h"

#include <QApplication>
#include <QEvent>

namespace pelidor::kit {

SymbolLabel::SymbolLabel(SymbolName symbol, Points size, std::optional<QColor> tint, QWidget *parent)
    : QLabel(parent)
    , m_symbol(symbol)
    , m_tint(std::move(tint))
    , m_side(pixels(size, font()))
{
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    redraw();
}

void SymbolLabel::setSymbol(SymbolName symbol)
{
    setSymbol(symbol, m_tint);
}

void SymbolLabel::setSymbol(SymbolName symbol, std::optional<QColor> tint)
{
    if (symbol == m_symbol && tint == m_tint)
        return;
    m_symbol = symbol;
    m_tint = std::move(tint);
    redraw();
}

void SymbolLabel::setSide(int pixels)
{
    if (pixels == m_side)
        return;
    m_side = pixels;
    redraw();
}

bool SymbolLabel::event(QEvent *event)
{
    // The glyphs take their colours from the application's palette, which is set by the time a
    // window hears of its change and passes it on to its widgets.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        redraw();
    return QLabel::event(event);
}

void SymbolLabel::showEvent(QShowEvent *event)
{
    // Shown on another screen than the one it was made for, it needs the pixels of that one.
    if (const QPixmap shown = pixmap(); shown.devicePixelRatio() != devicePixelRatioF())
        redraw();
    QLabel::showEvent(event);
}

void SymbolLabel::redraw()
{
    setProperty("symbol", QString(m_symbol.name()));
    const QIcon icon = m_tint ? systemSymbol(m_symbol, *m_tint) : systemSymbol(m_symbol);
    setPixmap(icon.pixmap(QSize(m_side, m_side), devicePixelRatioF()));
}

SymbolLabel *symbolLabel(SymbolName symbol, Points size, QWidget *parent)
{
    return new SymbolLabel(symbol, size, std::nullopt, parent);
}

SymbolLabel *symbolLabel(SymbolName symbol, Points size, const QColor &tint, QWidget *parent)
{
    return new SymbolLabel(symbol, size, tint, parent);
}

QWidget *withSymbol(SymbolName symbol, QLabel *label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    // A label in a colour of its own (a failure in red) gets its symbol in that colour; one in the
    // plain text colour keeps following the palette.
    const QColor text = label->palette().color(label->foregroundRole());
    std::optional<QColor> tint;
    if (text != QApplication::palette(label).color(QPalette::WindowText))
        tint = text;
    auto *icon = new SymbolLabel(symbol, 0, tint, row);
    icon->setSide(label->fontMetrics().height());
    Row{align(Qt::AlignTop, icon), grow(label)}.spacing(Space::pt6).attachTo(row);
    return row;
}

} // namespace pelidor::kit
