#include "core/importexport/ISOTimestampForm.h"

#include "core/importexport/FormReading.h"

#include <algorithm>

namespace pelidor {

using namespace FormReading;

namespace {

bool allZero(QStringView digits)
{
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c == u'0'; });
}

bool consumeDate(QStringView &text)
{
    return takeDigits(text, 4) && consume(text, u'-') && takeDigits(text, 2) && consume(text, u'-')
           && takeDigits(text, 2);
}

// Hours of one or two digits, ":", minutes, then optionally ":", seconds and a fraction.
bool consumeTime(QStringView &text, ISOTimestampForm &form)
{
    const auto hours = takeDigits(text, text.size() > 1 && isASCIIDigit(text[1]) ? 2 : 1);
    if (!hours || !consume(text, u':'))
        return false;
    const auto minutes = takeDigits(text, 2);
    if (!minutes)
        return false;
    form.hasTime = true;
    form.isMidnight = allZero(*hours) && allZero(*minutes);
    if (consume(text, u':')) {
        const auto seconds = takeDigits(text, 2);
        if (!seconds)
            return false;
        form.isMidnight = form.isMidnight && allZero(*seconds);
        form.isLeapSecond = *seconds == u"60";
        if (consume(text, u'.')) {
            form.fraction = takeDigitRun(text);
            if (form.fraction.isEmpty())
                return false;
            form.isMidnight = form.isMidnight && allZero(form.fraction);
        }
    }
    return true;
}

// A zone in any of the header's spellings.
bool isZone(QStringView text)
{
    if (consume(text, u'+') || consume(text, u'-')) {
        skipBlanks(text); // the server reads "- 03" too
        return !text.isEmpty() && isASCIIDigit(text.front())
               && std::all_of(text.begin(), text.end(), [](QChar c) { return isASCIIDigit(c) || c == u':'; });
    }
    const auto isNameCharacter = [](QChar c) {
        return isASCIILetter(c) || isASCIIDigit(c) || QStringView(u"/_+-:").contains(c);
    };
    if (text.isEmpty() || !isASCIILetter(text.front()) || !std::all_of(text.begin(), text.end(), isNameCharacter))
        return false;
    // Words the server reads before it looks for a zone, alone or split off the front of a name:
    // its values ("2024-01-02 epoch" is 1970-01-01, "epoch+1" the epoch in a zone), AM, PM, AD
    // and BC, and the labels of its ISO and Julian forms ("h5" is five o'clock).
    const QStringView letters = text.first(std::find_if_not(text.begin(), text.end(), isASCIILetter) - text.begin());
    for (const char16_t *word : {u"epoch", u"infinity", u"now", u"today", u"tomorrow", u"yesterday", u"allballs",
                                 u"am",    u"pm",       u"ad",  u"bc",    u"y",        u"m",         u"d",
                                 u"h",     u"mm",       u"s",   u"t",     u"j",        u"jd",        u"julian"}) {
        if (letters.compare(QStringView(word), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

// "Z", or an offset of +HH, +HHMM or +HH:MM (or with "-").
bool isCompactZone(QStringView text)
{
    if (text == u"Z")
        return true;
    if (!(consume(text, u'+') || consume(text, u'-')) || !takeDigits(text, 2))
        return false;
    if (text.isEmpty())
        return true;
    consume(text, u':');
    return takeDigits(text, 2) && text.isEmpty();
}

// What follows the time or the date: nothing or a zone, with or without blanks before it.
bool readZone(QStringView text, ISOTimestampForm &form)
{
    skipBlanks(text);
    form.hasZone = !text.isEmpty();
    return !form.hasZone || isZone(text);
}

} // namespace

bool ISOTimestampForm::isDate(QStringView text)
{
    return consumeDate(text) && text.isEmpty();
}

std::optional<ISOTimestampForm> ISOTimestampForm::read(QStringView text)
{
    if (!consumeDate(text))
        return std::nullopt;
    ISOTimestampForm form;
    QStringView time = text;
    const qsizetype blanks = skipBlanks(time);
    const bool hasT = consume(time, u'T') || consume(time, u't');
    skipBlanks(time);
    if (!hasT && (blanks == 0 || time.isEmpty() || !isASCIIDigit(time.front()))) {
        // A date alone; a zone after it stands apart.
        if (!text.isEmpty() && blanks == 0)
            return std::nullopt;
        return readZone(text, form) ? std::optional(form) : std::nullopt;
    }
    const QStringView separator = text.first(text.size() - time.size());
    const bool twoDigitHours = time.size() > 1 && isASCIIDigit(time[1]);
    if (!consumeTime(time, form) || !readZone(time, form))
        return std::nullopt;
    form.isCompact = (separator == u"T" || separator == u" ") && twoDigitHours
                     && (time.isEmpty() || isCompactZone(time));
    return form;
}

std::optional<ISOTimestampForm> ISOTimestampForm::readTime(QStringView text)
{
    ISOTimestampForm form;
    if (!consumeTime(text, form) || !readZone(text, form))
        return std::nullopt;
    return form;
}

} // namespace pelidor
