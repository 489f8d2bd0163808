#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// A change of a session setting that a statement asks for, read as the server's grammar takes it.
struct SettingChange {
    enum class Kind {
        // SET [SESSION | LOCAL] name {TO | =} value[, …], SET NAMES value, set_config('name', value, …).
        Set,
        // RESET name, SET name {TO | =} DEFAULT, SET NAMES [DEFAULT], set_config('name', NULL, …):
        // back to the session's default.
        Reset,
        // RESET ALL, DISCARD ALL: every setting back to its default.
        ResetAll,
    };
    Kind kind = Kind::Set;
    // The setting's name in lower case (the server matches names in any case); empty for ResetAll.
    QString name{};
    // For Set: the value's items in order as the server receives them (a string's or quoted
    // identifier's content, a word in lower case, a number's text); none when the value is an
    // expression known only as the statement runs.
    std::optional<QStringList> values{};

    friend bool operator==(const SettingChange &, const SettingChange &) = default;
};

} // namespace pelidor
