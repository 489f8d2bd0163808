#pragma once

#include <QString>
#include <QStringList>

namespace pelidor::test {

// Texts for timestamp columns on which a reading of the client's own could part from the
// server's: a zone that a timestamp drops, a seventh digit of a second that the server rounds
// (once to microseconds, then again to a column's precision), forms and words only the server
// knows. Each goes into every column of `timestampColumns`; the rows must equal those a plain
// INSERT of the same texts as literals gives.
inline const char *const storedTimestampTexts[] = {
    "2024-01-02 03:04:05+05",            // an offset, which timestamp drops
    "2024-01-02 03:04:05.1234567Z",      // a seventh digit, rounded
    "2024-01-02T03:04:05.4999995Z",      // rounded up to .5, then to the next second for (0)
    "2024-05-01T12:30:00Z",              // the form the grid shows
    "2024-05-01T12:30:00.5Z",            // rounded for (0)
    "2024-05-01T23:59:59.999999Z",       // rounded into the next day for (0)
    "2024-01-02T03:04:05-03:30",         // an offset with minutes
    "2024-01-02 03:04:05 Europe/Berlin", // a zone by its region
    "2024-12-31 23:59:60Z",              // a leap second: the next minute
    "2024-05-01T24:00:00Z",              // the next midnight
    "2024-01-02 03:04:05",               // no zone: the session's for timestamptz
    "epoch",                             // a word
};

// Texts the server refuses for every timestamp type.
inline const char *const refusedTimestampTexts[] = {
    "2024-05-01T24:00:00.5Z",
    "2024-02-30T00:00:00Z",
};

inline const QStringList timestampColumns{QStringLiteral("ts"), QStringLiteral("tz"), QStringLiteral("tp"),
                                          QStringLiteral("tz0")};

// The definition of a table holding the texts: a key and one column per kind of timestamp.
inline QString timestampTableDefinition(const QString &qualifiedName)
{
    return QStringLiteral("CREATE TABLE %1 (id integer PRIMARY KEY, ts timestamp(0), tz timestamptz, tp timestamp, "
                          "tz0 timestamptz(0))")
        .arg(qualifiedName);
}

// One value: the rows of `stored` that differ from those of `reference` with the same key, as
// text ("3: (3,…) <> (3,…)"), or NULL when all are equal.
inline QString differingTimestampRowsSQL(const QString &stored, const QString &reference)
{
    return QStringLiteral("SELECT string_agg(format('%s: %s <> %s', coalesce(s.id, r.id), s, r), '; ' "
                          "ORDER BY coalesce(s.id, r.id)) FROM %1 s FULL JOIN %2 r ON s.id = r.id "
                          "WHERE s::text IS DISTINCT FROM r::text")
        .arg(stored, reference);
}

} // namespace pelidor::test
