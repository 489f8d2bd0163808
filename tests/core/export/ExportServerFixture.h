#pragma once

#include "core/postgres/PostgresSQLDialect.h"
#include "core/postgres/PostgresTestSupport.h"
#include "support/QtPrinters.h"
#include "support/ServerSchemaTest.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

namespace pelidor::test {

// A schema of the test's own on the test server (tests run in parallel), a connection as the
// test user and a temporary folder for the files.
class ExportServerFixture : public ServerSchemaTest
{
protected:
    ExportServerFixture() : ServerSchemaTest(QStringLiteral("export_")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        ASSERT_TRUE(folder.isValid());
    }

    void exec(const QString &sql) { await(connection->execute(sql, {})); }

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
    // The files in the folder, hidden ones included (an unfinished export's new file is hidden).
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    const std::shared_ptr<const SQLDialect> dialect = std::make_shared<PostgresSQLDialect>();
    QTemporaryDir folder;
};

} // namespace pelidor::test
