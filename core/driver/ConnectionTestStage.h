#pragma once

#include <QString>

#include <optional>

namespace pelidor {

// One stage of a connection test: "SSH tunnel", "authentication" or "query (SELECT 1)".
struct ConnectionTestStage {
    QString name{};
    bool passed = false;
    // A detail for a passed stage, the failure's text for a failed one.
    std::optional<QString> message{};

    friend bool operator==(const ConnectionTestStage &, const ConnectionTestStage &) = default;
};

} // namespace pelidor
