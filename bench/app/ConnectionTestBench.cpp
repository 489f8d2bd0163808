// The connection sheet testing a server that never answers: a local port that accepts the
// connection and then says nothing, so the real driver waits on it as on an unreachable host.
// Measured: the longest time the GUI thread was kept from its events while the test waited
// (against the same second with no test running), and how long "Stop" took to end the test on
// screen.

#include "bench/StallMeter.h"
#include "app/base/AppSeams.h"
#include "app/connections/ConnectionSheet.h"
#include "app/connections/ConnectionSheetModel.h"
#include "app/connections/TestConnectionModel.h"
#include "core/persistence/ConnectionsStore.h"
#include "core/persistence/InMemorySecretsStore.h"
#include "core/postgres/PostgresDriver.h"
#include "core/workspace/ConnectionsManager.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace pelidor;

namespace {

std::shared_ptr<ConnectionsStore> openStore(const QString &directory, std::shared_ptr<SecretsStore> secrets)
{
    std::shared_ptr<ConnectionsStore> store;
    QEventLoop loop;
    [&]() -> QCoro::Task<> {
        store = co_await ConnectionsStore::open(directory, std::move(secrets));
        loop.quit();
    }();
    if (!store)
        loop.exec();
    return store;
}

// The longest time the event loop could not react over `milliseconds` of it.
double longestStallMs(int milliseconds)
{
    bench::StallMeter stalls;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    return stalls.longestMs();
}

// A listening port on the loopback interface that never accepts: a client's connection
// completes in the kernel's queue and then hears nothing. Closing it refuses what is queued.
class SilentPort
{
public:
    SilentPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_socket, 8) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentPort() { close(); }
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    int port() const { return m_port; }
    void close()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }

private:
    int m_socket;
    int m_port = 0;
};

QPushButton *buttonWithText(QWidget &root, const QString &text)
{
    for (QPushButton *button : root.findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

void BM_ConnectionTestWaitAndStop(benchmark::State &state)
{
    QTemporaryDir folder;
    const auto secrets = std::make_shared<InMemorySecretsStore>();
    ConnectionsManager manager(std::make_shared<PostgresDriver>(), openStore(folder.path(), secrets),
                               ConnectionTuning::defaultTuning());
    double idleStallMs = 0, waitingStallMs = 0, stopUs = 0;
    for (auto _ : state) {
        // Nothing is ever accepted or answered: the connection sits in the listen queue.
        SilentPort silent;
        if (silent.port() == 0) {
            state.SkipWithError("no loopback port to listen on");
            return;
        }
        ConnectionSheet sheet(&manager, std::nullopt, AppSeams::system());
        sheet.show();
        sheet.model()->editDraft([&](ConnectionDraft &draft) {
            draft.host = QStringLiteral("127.0.0.1");
            draft.portText = QString::number(silent.port());
            draft.database = QStringLiteral("app");
            draft.user = QStringLiteral("me");
            draft.tlsMode = TLSMode::Disable;
        });
        QCoreApplication::processEvents();
        idleStallMs = std::max(idleStallMs, longestStallMs(1000));

        QTest::mouseClick(buttonWithText(sheet, QStringLiteral("Test Connection")), Qt::LeftButton);
        if (!sheet.testModel()->isRunning()) {
            state.SkipWithError("the test did not start");
            return;
        }
        waitingStallMs = std::max(waitingStallMs, longestStallMs(1000));

        QPushButton *stop = buttonWithText(sheet, QStringLiteral("Stop"));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(stop, Qt::LeftButton);
        while (stop->isVisible() || sheet.testModel()->isRunning())
            QCoreApplication::processEvents();
        stopUs = std::max(stopUs, clock.nsecsElapsed() / 1e3);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);

        // Closing the port refuses the queued connection: the abandoned attempt ends.
        silent.close();
        QTest::qWait(200);
    }
    state.counters["idle_longest_stall_ms"] = idleStallMs;
    state.counters["waiting_longest_stall_ms"] = waitingStallMs;
    state.counters["stop_us"] = stopUs;
}
BENCHMARK(BM_ConnectionTestWaitAndStop)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(5);

} // namespace
