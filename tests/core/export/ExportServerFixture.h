#pragma once

#include "core/postgres/PostgresSQLDialect.h"
#include "core/postgres/PostgresTestSupport.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

namespace pelidor::test {

// A schema of the test's own on the test server (tests run in parallel), a connection as the
// test user and a temporary folder for the files.
class ExportServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto service = postgresService();
        PELIDOR_REQUIRE_SERVICE(service.has_value(), "the test PostgreSQL service");
        pg = *service;
        connection = connectUser(pg);
        schema = QStringLiteral("export_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
        ASSERT_TRUE(folder.isValid());
    }

    void TearDown() override
    {
        if (!connection)
            return;
        exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
        await(connection->close());
    }

    void exec(const QString &sql) { await(connection->execute(sql, {})); }

    TableIdentifier table(const QString &name) const { return {schema, name}; }

    // A table "name" with an integer key "id" and a text column, holding rows 1 … count.
    void makeNumbers(const QString &name, int count)
    {
        exec(QStringLiteral("CREATE TABLE %1.%2 (id int PRIMARY KEY, label text)")
                 .arg(schema, dialect->quoteIdentifier(name)));
        exec(QStringLiteral("INSERT INTO %1.%2 SELECT g, 'row ' || g FROM generate_series(1, %3) g")
                 .arg(schema, dialect->quoteIdentifier(name))
                 .arg(count));
        exec(QStringLiteral("ANALYZE %1.%2").arg(schema, dialect->quoteIdentifier(name)));
    }

    QString path(const QString &name) const { return QDir(folder.path()).filePath(name); }
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }

    PostgresService pg;
    std::shared_ptr<DatabaseConnection> connection;
    const std::shared_ptr<const SQLDialect> dialect = std::make_shared<PostgresSQLDialect>();
    QString schema;
    QTemporaryDir folder;
};

} // namespace pelidor::test
