#include "core/importexport/IntervalForm.h"

#include "core/importexport/FormReading.h"

#include <algorithm>

namespace pelidor {

using namespace FormReading;

namespace {

// The units the server reads, by what an amount of one is in seconds. It compares no more than
// the first ten letters of a name, so "microseconds" is its "microsecon".
enum class Unit {
    Unknown,
    // A minute or more: only a whole amount is exact, the server spreads a fraction over smaller
    // units and rounds or cuts it there.
    MinuteOrMore,
    Second,
    Millisecond,
    Microsecond,
};

Unit unitNamed(QStringView name)
{
    const auto among = [&](std::initializer_list<const char16_t *> names) {
        return std::any_of(names.begin(), names.end(), [&](const char16_t *candidate) {
            const QStringView known(candidate);
            return (known.size() == 10 && name.size() >= 10 ? name.first(10) : name).compare(known, Qt::CaseInsensitive)
                   == 0;
        });
    };
    if (among({u"s", u"sec", u"secs", u"second", u"seconds"}))
        return Unit::Second;
    if (among({u"ms", u"msec", u"msecs", u"msecond", u"mseconds", u"millisecon"}))
        return Unit::Millisecond;
    if (among({u"us", u"usec", u"usecs", u"usecond", u"useconds", u"microsecon"}))
        return Unit::Microsecond;
    if (among({u"m",         u"min",   u"mins",  u"minute",    u"minutes",   u"h",  u"hr",   u"hrs",
               u"hour",      u"hours", u"d",     u"day",       u"days",      u"w",  u"week", u"weeks",
               u"mon",       u"mons",  u"month", u"months",    u"y",         u"yr", u"yrs",  u"year",
               u"years",     u"dec",   u"decs",  u"decade",    u"decades",   u"c",  u"cent", u"century",
               u"centuries", u"mil",   u"mils",  u"millennia", u"millennium"}))
        return Unit::MinuteOrMore;
    return Unit::Unknown;
}

// The digits of a second that an amount of a unit a power of ten below the second spans
// ("1500" milliseconds: one, "10" microseconds: five), trailing zeros left out.
qsizetype secondDigits(QStringView whole, QStringView fraction, int unitDigits)
{
    if (const qsizetype digits = significantFractionDigits(fraction); digits > 0)
        return digits + unitDigits;
    const auto lastDigit = std::find_if(whole.rbegin(), whole.rend(), [](QChar c) { return c != u'0'; });
    if (lastDigit == whole.rend())
        return 0;
    return std::max<qsizetype>(0, unitDigits - (lastDigit - whole.rbegin()));
}

void consumeSign(QStringView &text)
{
    if (!consume(text, u'+'))
        consume(text, u'-');
}

// An optional sign, digits and an optional fraction, with a digit before or after the point.
bool consumeAmount(QStringView &text, QStringView &whole, QStringView &fraction)
{
    consumeSign(text);
    whole = takeDigitRun(text);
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
        QStringView whole, fraction;
        if (!consumeAmount(text, whole, fraction) || text.isEmpty()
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
        QStringView clock = text;
        consumeSign(clock);
        qsizetype digits = 0;
        if (!takeDigitRun(clock).isEmpty() && consume(clock, u':')) {
            // Hours, minutes, and optionally seconds with a fraction.
            if (!takeDigits(clock, 2))
                return std::nullopt;
            if (consume(clock, u':')) {
                QStringView fraction;
                if (!takeDigits(clock, 2) || (consume(clock, u'.') && (fraction = takeDigitRun(clock)).isEmpty()))
                    return std::nullopt;
                digits = significantFractionDigits(fraction);
            }
            text = clock;
        } else {
            QStringView whole, fraction;
            if (!consumeAmount(text, whole, fraction))
                return std::nullopt;
            skipBlanks(text);
            const QStringView name = text.first(std::find_if_not(text.begin(), text.end(), isASCIILetter)
                                                - text.begin());
            text = text.sliced(name.size());
            // A number alone is seconds.
            const Unit unit = name.isEmpty() ? (first && text.isEmpty() ? Unit::Second : Unit::Unknown)
                                             : unitNamed(name);
            switch (unit) {
            case Unit::Unknown:
                return std::nullopt;
            case Unit::MinuteOrMore:
                if (significantFractionDigits(fraction) > 0)
                    return std::nullopt;
                break;
            case Unit::Second:
                digits = secondDigits(whole, fraction, 0);
                break;
            case Unit::Millisecond:
                digits = secondDigits(whole, fraction, 3);
                break;
            case Unit::Microsecond:
                digits = secondDigits(whole, fraction, 6);
                break;
            }
        }
        form.fractionDigits = std::max(form.fractionDigits, digits);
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
