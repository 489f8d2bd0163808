/*
 * Raises the field's limit to the largest int, returning the same pointer.
 */
#include "app/base/LiftLengthLimit.h"

#include <QLineEdit>

#include <limits>

namespace pelidor {

QLineEdit *liftLengthLimit(QLineEdit *field)
{
    field->setMaxLength(std::numeric_limits<int>::max());
    return field;
}

} // namespace pelidor
