#include "core/importexport/ISOTimestampForm.h"

#include <algorithm>

namespace pelidor {

namespace {

bool isASCIIDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool allZero(QStringView digits)
{
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c == u'0'; });
}

// Takes exactly `count` ASCII digits off the front.
std::optional<QStringView> takeDigits(QStringView &text, qsizetype count)
{
    if (text.size() < count || !std::all_of(text.begin(), text.begin() + count, isASCIIDigit))
        return std::nullopt;
    const QStringView digits = text.first(count);
    text = text.sliced(count);
    return digits;
}

bool consume(QStringView &text, char16_t c)
{
    if (text.isEmpty() || text.front() != QChar(c))
        return false;
    text = text.sliced(1);
    return true;
}

bool consumeDate(QStringView &text)
{
    return takeDigits(text, 4) && consume(text, u'-') && takeDigits(text, 2) && consume(text, u'-')
           && takeDigits(text, 2);
}

} // namespace

bool ISOTimestampForm::isDate(QStringView text)
{
    return consumeDate(text) && text.isEmpty();
}

std::optional<ISOTimestampForm> ISOTimestampForm::read(QStringView text)
{
    if (!consumeDate(text) || !(consume(text, u'T') || consume(text, u' ')))
        return std::nullopt;
    ISOTimestampForm form;
    const auto hours = takeDigits(text, 2);
    if (!hours || !consume(text, u':'))
        return std::nullopt;
    const auto minutes = takeDigits(text, 2);
    if (!minutes)
        return std::nullopt;
    form.isMidnight = allZero(*hours) && allZero(*minutes);
    if (consume(text, u':')) {
        const auto seconds = takeDigits(text, 2);
        if (!seconds)
            return std::nullopt;
        form.isMidnight = form.isMidnight && allZero(*seconds);
        if (consume(text, u'.')) {
            const qsizetype count = std::find_if_not(text.begin(), text.end(), isASCIIDigit) - text.begin();
            if (count == 0)
                return std::nullopt;
            form.fraction = text.first(count);
            form.isMidnight = form.isMidnight && allZero(form.fraction);
            text = text.sliced(count);
        }
    }
    if (text.isEmpty())
        return form;
    form.hasZone = true;
    if (text == u"Z")
        return form;
    if (!(consume(text, u'+') || consume(text, u'-')) || !takeDigits(text, 2))
        return std::nullopt;
    if (text.isEmpty())
        return form;
    consume(text, u':');
    if (!takeDigits(text, 2) || !text.isEmpty())
        return std::nullopt;
    return form;
}

} // namespace pelidor
