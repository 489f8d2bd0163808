#include "core/util/LineBreaks.h"

#include <QRegularExpression>

namespace pelidor {

QString lineBreaksAsSpaces(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QString single = text;
    single.replace(lineBreak, QStringLiteral(" "));
    return single;
}

} // namespace pelidor
