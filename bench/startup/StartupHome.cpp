// Fills a home folder for the start-up benchmark: 100 saved connections and a session of 50
// tabs on the first of them, half table tabs and half SQL tabs with a buffer each. Every
// connection names a loopback port that this program holds open and never answers, so a
// connection the benchmark selects stays connecting, as a slow server's would, instead of
// failing. It prints "ready" once the home is written and holds the port until it is ended.
//
// Usage: pelidor_startup_home HOME
#include "../postgres/BenchProgram.h"
#include "core/models/ConnectionConfig.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/InMemorySecretsStore.h"
#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/SessionStore.h"
#include "core/util/JsonReader.h"
#include "tests/support/SilentListener.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace pelidor;

int main(int argc, char *argv[])
{
    return bench::runBenchProgram(argc, argv, [](QStringList arguments) -> QCoro::Task<int> {
        if (arguments.size() != 1) {
            std::fprintf(stderr, "usage: pelidor_startup_home HOME\n");
            co_return 2;
        }
        // Taken in the kernel's queue and never answered; held while this program runs.
        const test::SilentListener silent;
        const int port = silent.port();
        if (port == 0) {
            std::fprintf(stderr, "no loopback port\n");
            co_return 1;
        }
        const QString appDirectory = arguments[0] + QStringLiteral("/.local/share/pelidor");
        const QString buffers = appDirectory + QStringLiteral("/Buffers");
        if (!QDir().mkpath(buffers))
            co_return 1;

        QList<ConnectionConfig> connections;
        for (int i = 0; i < 100; ++i) {
            ConnectionConfig config;
            config.id = QUuid::createUuid();
            config.name = QStringLiteral("server %1").arg(i + 1);
            config.host = QStringLiteral("127.0.0.1");
            config.port = port;
            config.database = QStringLiteral("app");
            config.user = QStringLiteral("app");
            connections.append(config);
        }
        ConnectionsStore store(appDirectory, std::make_shared<InMemorySecretsStore>());
        co_await store.replaceAll(connections);

        ConnectionSessionState state;
        for (int i = 0; i < 50; ++i) {
            SessionTabState tab;
            tab.id = QUuid::createUuid();
            tab.database = QStringLiteral("app");
            if (i % 2 == 0) {
                tab.kind = SessionTabState::Kind::table(QStringLiteral("public"), QStringLiteral("table_%1").arg(i));
                tab.title = QStringLiteral("table_%1").arg(i);
            } else {
                tab.kind = SessionTabState::Kind::sql();
                tab.title = QStringLiteral("Query %1").arg(i);
                QFile buffer(buffers + QLatin1Char('/') + uuidToJson(tab.id) + QStringLiteral(".sql"));
                if (!buffer.open(QIODevice::WriteOnly) || buffer.write("SELECT * FROM table_1 WHERE id = 1;\n") < 0)
                    co_return 1;
            }
            state.tabs.append(tab);
        }
        state.activeTabID = state.tabs.front().id;
        SessionSnapshot session;
        session.connections.insert(uuidToJson(connections.front().id), state);
        SessionStore(appDirectory + QStringLiteral("/session.json")).writeNowSynchronously(session);

        std::printf("ready\n");
        std::fflush(stdout);
        // The port stays open until the benchmark ends this program.
        for (;;)
            ::pause();
    });
}
