#pragma once

#include "app/base/SymbolName.h"

#include <QAbstractButton>

namespace pelidor {

// One line of the sidebar's mode switcher: a symbol and a title, full width and at least 32
// pixels high. The current mode is drawn in the accent colour on an accent band at 16 %.
class BrowserModeButton : public QAbstractButton
{
    Q_OBJECT
public:
    BrowserModeButton(SymbolName symbol, const QString &title, const QFont &font, QWidget *parent = nullptr);

    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);
    // The colours it is drawn with now.
    QColor foreground() const;
    QColor bandFill() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolName m_symbol;
    bool m_current = false;
};

} // namespace pelidor
