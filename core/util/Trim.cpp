/*
 * Narrows a half-open range from both ends of the text, then copies what is left.
 */
#include "core/util/Trim.h"

namespace pelidor {

namespace {

bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimmedHorizontally(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    // For two spaces the first loop already leaves begin == end == 2, so this one stops at once
    // and the result is empty.
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

} // namespace pelidor
