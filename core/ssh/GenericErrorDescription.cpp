/*
 * Type name "KeyError" with case 2 gives a text ending in "(pelidor.KeyError error 2.)".
 */
#include "core/ssh/GenericErrorDescription.h"

namespace pelidor {

QByteArray genericErrorDescription(const char *typeName, int caseNumber)
{
    return QByteArrayLiteral("The operation couldn\u2019t be completed. (pelidor.") + typeName + " error "
           + QByteArray::number(caseNumber) + ".)";
}

} // namespace pelidor
