#include "core/util/Instant.h"

#include <QTimeZone>

#include <chrono>
#include <cmath>

namespace pelidor {

namespace {

constexpr std::int64_t usPerSecond = 1'000'000;
// 2001-01-01T00:00:00Z in seconds since the Unix epoch.
constexpr std::int64_t referenceDateUnixSeconds = 978'307'200;

} // namespace

Instant Instant::fromDateTime(const QDateTime &dateTime)
{
    return Instant(dateTime.toMSecsSinceEpoch() * 1000);
}

Instant Instant::now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Instant(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

std::optional<Instant> Instant::fromSecondsSinceReferenceDate(double seconds)
{
    const double us = std::round(seconds * double(usPerSecond));
    // About 146,000 years either way: the conversion and the shift to the Unix epoch stay
    // within 64 bits. The comparison is also false for NaN.
    if (!(std::abs(us) <= 0x1p62))
        return std::nullopt;
    return Instant(std::int64_t(us) + referenceDateUnixSeconds * usPerSecond);
}

double Instant::secondsSinceReferenceDate() const
{
    const std::int64_t rel = m_us - referenceDateUnixSeconds * usPerSecond;
    // Split so that whole seconds stay exact in the double.
    const std::int64_t whole = rel / usPerSecond;
    const std::int64_t frac = rel % usPerSecond;
    return double(whole) + double(frac) / double(usPerSecond);
}

std::int64_t Instant::floorSeconds() const
{
    std::int64_t s = m_us / usPerSecond;
    if (m_us % usPerSecond < 0)
        --s;
    return s;
}

int Instant::subsecondMicroseconds() const
{
    return int(m_us - floorSeconds() * usPerSecond);
}

QDateTime Instant::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(floorSeconds() * 1000 + subsecondMicroseconds() / 1000, QTimeZone::utc());
}

QString Instant::iso8601WholeSeconds() const
{
    return QDateTime::fromSecsSinceEpoch(floorSeconds(), QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

QString Instant::iso8601() const
{
    QString text = iso8601WholeSeconds();
    if (const int us = subsecondMicroseconds(); us != 0) {
        QString fraction = QStringLiteral(".%1").arg(us, 6, 10, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text.insert(text.size() - 1, fraction);
    }
    return text;
}

std::optional<Instant> Instant::fromIso8601(const QString &text)
{
    // QDateTime parses at most milliseconds; read the fraction ourselves to keep microseconds.
    QString rest = text;
    std::int64_t fractionUs = 0;
    const int dot = text.indexOf(QLatin1Char('.'), 19);
    if (dot == 19) {
        int end = dot + 1;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        const QString digits = text.mid(dot + 1, end - dot - 1);
        if (digits.isEmpty())
            return std::nullopt;
        fractionUs = digits.left(6).leftJustified(6, QLatin1Char('0')).toLongLong();
        rest = text.left(dot) + text.mid(end);
    }
    const QDateTime dt = QDateTime::fromString(rest, Qt::ISODate);
    if (!dt.isValid() || rest.size() < 20)
        return std::nullopt; // a date alone, or a time without a zone, is not an instant
    const QChar zone = rest.at(19);
    if (zone != QLatin1Char('Z') && zone != QLatin1Char('+') && zone != QLatin1Char('-'))
        return std::nullopt;
    return Instant(dt.toSecsSinceEpoch() * usPerSecond + fractionUs);
}

} // namespace pelidor
