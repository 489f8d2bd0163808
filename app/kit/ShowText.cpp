/*
 * Writes to a line edit only on a real difference, since setText also clears its undo history.
 */
#include "app/kit/ShowText.h"

#include <QLineEdit>

namespace pelidor::kit {

void showText(QLineEdit *field, const QString &text)
{
    if (field->text() == text)
        return;
    field->setText(text);
    if (!field->hasFocus())
        field->setCursorPosition(0);
}

} // namespace pelidor::kit
