/*
 * Adds a trailing action to a line edit and ties the action's visibility to the text: triggering
 * it clears the field, whose textChanged signal then hides it.
 */
#include "app/kit/ClearButton.h"

#include "app/base/SystemSymbol.h"
#include "app/kit/TextTone.h"

#include <QAction>
#include <QLineEdit>

namespace pelidor {

QLineEdit *addClearButton(QLineEdit *field)
{
    QAction *clear = field->addAction(systemSymbol("xmark.circle.fill",
                                                   kit::toneColor(field->palette(), kit::Tone::Secondary)),
                                      QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearText"));
    clear->setToolTip(QStringLiteral("Clear"));
    // Set once by hand, because textChanged reports only later changes and the field may hold text
    // already.
    clear->setVisible(!field->text().isEmpty());
    QObject::connect(clear, &QAction::triggered, field, &QLineEdit::clear);
    QObject::connect(field, &QLineEdit::textChanged, clear,
                     [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    return field;
}

} // namespace pelidor
