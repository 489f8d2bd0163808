#pragma once

#include <QString>

namespace pelidor {

// Why typed text does not fit a column. The message is shown to the user unchanged.
struct DBValueParseError {
    QString message;

    friend bool operator==(const DBValueParseError &, const DBValueParseError &) = default;
};

} // namespace pelidor
