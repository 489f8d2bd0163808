#include "core/postgres/LibpqVersion.h"

#include <libpq-fe.h>

namespace pelidor {

QString libpqVersion()
{
    return libpqVersionText(PQlibVersion());
}

QString libpqVersionText(int number)
{
    const int major = number / 10000;
    if (major >= 10)
        return QStringLiteral("%1.%2").arg(major).arg(number % 10000);
    return QStringLiteral("%1.%2.%3").arg(major).arg(number / 100 % 100).arg(number % 100);
}

} // namespace pelidor
