#pragma once

#include <QStringView>

#include <optional>

namespace pelidor {

// A date written the ISO way (four-digit year, two-digit month and day), optionally followed by
// a time of day ("T" in either case or blanks or both, hours of one or two digits, minutes,
// optional seconds with an optional fraction), then optionally by a zone, after blanks or none.
// A zone is "Z", a numeric offset (a sign, then digits and colons) or a name or abbreviation (a
// letter, then letters, digits and "/_+-:"); whether the server knows it is not looked at. A
// name whose leading letters are a word the server reads before zones is no zone: its special
// values (epoch, infinity, now, today, tomorrow, yesterday, allballs), which replace the date or
// time written before them or stop the server's input, AM, PM, AD, BC and the labels of its ISO
// and Julian forms. A text with one is not read, nor is anything else. Fields are not checked
// against calendars or clocks (the server refuses what does not fit them), but a second of 60,
// which the server takes, is told apart.
struct ISOTimestampForm {
    bool hasTime = false;
    bool hasZone = false;
    // Hours, minutes, seconds and the fraction all zero; so too without a time.
    bool isMidnight = true;
    // The seconds read 60: a leap second, which the server moves to the next minute's first.
    bool isLeapSecond = false;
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
