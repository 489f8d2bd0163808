#include "app/sidebar/RowTitleLabel.h"

#include <QPainter>

namespace pelidor {

RowTitleLabel::RowTitleLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize RowTitleLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void RowTitleLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    // Line breaks in a name would make a second line: the title stays one.
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(line, Qt::ElideRight, area.width()));
}

} // namespace pelidor
