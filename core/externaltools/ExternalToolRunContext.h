#pragma once

#include "core/models/TLSMode.h"

#include <QString>

#include <optional>

namespace pelidor {

// How a PostgreSQL client program (pg_dump, pg_restore, psql) reaches a saved connection's
// server: the endpoint the connection itself was opened on (for a tunnelled connection the
// tunnel's local end), the saved user and TLS mode, and the stored database password.
struct ExternalToolRunContext {
    QString host;
    qint64 port = 0;
    QString user;
    TLSMode tlsMode = TLSMode::Prefer;
    std::optional<QString> password;

    friend bool operator==(const ExternalToolRunContext &, const ExternalToolRunContext &) = default;
};

} // namespace pelidor
