#pragma once

#include <QStringView>

#include <optional>

namespace pelidor {

// A date written the ISO way (four-digit year, two-digit month and day), optionally followed by
// a time of day ("T" in either case or blanks or both, hours of one or two digits, minutes,
// optional seconds with an optional fraction), then optionally by a zone, after blanks or none.
// A zone is "Z", a numeric offset (a sign, then digits and colons) or a name or abbreviation (a
// letter, then letters, digits and "/_+-:"); whether the server knows it is not looked at.
// AM, PM, AD and BC, which the server takes after a time but which are no zones, are not read,
// nor is anything else. Fields are not checked against calendars or clocks.
struct ISOTimestampForm {
    bool hasTime = false;
    bool hasZone = false;
    // Hours, minutes, seconds and the fraction all zero; so too without a time.
    bool isMidnight = true;
    // The digits of the second's fraction; empty without one.
    QStringView fraction;
    // The form a column is proposed a timestamp for: a time after one "T" or one blank, with
    // two-digit hours, and a zone, if any, of "Z" or an offset of +HH, +HHMM or +HH:MM (or
    // with "-") written right after it.
    bool isCompact = false;

    static std::optional<ISOTimestampForm> read(QStringView text);
    // A time of day alone, optionally with a zone, as the time types take it.
    static std::optional<ISOTimestampForm> readTime(QStringView text);
    // A date alone, in the form a timestamp starts with.
    static bool isDate(QStringView text);
};

} // namespace pelidor
