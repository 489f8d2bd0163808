#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

namespace pelidor {

// A point in time with microsecond precision (PostgreSQL keeps microseconds; QDateTime keeps
// only milliseconds, so it is used for parsing and display only).
class Instant
{
public:
    constexpr Instant() = default;

    static constexpr Instant fromMicrosecondsSinceEpoch(std::int64_t us) { return Instant(us); }
    static Instant fromDateTime(const QDateTime &dateTime);
    static Instant now();

    // Seconds since 2001-01-01T00:00:00Z, the reference date of the stored JSON files; none
    // when the value is not finite or lies beyond about 146,000 years from it.
    static std::optional<Instant> fromSecondsSinceReferenceDate(double seconds);
    double secondsSinceReferenceDate() const;

    // ISO 8601 in UTC: "2024-05-01T12:30:00Z" (whole seconds), optionally with fractional digits.
    static std::optional<Instant> fromIso8601(const QString &text);
    QString iso8601WholeSeconds() const;
    // The same with the fraction of a second, when there is one, to the last digit that is not
    // zero ("2024-05-01T12:30:00.25Z").
    QString iso8601() const;

    constexpr std::int64_t microsecondsSinceEpoch() const { return m_us; }
    QDateTime toDateTime() const; // UTC, truncated to milliseconds
    // Whole seconds since the epoch, rounded towards the past.
    std::int64_t floorSeconds() const;
    // The microseconds within the second, 0 to 999'999.
    int subsecondMicroseconds() const;

    friend constexpr auto operator<=>(Instant, Instant) = default;

private:
    constexpr explicit Instant(std::int64_t us) : m_us(us) {}
    std::int64_t m_us = 0;
};

} // namespace pelidor
