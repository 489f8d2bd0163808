#pragma once

#include "app/base/SymbolName.h"
#include "app/kit/Space.h"

#include <QColor>
#include <QLabel>

#include <optional>

namespace pelidor::kit {

// A symbol standing alone, not a button: a lock before a read-only note, a warning sign beside a
// failure, a tab's kind. Drawn at `size` points (for its font when made) in the palette's text
// colour or in a tint of its own, sharp on dense screens, and drawn again when the application's
// palette changes. The symbol's name stays on the label as the property "symbol".
class SymbolLabel : public QLabel
{
    Q_OBJECT
public:
    SymbolLabel(SymbolName symbol, Points size, std::optional<QColor> tint = std::nullopt, QWidget *parent = nullptr);

    SymbolName symbol() const { return m_symbol; }
    void setSymbol(SymbolName symbol);
    void setSymbol(SymbolName symbol, std::optional<QColor> tint);
    // The symbol's square, in pixels.
    int side() const { return m_side; }
    void setSide(int pixels);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    SymbolName m_symbol;
    std::optional<QColor> m_tint;
    int m_side;
};

SymbolLabel *symbolLabel(SymbolName symbol, Points size, QWidget *parent = nullptr);
SymbolLabel *symbolLabel(SymbolName symbol, Points size, const QColor &tint, QWidget *parent = nullptr);

// The symbol, as high as the label's text and in the label's text colour, before the label (which
// it takes), the two in a row: a notice, a stage's outcome.
QWidget *withSymbol(SymbolName symbol, QLabel *label, QWidget *parent = nullptr);

} // namespace pelidor::kit
