#pragma once

#include <QHashFunctions>

#include <optional>

namespace pelidor {

// Per-connection limits derived from the user's preferences. Times are in seconds; an absent
// time, or one not above 0, switches that limit off.
struct ConnectionTuning {
    // Idle time after which the connection is pinged.
    std::optional<double> keepAliveInterval{};
    // Client-side limit on one statement's first row, and on each wait for a further row.
    std::optional<double> queryTimeout{};
    // Extra sessions one connection may lease at a time.
    int maxSessions = 0;
    // How long an explicit transaction of an SQL tab may stay open before it is rolled back.
    // The driver only carries it (to leased sessions too); the SQL tab acts on it.
    std::optional<double> transactionTimeout{};

    // The fallback when no preferences are available, and the tuning of a plain connect.
    static constexpr ConnectionTuning defaultTuning()
    {
        return ConnectionTuning{.keepAliveInterval = 30.0,
                                .queryTimeout = 300.0,
                                .maxSessions = 8,
                                .transactionTimeout = 600.0};
    }

    friend bool operator==(const ConnectionTuning &, const ConnectionTuning &) = default;
};

size_t qHash(const ConnectionTuning &tuning, size_t seed = 0) noexcept;

} // namespace pelidor
