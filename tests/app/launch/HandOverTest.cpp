#include "app/shell/HandOverClient.h"
#include "app/shell/HandOverServer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pelidor;

namespace {

// The running program's socket and a second start asking it, over a real local socket. The
// window the program opens is a count here.
class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString socketPath() const { return m_folder.filePath(QStringLiteral("pelidor.socket")); }

    std::unique_ptr<HandOverServer> makeServer()
    {
        return std::make_unique<HandOverServer>(socketPath(), [this] { ++m_windowsOpened; });
    }

    // What a second start hears: empty while it waits.
    std::optional<bool> ask()
    {
        auto answer = std::make_shared<std::optional<bool>>();
        m_client.ask([answer](bool opened) { *answer = opened; });
        test::waitUntil([&] { return answer->has_value(); });
        return *answer;
    }

    // A socket file as a program killed with SIGKILL leaves it: bound once, listened on by nobody.
    void leaveSocketBehind() const
    {
        const QByteArray path = QFile::encodeName(socketPath());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(static_cast<size_t>(path.size()), sizeof address.sun_path);
        std::copy(path.cbegin(), path.cend(), address.sun_path);
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        ::close(descriptor);
        ASSERT_TRUE(QFile::exists(socketPath()));
    }

    QTemporaryDir m_folder;
    HandOverClient m_client{socketPath()};
    int m_windowsOpened = 0;
};

TEST_F(HandOverTest, EachRequestOpensOneWindowAndIsAnsweredOnceItIsOpen)
{
    std::unique_ptr<HandOverServer> server = makeServer();
    ASSERT_EQ(server->listen(), HandOverServer::Listening::Here);
    EXPECT_EQ(ask(), true);
    EXPECT_EQ(m_windowsOpened, 1);
    EXPECT_EQ(ask(), true);
    EXPECT_EQ(m_windowsOpened, 2);

    // Gone with the program: the next start finds nobody to ask.
    server.reset();
    EXPECT_FALSE(QFile::exists(socketPath()));
    EXPECT_EQ(ask(), false);
}

TEST_F(HandOverTest, WithoutAListeningProgramNothingIsAnswered)
{
    EXPECT_EQ(ask(), false); // no socket at all: the holder has not listened yet
    leaveSocketBehind();
    EXPECT_EQ(ask(), false); // a program killed with SIGKILL left its socket

    // The next program that takes the folder listens there all the same.
    std::unique_ptr<HandOverServer> server = makeServer();
    ASSERT_EQ(server->listen(), HandOverServer::Listening::Here);
    EXPECT_EQ(ask(), true);
    EXPECT_EQ(m_windowsOpened, 1);
}

// Two programs that could not take the data folder's lock start at once: the second neither
// replaces the first one's socket nor listens beside it, until the first has gone entirely
// (quitting, it still writes its files).
TEST_F(HandOverTest, OneProgramListensAtATime)
{
    std::unique_ptr<HandOverServer> first = makeServer();
    ASSERT_EQ(first->listen(), HandOverServer::Listening::Here);
    std::unique_ptr<HandOverServer> second = makeServer();
    EXPECT_EQ(second->listen(), HandOverServer::Listening::Elsewhere);
    EXPECT_EQ(ask(), true);
    first->stop(); // as at aboutToQuit
    EXPECT_EQ(second->listen(), HandOverServer::Listening::Elsewhere);
    first.reset();
    ASSERT_EQ(second->listen(), HandOverServer::Listening::Here);
    EXPECT_EQ(ask(), true);
    EXPECT_EQ(m_windowsOpened, 2);
}

TEST_F(HandOverTest, AQuittingProgramOpensNoWindowAndLeavesTheRequestUnanswered)
{
    std::unique_ptr<HandOverServer> server = makeServer();
    ASSERT_EQ(server->listen(), HandOverServer::Listening::Here);
    server->stop(); // as at aboutToQuit
    EXPECT_FALSE(QFile::exists(socketPath()));
    EXPECT_EQ(ask(), false);
    EXPECT_EQ(m_windowsOpened, 0);
}

TEST_F(HandOverTest, ARequestWhoseStartHasGoneOpensNoWindow)
{
    std::unique_ptr<HandOverServer> server = makeServer();
    ASSERT_EQ(server->listen(), HandOverServer::Listening::Here);
    // Asked and given up before this program read the request (it was stopped, or busy).
    {
        QLocalSocket gone;
        gone.connectToServer(socketPath());
        ASSERT_TRUE(gone.waitForConnected());
        gone.write(HandOverServer::request());
        ASSERT_TRUE(gone.waitForBytesWritten());
        gone.abort();
    }
    // Connections are taken in turn: by the time a later start is answered, the one before was
    // read and dropped.
    EXPECT_EQ(ask(), true);
    EXPECT_EQ(m_windowsOpened, 1);
}

// Keeps the quit it sees from reaching the application, after the server has noted it: installed
// before the server's filter, it runs after it.
class QuitSwallower : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return event->type() == QEvent::Quit || QObject::eventFilter(watched, event);
    }
};

TEST_F(HandOverTest, ARequestWaitsWhileAQuitIsBeingDecided)
{
    QuitSwallower swallower;
    QCoreApplication::instance()->installEventFilter(&swallower);
    std::unique_ptr<HandOverServer> server = makeServer();
    ASSERT_EQ(server->listen(), HandOverServer::Listening::Here);

    for (const bool quitGoesAhead : {true, false}) {
        SCOPED_TRACE(quitGoesAhead ? "the quit goes ahead" : "the quit is refused");
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);

        // The request arrives in the same turn of the event loop as the quit.
        QLocalSocket start;
        start.connectToServer(socketPath());
        ASSERT_TRUE(start.waitForConnected());
        start.write(HandOverServer::request());
        ASSERT_TRUE(start.waitForBytesWritten());
        for (int turn = 0; turn < 100; ++turn)
            QCoreApplication::processEvents(); // never waits, so the loop does not turn again
        EXPECT_EQ(m_windowsOpened, 0);

        if (quitGoesAhead) {
            server->stop();
            EXPECT_TRUE(start.waitForDisconnected() || start.state() == QLocalSocket::UnconnectedState);
            EXPECT_EQ(start.readAll(), QByteArray());
            EXPECT_EQ(m_windowsOpened, 0);
            server = makeServer();
            ASSERT_EQ(server->listen(), HandOverServer::Listening::Here);
        } else {
            // The loop turns again: the quit was refused, and the request is served.
            ASSERT_TRUE(test::waitUntil([&] { return start.canReadLine(); }));
            EXPECT_EQ(start.readLine(), HandOverServer::openedAnswer());
            EXPECT_EQ(m_windowsOpened, 1);
        }
    }
    QCoreApplication::instance()->removeEventFilter(&swallower);
}

} // namespace
