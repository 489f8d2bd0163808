#pragma once

#include "core/postgres/PostgresSQLDialect.h"
#include "core/postgres/PostgresTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>
#include <span>

namespace pelidor::test {

// A connection to the test PostgreSQL and a schema of the test's own on it, created before the
// test and dropped with everything in it afterwards. Tests run side by side: each works and
// compares only inside its own schema. The schema's name is the prefix given and a random number;
// a prefix with quotation marks, capitals, blanks or non-ASCII letters exercises quoting.
//
// A fixture that derives from it calls ServerSchemaTest::SetUp() first and returns when that
// skipped or failed (`serverReady()` is false), and calls ServerSchemaTest::TearDown() last.
class ServerSchemaTest : public ::testing::Test
{
protected:
    explicit ServerSchemaTest(QString schemaPrefix) : m_schemaPrefix(std::move(schemaPrefix)) {}

    void SetUp() override
    {
        const auto service = postgresService();
        PELIDOR_REQUIRE_SERVICE(service.has_value(), "the test PostgreSQL service");
        pg = *service;
        schema = m_schemaPrefix + QString::number(std::random_device()());
        connection = connectToServer();
        await(connection->execute(QStringLiteral("CREATE SCHEMA ") + quotedSchema()));
    }

    void TearDown() override
    {
        if (!connection)
            return;
        await(connection->execute(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(quotedSchema())));
        await(connection->close());
    }

    // How `connection` reaches the server: the test user over TLS unless a fixture says otherwise.
    virtual std::shared_ptr<DatabaseConnection> connectToServer() { return connectUser(pg); }

    bool serverReady() const { return connection && !IsSkipped() && !HasFatalFailure(); }

    QString quotedSchema() const { return schemaDialect().quoteIdentifier(schema); }
    TableIdentifier table(const QString &name) const { return {schema, name}; }
    QString qualified(const QString &name) const { return schemaDialect().qualifiedName(table(name)); }

    // The SQL with "%T(name)" standing for the quoted, qualified name of a table of the schema.
    QString expandTables(QString sql) const
    {
        static const QRegularExpression placeholder(QStringLiteral("%T\\(([^)]*)\\)"));
        QRegularExpressionMatch match;
        while ((match = placeholder.match(sql)).hasMatch())
            sql.replace(match.capturedStart(), match.capturedLength(), qualified(match.captured(1)));
        return sql;
    }

    // Runs each statement with "%1" standing for the quoted schema.
    void runInSchema(const std::shared_ptr<DatabaseConnection> &on, std::span<const char *const> statements) const
    {
        for (const char *sql : statements)
            await(on->execute(QString::fromUtf8(sql).arg(quotedSchema())));
    }

    PostgresService pg;
    std::shared_ptr<DatabaseConnection> connection;
    QString schema;

private:
    static const PostgresSQLDialect &schemaDialect()
    {
        static const PostgresSQLDialect dialect;
        return dialect;
    }

    QString m_schemaPrefix;
};

} // namespace pelidor::test
