#pragma once

#include <QStringView>

#include <optional>

namespace pelidor {

// A timestamp written the ISO way: a date (four-digit year, two-digit month and day), "T" or a
// space, hours and minutes, optional seconds with an optional fraction, then nothing, "Z", or
// an offset of +HH, +HHMM or +HH:MM (or with "-"). Fields are not checked against calendars
// or clocks.
struct ISOTimestampForm {
    bool hasZone = false;
    // Hours, minutes, seconds and the fraction all zero.
    bool isMidnight = true;
    // The digits of the second's fraction; empty without one.
    QStringView fraction;

    static std::optional<ISOTimestampForm> read(QStringView text);
    // A date alone, in the form a timestamp starts with.
    static bool isDate(QStringView text);
};

} // namespace pelidor
