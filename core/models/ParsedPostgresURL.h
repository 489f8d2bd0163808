#pragma once

#include "core/models/TLSMode.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace pelidor {

// A connection URL taken apart. Every text is percent-decoded; optional parts are absent unless
// the URL carries them. The password is a secret: it is handed to the form's secrets only.
struct ParsedPostgresURL {
    QString host;               // never empty
    std::optional<qint64> port; // as written, not range-checked
    std::optional<QString> database;
    std::optional<QString> user;
    std::optional<QString> password;
    std::optional<QString> sslMode; // the first "sslmode" query parameter's value

    // The TLS mode that sslMode asks for: "disable"; "allow" and "prefer" as prefer;
    // "require", "verify-ca" and "verify-full" as require (the driver verifies no certificate
    // in any mode). None for any other text, compared case-sensitively, and without sslMode.
    std::optional<TLSMode> tlsMode() const;

    friend bool operator==(const ParsedPostgresURL &, const ParsedPostgresURL &) = default;
};

size_t qHash(const ParsedPostgresURL &url, size_t seed = 0) noexcept;

} // namespace pelidor
