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

// Connects to the cluster on `port` as the given user; a failure is a test failure (the
// connection is then unusable).
inline LibpqConnection connectLibpqAs(const PostgresService &pg, int port, const char *sslmode, const QString &user,
                                      const QString &password, const QString &database)
{
    const QByteArray host = pg.host.toUtf8(), portText = QByteArray::number(port), userText = user.toUtf8(),
                     passwordText = password.toUtf8(), db = database.toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", "sslmode", "client_encoding", nullptr};
    const char *values[] = {host.constData(),
                            portText.constData(),
                            userText.constData(),
                            passwordText.constData(),
                            db.constData(),
                            sslmode,
                            "UTF8",
                            nullptr};
    LibpqConnection conn(PQconnectdbParams(keys, values, 0));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        ADD_FAILURE() << "connect: " << PQerrorMessage(conn.get());
    return conn;
}

// Connects to the plain cluster as the test user.
inline LibpqConnection connectLibpq(const PostgresService &pg)
{
    return connectLibpqAs(pg, pg.plainPort, "disable", pg.user, pg.password, pg.database);
}

} // namespace pelidor::test
