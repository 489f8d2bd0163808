/*
 * Builds a label whose text passes through shownText and is then drawn literally, markup included.
 */
#include "app/kit/PlainLabel.h"

#include "core/util/LongText.h"

#include <QLabel>

namespace pelidor {

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(shownText(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace pelidor
