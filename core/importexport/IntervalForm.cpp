#include "core/importexport/IntervalForm.h"

#include "core/importexport/FormReading.h"

#include <algorithm>

namespace pelidor {

using namespace FormReading;

namespace {

bool isSecondsUnit(QStringView unit)
{
    for (const char16_t *name : {u"s", u"sec", u"secs", u"second", u"seconds"}) {
        if (unit.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void consumeSign(QStringView &text)
{
    if (!consume(text, u'+'))
        consume(text, u'-');
}

// An optional sign, digits and an optional fraction, with a digit before or after the point.
bool consumeAmount(QStringView &text, QStringView &fraction)
{
    consumeSign(text);
    const QStringView whole = takeDigitRun(text);
    fraction = consume(text, u'.') ? takeDigitRun(text) : QStringView();
    return !whole.isEmpty() || !fraction.isEmpty();
}

// What follows "P": amounts with the designators Y, M, W and D, then after "T" H, M and S.
std::optional<IntervalForm> readDesignators(QStringView text)
{
    IntervalForm form;
    bool inTime = false;
    bool any = false;
    while (!text.isEmpty()) {
        if (!inTime && consume(text, u'T')) {
            inTime = true;
            continue;
        }
        QStringView fraction;
        if (!consumeAmount(text, fraction) || text.isEmpty()
            || !QStringView(inTime ? u"HMS" : u"YMWD").contains(text.front()))
            return std::nullopt;
        const bool isSeconds = text.front() == u'S';
        text = text.sliced(1);
        if (!isSeconds && significantFractionDigits(fraction) > 0)
            return std::nullopt;
        form.fractionDigits = std::max(form.fractionDigits, significantFractionDigits(fraction));
        any = true;
    }
    return any ? std::optional(form) : std::nullopt;
}

// Amounts of units and clocks apart by blanks, perhaps after "@" and before "ago".
std::optional<IntervalForm> readUnits(QStringView text)
{
    IntervalForm form;
    if (consume(text, u'@'))
        skipBlanks(text);
    bool first = true;
    while (!text.isEmpty()) {
        if (!first && text.compare(u"ago", Qt::CaseInsensitive) == 0)
            break;
        QStringView fraction;
        QStringView clock = text;
        consumeSign(clock);
        if (!takeDigitRun(clock).isEmpty() && consume(clock, u':')) {
            // Hours, minutes, and optionally seconds with a fraction.
            if (!takeDigits(clock, 2))
                return std::nullopt;
            if (consume(clock, u':')) {
                if (!takeDigits(clock, 2) || (consume(clock, u'.') && (fraction = takeDigitRun(clock)).isEmpty()))
                    return std::nullopt;
            }
            text = clock;
        } else {
            if (!consumeAmount(text, fraction))
                return std::nullopt;
            skipBlanks(text);
            const QStringView unit = text.first(std::find_if_not(text.begin(), text.end(), isASCIILetter)
                                                - text.begin());
            text = text.sliced(unit.size());
            // A number alone is seconds.
            const bool isSeconds = unit.isEmpty() ? first && text.isEmpty() : isSecondsUnit(unit);
            if (unit.isEmpty() && !isSeconds)
                return std::nullopt;
            if (!isSeconds && significantFractionDigits(fraction) > 0)
                return std::nullopt;
        }
        form.fractionDigits = std::max(form.fractionDigits, significantFractionDigits(fraction));
        first = false;
        if (!text.isEmpty() && skipBlanks(text) == 0)
            return std::nullopt;
    }
    return first ? std::nullopt : std::optional(form);
}

} // namespace

std::optional<IntervalForm> IntervalForm::read(QStringView text)
{
    return consume(text, u'P') ? readDesignators(text) : readUnits(text);
}

} // namespace pelidor
