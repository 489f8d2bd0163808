#pragma once

#include <QString>

#include <optional>

namespace pelidor {

// A session setting that a connection keeps in one form for the statements the user runs, so that
// the values it reads as text, and what is copied, exported or written back from them, read the
// same in any other session; and a value of it that is not that form.
struct KeptSetting {
    // As the server spells it ("DateStyle").
    QString name{};
    // The value in question (a statement's, the session's default, one found set); none when it is
    // known only as a statement runs.
    std::optional<QString> value{};
    // What the connection keeps it at, in words ("IntervalStyle at postgres").
    QString kept{};

    friend bool operator==(const KeptSetting &, const KeptSetting &) = default;
};

} // namespace pelidor
