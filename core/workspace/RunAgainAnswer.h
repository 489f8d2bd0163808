#pragma once

#include <QString>

#include <optional>

namespace pelidor {

// The answer to whether an export may run its statement again: go ahead or not, and, when the
// tab refused it rather than the user (it can no longer run as it was chosen), why.
struct RunAgainAnswer {
    bool agreed = false;
    std::optional<QString> refusal;

    static RunAgainAnswer given(bool agreed) { return {agreed, std::nullopt}; }
    static RunAgainAnswer refused(QString why) { return {false, std::move(why)}; }

    friend bool operator==(const RunAgainAnswer &, const RunAgainAnswer &) = default;
};

} // namespace pelidor
