#include "core/persistence/SessionSnapshot.h"
#include "core/persistence/SessionStore.h"
#include "core/util/ObservableStore.h"
#include "core/workspace/SessionAutosaver.h"

#include "support/TestFiles.h"
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace pelidor;
using pelidor::test::readAll;
using namespace std::chrono_literals;

namespace {

// Stands in for the stores a session snapshot is made of: one table tab's page.
class PageStore : public ObservableStore
{
public:
    qint64 page() const { return m_page; }
    void setPage(qint64 page) { assign(m_page, page); }

private:
    qint64 m_page = 0;
};

const QString kKey = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
const QUuid kTabId = QUuid::fromString(QStringLiteral("0E3B4C6A-1F2D-4E5F-8A9B-0C1D2E3F4A5B"));

SessionSnapshot snapshotAtPage(qint64 page)
{
    SessionTabState tab{kTabId, SessionTabState::Kind::table(QStringLiteral("public"), QStringLiteral("users")),
                        QStringLiteral("app"), QStringLiteral("users"), TableTabSessionState{}};
    tab.table->pageIndex = page;
    return SessionSnapshot{{{kKey, ConnectionSessionState{{tab}, kTabId}}}};
}

// Long enough for a save that should not happen to have happened.
constexpr int kQuietMs = int(SessionAutosaver::debounce.count()) * 3;

class SessionAutosaverTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("session.json")); }

    std::unique_ptr<SessionAutosaver> makeAutosaver()
    {
        auto autosaver = std::make_unique<SessionAutosaver>(m_store, [this] {
            ++m_snapshots;
            return snapshotAtPage(m_pages.page());
        });
        autosaver->watch(&m_pages);
        return autosaver;
    }

    // Waits until the file holds the snapshot at that page.
    bool waitForPage(qint64 page)
    {
        const QByteArray expected = snapshotAtPage(page).toJsonData();
        return QTest::qWaitFor([&] { return readAll(path()) == expected; }, 10'000);
    }

    QTemporaryDir m_dir;
    std::shared_ptr<SessionStore> m_store = std::make_shared<SessionStore>(path());
    PageStore m_pages;
    int m_snapshots = 0;
};

} // namespace

TEST_F(SessionAutosaverTest, WritesOnceAfterABurstOfChanges)
{
    auto autosaver = makeAutosaver();
    // Changes made before start() (restoring the session) save nothing.
    m_pages.setPage(1);
    autosaver->start();
    autosaver->start();
    EXPECT_TRUE(autosaver->isWatching());
    EXPECT_FALSE(autosaver->isSavePending());
    QTest::qWait(kQuietMs);
    EXPECT_EQ(m_snapshots, 0);
    EXPECT_FALSE(QFile::exists(path())) << "nothing changed since start()";

    m_pages.setPage(2);
    m_pages.setPage(3);
    autosaver->noteChange();
    m_pages.setPage(4);
    EXPECT_TRUE(autosaver->isSavePending());
    EXPECT_EQ(m_snapshots, 0) << "the snapshot is taken when the wait ends, not per change";
    ASSERT_TRUE(waitForPage(4));
    QTest::qWait(kQuietMs);
    EXPECT_EQ(m_snapshots, 1);

    // A later change makes a second write.
    m_pages.setPage(5);
    ASSERT_TRUE(waitForPage(5));
    EXPECT_EQ(m_snapshots, 2);
}

TEST_F(SessionAutosaverTest, StopDropsTheWaitingSaveAndEndsWatchingForGood)
{
    auto autosaver = makeAutosaver();
    autosaver->start();
    m_pages.setPage(1);
    ASSERT_TRUE(autosaver->isSavePending());
    autosaver->stop();
    EXPECT_FALSE(autosaver->isSavePending());
    m_pages.setPage(2);
    autosaver->noteChange();
    autosaver->start(); // no second life
    m_pages.setPage(3);
    autosaver->stop();
    QTest::qWait(kQuietMs);
    EXPECT_EQ(m_snapshots, 0);
    EXPECT_FALSE(QFile::exists(path()));

    // Stopped before it was ever started: it never watches.
    auto never = makeAutosaver();
    never->stop();
    never->start();
    EXPECT_FALSE(never->isWatching());
    m_pages.setPage(4);
    EXPECT_FALSE(never->isSavePending());

    // The termination write goes to the store directly.
    m_store->writeNowSynchronously(snapshotAtPage(m_pages.page()));
    EXPECT_EQ(readAll(path()), snapshotAtPage(4).toJsonData());
}

TEST_F(SessionAutosaverTest, AReleasedAutosaverNeverWrites)
{
    QPointer<SessionAutosaver> watched;
    {
        auto autosaver = makeAutosaver();
        watched = autosaver.get();
        autosaver->start();
        m_pages.setPage(1);
        ASSERT_TRUE(autosaver->isSavePending());
    }
    EXPECT_TRUE(watched.isNull());
    m_pages.setPage(2); // the store outlives it: the connection went with the autosaver
    QTest::qWait(kQuietMs);
    EXPECT_EQ(m_snapshots, 0);
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(SessionAutosaverTest, TakesChangesReportedFromOtherThreads)
{
    auto autosaver = makeAutosaver();
    m_pages.setPage(7); // before start(): not a change of its own
    autosaver->start();

    std::unique_ptr<QThread> worker(QThread::create([raw = autosaver.get()] { raw->noteChange(); }));
    worker->start();
    worker->wait();
    ASSERT_TRUE(waitForPage(7));
    EXPECT_EQ(m_snapshots, 1);
}
