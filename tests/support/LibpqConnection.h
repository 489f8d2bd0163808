#pragma once

#include "support/TestServices.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>

namespace pelidor::test {

// A plain libpq session to the test server for tests that check generated SQL against the server
// without the driver (link PostgreSQL::PostgreSQL through the folder's libs.cmake).
struct LibpqConnectionDeleter {
    void operator()(PGconn *conn) const { PQfinish(conn); }
};
struct LibpqResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using LibpqConnection = std::unique_ptr<PGconn, LibpqConnectionDeleter>;
using LibpqResult = std::unique_ptr<PGresult, LibpqResultDeleter>;

// Connects to the plain cluster; a failure is a test failure (the connection is then unusable).
inline LibpqConnection connectLibpq(const PostgresService &pg)
{
    const QByteArray host = pg.host.toUtf8(), port = QByteArray::number(pg.plainPort),
                     user = pg.user.toUtf8(), password = pg.password.toUtf8(), db = pg.database.toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", "sslmode", "client_encoding", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), password.constData(),
                            db.constData(),   "disable",        "UTF8",           nullptr};
    LibpqConnection conn(PQconnectdbParams(keys, values, 0));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        ADD_FAILURE() << "connect: " << PQerrorMessage(conn.get());
    return conn;
}

} // namespace pelidor::test
