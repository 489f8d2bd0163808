#pragma once

#include "core/importexport/ImportError.h"
#include "core/importexport/ImportRunner.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/postgres/PostgresTestSupport.h"
#include "core/util/CancellationError.h"

#include "support/ImportProgressPrinter.h"
#include "support/LibpqConnection.h"
#include "support/QtPrinters.h"
#include "support/ServerSchemaTest.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace pelidor::test {

// A schema of its own per test (a name with a quotation mark, capitals, a blank and a
// non-ASCII letter), files in a temporary folder, the project's driver for the imports and a
// plain libpq session that watches from outside, all on the cluster without TLS.
class ImportServerTest : public ServerSchemaTest
{
protected:
    ImportServerTest() : ServerSchemaTest(QStringLiteral("\u00cfm\"port ")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        ASSERT_TRUE(folder.isValid());
        observer = connectLibpq(pg);
        // A table that the import holds locked must not hang a look from outside.
        LibpqResult(PQexec(observer.get(), "SET lock_timeout = '2s'"));
    }

    void TearDown() override
    {
        observer.reset();
        ServerSchemaTest::TearDown();
    }

    std::shared_ptr<DatabaseConnection> connectToServer() override
    {
        return connectAs(configFor(pg, pg.plainPort, TLSMode::Disable), pg.password);
    }

    // Runs SQL with "%T(name)" standing for the qualified name of a table of the schema.
    void run(const QString &sql) const { await(connection->execute(expandTables(sql))); }

    // What another session sees: one value as text, "NULL" for NULL, "<error>" when the
    // statement fails.
    std::string observe(const QString &sql) const
    {
        LibpqResult result(PQexec(observer.get(), expandTables(sql).toUtf8().constData()));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
            return std::string("<error> ") + PQerrorMessage(observer.get());
        return PQgetisnull(result.get(), 0, 0) ? "NULL" : PQgetvalue(result.get(), 0, 0);
    }

    // The rows of a table as one JSON array text, in the order of its first column.
    std::string contents(const QString &name) const
    {
        return observe(QStringLiteral("SELECT coalesce(json_agg(t ORDER BY 1)::text, '[]') FROM %T(") + name
                       + QStringLiteral(") t"));
    }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = folder.filePath(name);
        writeAll(path, bytes);
        return path;
    }

    // An Append request for an existing table, mapping the CSV fields in order to the columns.
    ImportRequest appendRequest(const QString &path, const QString &tableName, const QStringList &columns,
                                ImportTargetMode mode = ImportTargetMode::Append) const
    {
        ImportRequest request{.fileURL = path,
                              .delimiter = QStringLiteral(","),
                              .hasHeaderRow = true,
                              .mode = mode,
                              .table = table(tableName)};
        for (qsizetype i = 0; i < columns.size(); ++i)
            request.mappings.append({i, columns[i], columns[i]});
        for (const ColumnInfo &column : await(connection->tableInfo(table(tableName))).columns)
            request.columnTypes.insert(column.name, column.typeName);
        return request;
    }

    struct Outcome {
        std::optional<ImportProgress> result;
        std::optional<qint64> rows; // the result's rows the server reported stored
        QList<ImportProgress> reports;
        std::exception_ptr error;

        // The ImportError description, or what else was thrown.
        QString failure() const
        {
            if (!error)
                return QStringLiteral("<no error>");
            try {
                std::rethrow_exception(error);
            } catch (const ImportError &e) {
                return e.description();
            } catch (const CancellationError &) {
                return QStringLiteral("<cancelled>");
            } catch (const DBError &e) {
                return QStringLiteral("<DBError> ") + e.errorDescription();
            } catch (const std::exception &e) {
                return QStringLiteral("<other> ") + QString::fromUtf8(e.what());
            }
        }
    };

    // Runs an import; `onReport` runs in the progress callback, while the run waits for it.
    // Every run must have given its leased session back, whatever the outcome.
    Outcome import(const ImportRequest &request, const std::function<void(const ImportProgress &)> &onReport = {},
                   std::stop_token token = {}, int timeoutMs = 60'000) const
    {
        Outcome outcome;
        try {
            outcome.result = await(ImportRunner::run(
                                       request, connection, dialect,
                                       [&](const ImportProgress &report) {
                                           outcome.reports.append(report);
                                           if (onReport)
                                               onReport(report);
                                       },
                                       token),
                                   timeoutMs);
            outcome.rows = outcome.result->rowsImported;
        } catch (...) {
            outcome.error = std::current_exception();
        }
        EXPECT_EQ(connection->leasedSessionCount(), 0);
        return outcome;
    }

    std::shared_ptr<const SQLDialect> dialect = std::make_shared<PostgresSQLDialect>();
    QTemporaryDir folder;
    LibpqConnection observer;
};

} // namespace pelidor::test
