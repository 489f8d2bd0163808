// Times what a SQL tab adds per result before it lets the result be edited: counting the reads
// of the source table in the statement's plan (sourceTableReadsPerRow), beside the statement
// itself (query, all rows read) and the description of its table (tableInfoForSourceTableID,
// asked once per table and run); the count again right after the statement inside an open
// transaction block. Connects with the usual PostgreSQL environment variables (see
// EnvironmentConnection.h); result-trace.sh makes the fixture.
//
//   pelidor_result_trace ROUNDS SQL...
//
// Prints, per statement, the median, the fastest and the slowest of ROUNDS rounds of each, in
// milliseconds (the fastest tells most on a busy machine), and the count of reads.

#include "BenchProgram.h"
#include "EnvironmentConnection.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pelidor;

namespace {

struct Times {
    std::vector<double> milliseconds;

    void add(const QElapsedTimer &clock) { milliseconds.push_back(double(clock.nsecsElapsed()) / 1e6); }
    QString summary()
    {
        std::sort(milliseconds.begin(), milliseconds.end());
        return QStringLiteral("%1 ms (fastest %2, slowest %3)")
            .arg(milliseconds[milliseconds.size() / 2], 0, 'f', 2)
            .arg(milliseconds.front(), 0, 'f', 2)
            .arg(milliseconds.back(), 0, 'f', 2);
    }
};

QCoro::Task<int> run(QStringList arguments)
{
    if (arguments.size() < 2 || arguments[0].toInt() < 1) {
        std::fprintf(stderr, "usage: pelidor_result_trace ROUNDS SQL...\n");
        co_return 2;
    }
    const int rounds = arguments.takeFirst().toInt();
    auto connection = co_await bench::connectFromEnvironment(ConnectionTuning{.maxSessions = 1});
    for (const QString &sql : std::as_const(arguments)) {
        Times statement, description, reads, readsInBlock;
        std::optional<int> count;
        qsizetype rows = 0;
        // One round more than timed: the first warms the server's caches and ours.
        for (int round = 0; round <= rounds; ++round) {
            QElapsedTimer clock;
            clock.start();
            QueryStream stream = co_await connection->query(sql, {});
            rows = 0;
            while (co_await stream.rows.next())
                ++rows;
            if (round > 0)
                statement.add(clock);
            const std::optional<quint32> table = stream.columns.value(0).sourceTableID;
            if (!table) {
                std::fprintf(stderr, "the first column names no table: %s\n", qPrintable(sql));
                co_return 1;
            }
            clock.restart();
            const std::optional<TableInfo> info = co_await connection->tableInfoForSourceTableID(*table);
            if (round > 0)
                description.add(clock);
            clock.restart();
            count = co_await connection->sourceTableReadsPerRow(sql, *table);
            if (round > 0)
                reads.add(clock);
            if (!info)
                co_return 1;

            // The same inside a transaction block, the statement run there first as a tab runs it.
            co_await connection->execute(QStringLiteral("BEGIN"));
            stream = co_await connection->query(sql, {});
            while (co_await stream.rows.next()) {
            }
            clock.restart();
            const std::optional<int> inBlock = co_await connection->sourceTableReadsPerRow(sql, *table);
            if (round > 0)
                readsInBlock.add(clock);
            co_await connection->execute(QStringLiteral("ROLLBACK"));
            if (inBlock != count) {
                std::fprintf(stderr, "inside a transaction block the count differs: %s\n", qPrintable(sql));
                co_return 1;
            }
        }
        std::printf("%s\n  statement (%lld rows) %s; description %s; reads per row (%s) %s; inside a transaction "
                    "block %s\n",
                    qPrintable(sql), static_cast<long long>(rows), qPrintable(statement.summary()),
                    qPrintable(description.summary()), count ? qPrintable(QString::number(*count)) : "unknown",
                    qPrintable(reads.summary()), qPrintable(readsInBlock.summary()));
    }
    co_await connection->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchProgram(argc, argv, run);
}
