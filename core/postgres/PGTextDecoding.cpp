/*
 * Turns the text form of a PostgreSQL value into a typed DBValue, given the type's id and the
 * session's date style and time zone. The constructor fixes the style, the day order and the zone;
 * decode() then asks decodeTyped(), which picks a parser by type. Dates and timestamps are read
 * through one Cursor handed by reference from helper to helper, each consuming its own part, so
 * the order of the calls has to follow the layout of the text. A parser that meets anything it
 * does not fully understand returns nothing, and decode() then keeps the server's text in an
 * unsupported value instead of guessing.
 */
#include "core/postgres/PGTextDecoding.h"

#include "core/postgres/PostgresTypes.h"
#include "core/util/HexDigit.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QUuid>

#include <array>
#include <charconv>

namespace pelidor {

namespace {

// Reads an ASCII text from left to right; every step fails (returns false or nothing) without
// moving when the text does not match.
class Cursor
{
public:
    explicit Cursor(QByteArrayView text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    bool atEnd() const { return m_at == m_end; }
    // The '\0' given at the end equals none of the digits, signs and separators the parsers look
    // for, so they can test the next character without checking for the end first.
    char peek() const { return atEnd() ? '\0' : *m_at; }

    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }

    bool take(QByteArrayView word)
    {
        if (m_end - m_at < word.size() || QByteArrayView(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // A number of `least` to `most` decimal digits.
    std::optional<qint64> number(int least, int most)
    {
        // Reads greedily but never past `most` digits: number(2, 2) on "1030" gives 10 and leaves
        // "30", which is how numericOffset() splits hours from minutes. Callers ask for at most
        // nine digits, so the value cannot overflow. With too few digits the cursor goes back to
        // where it started.
        const char *start = m_at;
        qint64 value = 0;
        while (m_at != m_end && m_at - start < most && *m_at >= '0' && *m_at <= '9')
            value = value * 10 + (*m_at++ - '0');
        if (m_at - start < least) {
            m_at = start;
            return std::nullopt;
        }
        return value;
    }

    // A run of letters (a zone abbreviation, a month or day name).
    QByteArrayView word()
    {
        // Does not fail: without a letter at the cursor the view is empty, which monthNamed()
        // finds no match for and zoneOffset() rejects. The view points into the text being read
        // and must not outlive it.
        const char *start = m_at;
        while (m_at != m_end && ((*m_at >= 'A' && *m_at <= 'Z') || (*m_at >= 'a' && *m_at <= 'z')))
            ++m_at;
        return QByteArrayView(start, m_at - start);
    }

    QByteArrayView rest() const { return QByteArrayView(m_at, m_end - m_at); }

private:
    const char *m_at;
    const char *m_end;
};

constexpr std::array<const char *, 12> MonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The match is exact, case included, and the result counts from 1: "Feb" sits at index 1 and gives
// 2.
std::optional<int> monthNamed(QByteArrayView name)
{
    for (int i = 0; i < 12; ++i) {
        if (name == QByteArrayView(MonthNames[size_t(i)]))
            return i + 1;
    }
    return std::nullopt;
}

// Years 1 to 9999 only: the server's text for the others (BC, five digits) is kept as it is.
std::optional<QDate> calendarDate(std::optional<qint64> year, std::optional<qint64> month, std::optional<qint64> day)
{
    // Takes optionals so that the date parsers can pass their parts on unchecked; one missing part
    // makes the whole date missing. The year is bounded before the narrowing to int, and isValid()
    // turns down days that do not exist, such as 2023-02-29.
    if (!year || !month || !day || *year < 1 || *year > 9999)
        return std::nullopt;
    const QDate date{int(*year), int(*month), int(*day)};
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// "2024-02-29", the year possibly longer.
std::optional<QDate> isoDate(Cursor &in)
{
    // A part that fails does not stop the later ones from being tried, so after a failure the
    // cursor may stand anywhere; callers give up on the text then. On success it stands right
    // behind the day, at the blank before a time.
    const auto year = in.number(4, 9);
    const auto month = in.take('-') ? in.number(2, 2) : std::nullopt;
    const auto day = in.take('-') ? in.number(2, 2) : std::nullopt;
    return calendarDate(year, month, day);
}

// "02/29/2024", "29.02.2024": month and day (the day first when `dayFirst`), then the year.
std::optional<QDate> numericDate(Cursor &in, char separator, bool dayFirst)
{
    // Both leading numbers are read before either gets a meaning: "02/29/2024" gives 2 and 29,
    // taken as month and day unless `dayFirst` swaps them.
    const auto first = in.number(2, 2);
    const auto second = in.take(separator) ? in.number(2, 2) : std::nullopt;
    const auto year = in.take(separator) ? in.number(4, 9) : std::nullopt;
    return dayFirst ? calendarDate(year, second, first) : calendarDate(year, first, second);
}

// "HH:MM:SS" with up to six fraction digits; the time and its microseconds.
std::optional<std::pair<QTime, int>> timeOfDay(Cursor &in)
{
    const auto hour = in.number(2, 2);
    if (!hour || !in.take(':'))
        return std::nullopt;
    const auto minute = in.number(2, 2);
    if (!minute || !in.take(':'))
        return std::nullopt;
    const auto second = in.number(2, 2);
    if (!second)
        return std::nullopt;
    // The fraction is kept apart from the QTime, which resolves only milliseconds.
    int microseconds = 0;
    if (in.take('.')) {
        int digits = 0;
        while (digits < 6 && in.peek() >= '0' && in.peek() <= '9') {
            microseconds = microseconds * 10 + (in.peek() - '0');
            in.take(in.peek());
            ++digits;
        }
        // A seventh digit fails the text rather than being cut off, and so does a point with no
        // digit after it.
        if (digits == 0 || (in.peek() >= '0' && in.peek() <= '9'))
            return std::nullopt;
        // Scales a short fraction to microseconds: ".5" is read as 5 with one digit, and five more
        // rounds make it 500000.
        for (; digits < 6; ++digits)
            microseconds *= 10;
    }
    // QTime accepts hours 0 to 23 and seconds 0 to 59, so "24:00:00" is not decoded and stays
    // text.
    const QTime time{int(*hour), int(*minute), int(*second)};
    if (!time.isValid())
        return std::nullopt;
    return std::pair(time, microseconds);
}

// "+HH", "+HH:MM" or "+HH:MM:SS" (or "-"), or a zone abbreviation made of digits ("+1030"), in
// seconds east of UTC.
std::optional<int> numericOffset(Cursor &in)
{
    int sign = 0;
    if (in.take('+'))
        sign = 1;
    else if (in.take('-'))
        sign = -1;
    else
        return std::nullopt;
    const auto hours = in.number(2, 2);
    if (!hours)
        return std::nullopt;
    qint64 seconds = *hours * 3600;
    // number() leaves the cursor alone when it meets a colon, so the colon form can still be tried
    // afterwards. "+1030" takes the first branch and gives 37800; "+10:30" takes the second and
    // gives the same.
    if (const auto minutes = in.number(2, 2)) {
        seconds += *minutes * 60;
    } else if (in.take(':')) {
        const auto minutes = in.number(2, 2);
        if (!minutes)
            return std::nullopt;
        seconds += *minutes * 60;
        if (in.take(':')) {
            const auto rest = in.number(2, 2);
            if (!rest)
                return std::nullopt;
            seconds += *rest;
        }
    }
    // The sign is applied last so that minutes and seconds count in the same direction as the
    // hours: "-03:30" is -(10800 + 1800) = -12600.
    return int(sign * seconds);
}

// The text shows wall time, which is UTC plus the offset, so the offset is subtracted. 2024-02-29
// 12:00:00 at +01 is day 19782 after the epoch: 19782 * 86400 + 43200 - 3600 = 1709204400 seconds.
// The fraction is added even before 1970: 1969-12-31 23:59:59.5 is -1 s plus 500000, that is
// -500000 microseconds.
Instant instantOf(const QDate &date, const QTime &time, int microseconds, int offsetSeconds)
{
    constexpr qint64 UnixEpochJulianDay = 2440588;
    const qint64 seconds = (date.toJulianDay() - UnixEpochJulianDay) * 86'400 + time.msecsSinceStartOfDay() / 1000
                           - offsetSeconds;
    return Instant::fromMicrosecondsSinceEpoch(seconds * 1'000'000 + microseconds);
}

// The whole text has to be one number in range; trailing characters fail it. "NaN" and "Infinity"
// do parse here, unlike in the Numeric case of decodeTyped().
std::optional<double> floatingText(QByteArrayView text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The bytes of a bytea text in either output format: "\x" and hexadecimal digits, or the escape
// format (a backslash doubled, other bytes as three octal digits after a backslash).
std::optional<QByteArray> byteaBytes(QByteArrayView text)
{
    QByteArray bytes;
    // The prefix cannot be mistaken for escape format, where a leading backslash in the data would
    // appear doubled. It is two characters long, so the total length must be even; "\x" alone
    // gives an empty array.
    if (text.startsWith("\\x")) {
        if (text.size() % 2 != 0)
            return std::nullopt;
        bytes.resize((text.size() - 2) / 2);
        for (qsizetype i = 2, o = 0; i < text.size(); i += 2, ++o) {
            const int high = hexDigit(QLatin1Char(text[i]));
            const int low = hexDigit(QLatin1Char(text[i + 1]));
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes[o] = char(high * 16 + low);
        }
        return bytes;
    }
    bytes.reserve(text.size());
    // Each branch leaves `i` on the last character it used, and the loop steps past it. The first
    // octal digit is limited to 3 so that the value fits a byte: \377 is 3 * 64 + 7 * 8 + 7 = 255.
    // A backslash followed by anything else fails the whole text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.append(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.append('\\');
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0'
                   && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            bytes.append(char((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

} // namespace

PGTextDecoding::PGTextDecoding(const QString &dateStyle, const QString &timeZone, bool floatsExact)
    : m_zone(timeZone.toUtf8())
    , m_floatsExact(floatsExact)
{
    // As the server reports it: "ISO, MDY", "SQL, DMY", "Postgres, YMD", "German, DMY".
    const QString style = dateStyle.section(QLatin1Char(','), 0, 0).trimmed();
    // ISO has no branch: a style that matches none of these names leaves m_style at its initial
    // value.
    if (style == QLatin1String("SQL"))
        m_style = Style::Sql;
    else if (style == QLatin1String("Postgres"))
        m_style = Style::Postgres;
    else if (style == QLatin1String("German"))
        m_style = Style::German;
    // Any order other than DMY, YMD included, is read with the month before the day in the styles
    // that write the year last.
    m_dayFirst = dateStyle.section(QLatin1Char(','), 1, 1).trimmed() == QLatin1String("DMY");
}

DBValue PGTextDecoding::decode(quint32 type, QByteArrayView text) const
{
    if (auto value = decodeTyped(type, text))
        return std::move(*value);
    return DBValue::unsupported(PostgresTypes::typeName(type), QString::fromUtf8(text.data(), text.size()));
}

// Returns nothing both for a type without a case here and for a text its parser rejects; decode()
// treats the two alike.
std::optional<DBValue> PGTextDecoding::decodeTyped(quint32 type, QByteArrayView text) const
{
    switch (type) {
    case PostgresTypes::Bool:
        if (text == "t")
            return DBValue::boolean(true);
        if (text == "f")
            return DBValue::boolean(false);
        return std::nullopt;
    // The three widths share one 64-bit parse, and the narrower ranges are not checked.
    case PostgresTypes::Int2:
    case PostgresTypes::Int4:
    case PostgresTypes::Int8: {
        qint64 value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return DBValue::integer(value);
    }
    case PostgresTypes::Float4:
    case PostgresTypes::Float8:
        // Rounded texts (extra_float_digits 0 or below) would read back as other numbers.
        if (!m_floatsExact)
            return std::nullopt;
        if (auto value = floatingText(text))
            return DBValue::floating(*value);
        return std::nullopt;
    case PostgresTypes::Numeric:
        if (text == "NaN" || text == "Infinity" || text == "-Infinity")
            return std::nullopt;
        // The digits are handed on as text, never through a double, so none are lost to rounding
        // here.
        return DBValue::decimal(QString::fromLatin1(text.data(), text.size()));
    case PostgresTypes::Text:
    case PostgresTypes::Varchar:
    case PostgresTypes::Name:
    case PostgresTypes::Bpchar:
        return DBValue::string(QString::fromUtf8(text.data(), text.size()));
    case PostgresTypes::Uuid: {
        const QUuid uuid = QUuid::fromString(QLatin1String(text.data(), text.size()));
        // fromString() returns the null UUID for malformed text too, so only the text itself tells
        // a real all-zero UUID from a failure.
        if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000")
            return std::nullopt;
        return DBValue::uuid(uuid);
    }
    case PostgresTypes::Json:
    case PostgresTypes::Jsonb:
        return DBValue::json(QString::fromUtf8(text.data(), text.size()));
    case PostgresTypes::Date:
        if (auto date = dateText(text))
            return DBValue::date(std::move(*date));
        return std::nullopt;
    case PostgresTypes::Timestamp:
    case PostgresTypes::Timestamptz:
        if (auto instant = timestampValue(text, type == PostgresTypes::Timestamptz))
            return DBValue::timestamp(*instant);
        return std::nullopt;
    case PostgresTypes::Bytea:
        if (auto bytes = byteaBytes(text))
            return DBValue::bytes(std::move(*bytes));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Whatever the style, the result is in ISO form: "29.02.2024" becomes "2024-02-29". Texts such as
// "infinity" or a date followed by " BC" fail and stay as the server wrote them.
std::optional<QString> PGTextDecoding::dateText(QByteArrayView text) const
{
    Cursor in(text);
    std::optional<QDate> date;
    switch (m_style) {
    case Style::Iso: {
        date = isoDate(in);
        break;
    }
    case Style::Sql:
    case Style::German:
    case Style::Postgres: {
        // A date alone in the Postgres style is numeric with dashes, "02-29-2024", unlike the
        // spelled-out month of a timestamp in that style. German puts the day first whatever order
        // the session names.
        const char separator = m_style == Style::Sql ? '/' : m_style == Style::German ? '.' : '-';
        const bool dayFirst = m_style == Style::German || m_dayFirst;
        date = numericDate(in, separator, dayFirst);
        break;
    }
    }
    if (!date || !in.atEnd())
        return std::nullopt;
    return date->toString(Qt::ISODate);
}

std::optional<Instant> PGTextDecoding::timestampValue(QByteArrayView text, bool withZone) const
{
    Cursor in(text);
    std::optional<QDate> date;
    std::optional<std::pair<QTime, int>> time;
    // Without a zone the wall time is taken as if it were UTC. With one, the offset starts out
    // missing, so a text whose zone is absent or cannot be resolved fails.
    std::optional<int> offset = withZone ? std::nullopt : std::optional<int>(0);
    switch (m_style) {
    case Style::Iso: {
        date = isoDate(in);
        if (date && in.take(' '))
            time = timeOfDay(in);
        if (time && withZone)
            offset = numericOffset(in);
        break;
    }
    case Style::Sql:
    case Style::German: {
        const char separator = m_style == Style::Sql ? '/' : '.';
        const bool dayFirst = m_style == Style::German || m_dayFirst;
        date = numericDate(in, separator, dayFirst);
        // The sign is only peeked at below and so stays in rest() for zoneOffset(), while a blank
        // is consumed. rest() does not move this cursor, which is why the end check at the bottom
        // leaves out zones read this way.
        if (date && in.take(' '))
            time = timeOfDay(in);
        // A zone abbreviation after a blank, or an offset right after the time.
        if (time && withZone && (in.peek() == '+' || in.peek() == '-' || in.take(' ')))
            offset = zoneOffset(*date, time->first, in.rest());
        break;
    }
    case Style::Postgres: {
        // "Thu Feb 29 12:00:00.5 2024 CET", or with the day first "Thu 29 Feb ...".
        in.word();
        // The weekday has been skipped without being compared with the date.
        if (!in.take(' '))
            return std::nullopt;
        std::optional<qint64> day;
        std::optional<int> month;
        if (m_dayFirst) {
            day = in.number(2, 2);
            if (in.take(' '))
                month = monthNamed(in.word());
        } else {
            month = monthNamed(in.word());
            if (in.take(' '))
                day = in.number(2, 2);
        }
        if (!day || !month || !in.take(' '))
            return std::nullopt;
        // The year comes after the time here, so the date can only be built once both are read,
        // and the zone has to wait for it: its offset may depend on the date.
        time = timeOfDay(in);
        const auto year = time && in.take(' ') ? in.number(4, 9) : std::nullopt;
        date = calendarDate(year, *month, day);
        if (date && withZone && in.take(' '))
            offset = zoneOffset(*date, time->first, in.rest());
        break;
    }
    }
    // A zone was read to the end; otherwise nothing may follow (a " BC" included).
    if (!date || !time || !offset || (!withZone || m_style == Style::Iso ? !in.atEnd() : false))
        return std::nullopt;
    return instantOf(*date, time->first, time->second, *offset);
}

// Resolves the zone part of a timestamp to seconds east of UTC, and must account for all of
// `zone`. A signed number speaks for itself; a name is looked up in the session's zone at that
// wall time.
std::optional<int> PGTextDecoding::zoneOffset(const QDate &date, const QTime &time, QByteArrayView zone) const
{
    Cursor in(zone);
    if (in.peek() == '+' || in.peek() == '-') {
        const auto offset = numericOffset(in);
        return in.atEnd() ? offset : std::nullopt;
    }
    const QByteArrayView abbreviation = in.word();
    if (abbreviation.isEmpty() || !in.atEnd())
        return std::nullopt;
    // These two need no lookup, so they work even when the session's zone is not known to Qt.
    if (abbreviation == "UTC" || abbreviation == "GMT")
        return 0;
    if (!m_zone.isValid())
        return std::nullopt;
    // The wall time in the session's zone, with the offset whose abbreviation it was printed
    // with: around a change of offset the same wall time exists under both.
    const QDateTime wall(date, time, Qt::UTC);
    const QString name = QString::fromLatin1(abbreviation.data(), abbreviation.size());
    // Probing twelve hours to either side yields the offsets before and after a nearby change. In
    // Europe/Berlin, 2024-10-27 02:30 occurs twice: the first probe gives 7200, which fits "CEST",
    // the second 3600, which fits "CET".
    for (const qint64 around : {-43'200, 43'200}) {
        const int candidate = m_zone.offsetFromUtc(wall.addSecs(around));
        const QDateTime instant = wall.addSecs(-candidate);
        // The candidate must really be in force at the instant it leads to, and under the printed
        // name; otherwise the other side is tried.
        if (m_zone.offsetFromUtc(instant) == candidate && m_zone.abbreviation(instant) == name)
            return candidate;
    }
    // An abbreviation that fits neither side gives no offset, so the timestamp stays text rather
    // than being shifted by a wrong amount.
    return std::nullopt;
}

} // namespace pelidor
