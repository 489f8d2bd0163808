#pragma once

#include <QString>

#include <optional>

namespace pelidor {

// The secrets handed to a driver for one connect; the driver never persists them. Absent
// means there is no such secret: callers turn empty form fields into absent values first.
struct ConnectionSecrets {
    std::optional<QString> dbPassword{};
    std::optional<QString> sshPassword{};
    std::optional<QString> sshKeyPassphrase{};

    friend bool operator==(const ConnectionSecrets &, const ConnectionSecrets &) = default;
};

} // namespace pelidor
