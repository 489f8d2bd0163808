/*
 * Puts a text on one line in two ways. The plain scan spares texts without breaks the regular
 * expression, so isLineBreak and the pattern must name the same characters.
 */
#include "core/util/LineBreaks.h"

#include <QRegularExpression>

#include <algorithm>

namespace pelidor {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

namespace {

bool hasLineBreak(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isLineBreak);
}

const QRegularExpression &lineBreak()
{
    // CR LF stands first so the pair matches as one break: "a\r\nb" becomes "a b" with a single
    // space.
    static const QRegularExpression expression(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    return expression;
}

} // namespace

QString lineBreaksAsSpaces(const QString &text)
{
    if (!hasLineBreak(text))
        return text;
    QString single = text;
    single.replace(lineBreak(), QStringLiteral(" "));
    return single;
}

QString lineBreaksCollapsed(const QString &text)
{
    if (!hasLineBreak(text))
        return text;
    // Breaks at the ends vanish too: "\na\n\nb" gives "a b".
    return text.split(lineBreak(), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace pelidor
