#include "core/persistence/DataFolderClaim.h"
#include "core/persistence/DataFolderLock.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace pelidor;

namespace {

// A running holder is a second lock object on the same file in this process: it holds the file
// under a kernel lock of its own open file, exactly as another process would. Hand-overs are
// answered from the event loop, as the socket answers them.
class DataFolderClaimTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString lockPath() const { return m_folder.filePath(QStringLiteral("pelidor.lock")); }

    QByteArray lockFileContent() const
    {
        QFile file(lockPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeLockFile(const QByteArray &content, std::optional<QDateTime> modified = std::nullopt) const
    {
        QFile file(lockPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
        ASSERT_TRUE(file.flush()); // a later write would date the file again
        if (modified)
            ASSERT_TRUE(file.setFileTime(*modified, QFileDevice::FileModificationTime));
    }

    // What a claim over the folder did, and the hand-overs it asked for.
    struct Run {
        std::unique_ptr<DataFolderLock> lock;
        std::unique_ptr<DataFolderClaim> claim;
        int asked = 0;
        bool startedHere = false;
        bool handedOver = false;
        std::optional<QString> refusal;
        int listened = 0;

        bool finished() const { return startedHere || handedOver || refusal.has_value(); }
    };

    // A claim whose hand-over the program listening answers with `answer` (none: never
    // answered), and that listens itself when `listens` says so.
    std::unique_ptr<Run> claim(
        std::function<std::optional<bool>(int asked)> answer,
        std::function<bool(int listened)> listens = [](int) { return true; }) const
    {
        auto run = std::make_unique<Run>();
        run->lock = std::make_unique<DataFolderLock>(lockPath());
        Run *raw = run.get();
        run->claim = std::make_unique<DataFolderClaim>(*run->lock, [raw, answer](DataFolderClaim::Answer done) {
            const std::optional<bool> opened = answer(++raw->asked);
            if (opened)
                QTimer::singleShot(0, [done, opened] { done(*opened); });
        });
        raw->claim->setListen([raw, listens] { return listens(++raw->listened); });
        QObject::connect(raw->claim.get(), &DataFolderClaim::startHere, [raw] { raw->startedHere = true; });
        QObject::connect(raw->claim.get(), &DataFolderClaim::handedOver, [raw] { raw->handedOver = true; });
        QObject::connect(raw->claim.get(), &DataFolderClaim::refused,
                         [raw](const QString &message) { raw->refusal = message; });
        return run;
    }

    // The id of a process that has ended.
    static qint64 endedProcess()
    {
        QProcess child;
        child.start(QStringLiteral("cat"), {});
        EXPECT_TRUE(child.waitForStarted());
        const qint64 id = child.processId();
        child.closeWriteChannel();
        EXPECT_TRUE(child.waitForFinished());
        return id;
    }

    // A lock file as QLockFile writes it: process id, program name, host, machine id, boot id.
    static QByteArray lockFileOf(qint64 processID, const QByteArray &program, const QByteArray &bootID)
    {
        return QByteArray::number(processID) + '\n' + program + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
               + QSysInfo::machineUniqueId() + '\n' + bootID + '\n';
    }

    QTemporaryDir m_folder;
};

TEST_F(DataFolderClaimTest, AFreeFolderIsTakenWhenNobodyAnswers)
{
    std::unique_ptr<Run> run = claim([](int) { return false; });
    const mode_t umask = ::umask(022); // files readable by all, as by default
    run->claim->start();
    ASSERT_TRUE(test::waitUntil([&] { return run->finished(); }));
    ::umask(umask);
    EXPECT_TRUE(run->startedHere);
    EXPECT_EQ(run->asked, 1);
    EXPECT_TRUE(run->lock->isTaken());
    EXPECT_EQ(run->lock->failure(), QString());
    ASSERT_TRUE(run->lock->holder());
    EXPECT_EQ(run->lock->holder()->processID, QCoreApplication::applicationPid());
    // It names the process, host, machine and boot: for the user only, whatever the umask.
    EXPECT_EQ(QFile::permissions(lockPath()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Released with the lock object, for the next start.
    run.reset();
    EXPECT_FALSE(QFile::exists(lockPath()));
}

// Who answers decides: a program of this data folder gets the start whatever the lock file says
// (one that could not make it, or whose file was removed or replaced while it ran).
TEST_F(DataFolderClaimTest, AProgramThatAnswersGetsTheStartWhateverTheLockFileSays)
{
    DataFolderLock holder(lockPath());
    const struct {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"held by the program", [&] { ASSERT_EQ(holder.tryTake(), DataFolderLock::Outcome::Taken); }},
        {"no lock file", [&] { holder.release(); }},
        {"a lock file left behind", [&] { writeLockFile(lockFileOf(endedProcess(), "pelidor", "boot")); }},
        {"a folder in its place", [&] { ASSERT_TRUE(QFile::remove(lockPath()) && QDir().mkdir(lockPath())); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const QByteArray before = lockFileContent();
        const bool wasFolder = QFileInfo(lockPath()).isDir();
        std::unique_ptr<Run> run = claim([](int) { return true; });
        run->claim->start();
        ASSERT_TRUE(test::waitUntil([&] { return run->finished(); }));
        EXPECT_TRUE(run->handedOver);
        EXPECT_EQ(run->asked, 1);
        EXPECT_EQ(run->listened, 0);
        EXPECT_FALSE(run->lock->isTaken());
        EXPECT_EQ(lockFileContent(), before);
        EXPECT_EQ(QFileInfo(lockPath()).isDir(), wasFolder);
    }
}

TEST_F(DataFolderClaimTest, AHolderThatCannotAnswerIsAskedAgainAndTheFolderTakenOnceItHasEnded)
{
    // Still starting, or quitting: no window, and at the third request it has ended.
    auto holder = std::make_unique<DataFolderLock>(lockPath());
    ASSERT_EQ(holder->tryTake(), DataFolderLock::Outcome::Taken);
    std::unique_ptr<Run> run = claim([&holder](int asked) {
        if (asked == 3)
            holder.reset();
        return false;
    });
    run->claim->start();
    ASSERT_TRUE(test::waitUntil([&] { return run->finished(); }));
    EXPECT_TRUE(run->startedHere);
    EXPECT_EQ(run->asked, 3);
    EXPECT_TRUE(run->lock->isTaken());
    EXPECT_FALSE(run->refusal);
}

// A file no process holds the kernel lock of, when nobody answers, is taken at once.
TEST_F(DataFolderClaimTest, ALockNobodyHoldsIsTakenOverAtOnce)
{
    const QByteArray program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char *name;
        QByteArray content;
        std::optional<QDateTime> modified;
    } cases[] = {
        // killed with SIGKILL: the file stays, naming a process that is gone
        {"its process has ended", lockFileOf(endedProcess(), program, QSysInfo::bootUniqueId()), std::nullopt},
        // a live program that holds no kernel lock on it: the data folder was copied while it ran
        {"it names a live program of another data folder",
         lockFileOf(QCoreApplication::applicationPid(), program, QSysInfo::bootUniqueId()), std::nullopt},
        // the id is in use again, by a program of another name
        {"its process id runs another program",
         lockFileOf(QCoreApplication::applicationPid(), "another-program", QSysInfo::bootUniqueId()), std::nullopt},
        // a live process of the same name, but the lock is from before the last boot
        {"it is from an earlier boot", lockFileOf(QCoreApplication::applicationPid(), program, "an-earlier-boot"),
         std::nullopt},
        // cut short (a power loss after it was created), and no longer being written
        {"it is empty", QByteArray(), now.addSecs(-5)},
        {"it is garbage", QByteArray("\x01\xfe\n\n\x7f"), now.addSecs(-5)},
        {"it is dated ahead of the clock", QByteArray(), now.addSecs(3600)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeLockFile(c.content, c.modified);
        std::unique_ptr<Run> run = claim([](int) { return false; });
        run->claim->start();
        ASSERT_TRUE(test::waitUntil([&] { return run->finished(); }));
        EXPECT_TRUE(run->startedHere);
        EXPECT_EQ(run->asked, 1);
        ASSERT_TRUE(run->lock->holder());
        EXPECT_EQ(run->lock->holder()->processID, QCoreApplication::applicationPid());
        EXPECT_EQ(QFile::permissions(lockPath()),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }
}

TEST_F(DataFolderClaimTest, ALockThatMayStillBeHeldIsNotTaken)
{
    // A running holder whose file is old: its kernel lock keeps it.
    {
        DataFolderLock holder(lockPath());
        ASSERT_EQ(holder.tryTake(), DataFolderLock::Outcome::Taken);
        QFile file(lockPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        DataFolderLock second(lockPath());
        EXPECT_EQ(second.tryTake(), DataFolderLock::Outcome::Held);
        EXPECT_EQ(second.failure(), QStringLiteral("another program holds its lock file \"pelidor.lock\" (process %1)")
                                        .arg(QCoreApplication::applicationPid()));
        EXPECT_TRUE(QFile::exists(lockPath()));
    }
    // A file naming nobody yet, just made: its holder may be writing it.
    writeLockFile(QByteArray());
    DataFolderLock second(lockPath());
    EXPECT_EQ(second.tryTake(), DataFolderLock::Outcome::Held);
    EXPECT_EQ(lockFileContent(), QByteArray());
}

TEST_F(DataFolderClaimTest, AHolderThatNeverOpensAWindowHasTheStartRefused)
{
    DataFolderLock holder(lockPath());
    ASSERT_EQ(holder.tryTake(), DataFolderLock::Outcome::Taken);
    const QByteArray held = lockFileContent();

    std::unique_ptr<Run> run = claim([](int) { return std::nullopt; });
    run->claim->setPatience(std::chrono::milliseconds(100));
    run->claim->start();
    ASSERT_TRUE(test::waitUntil([&] { return run->finished(); }));
    ASSERT_TRUE(run->refusal);
    EXPECT_EQ(*run->refusal,
              QStringLiteral(
                  "Another pelidor (process %1) is using the data folder \"%2\" and did not open a window for "
                  "this start. Quit it, or end that process, and start pelidor again.")
                  .arg(QString::number(QCoreApplication::applicationPid()), QDir::toNativeSeparators(m_folder.path())));
    EXPECT_FALSE(run->startedHere);
    EXPECT_FALSE(run->handedOver);
    EXPECT_FALSE(run->lock->isTaken());
    EXPECT_EQ(lockFileContent(), held);
}

TEST_F(DataFolderClaimTest, AHolderThatCannotBeAskedHasTheStartRefusedAtOnceWithTheReason)
{
    auto holder = std::make_unique<DataFolderLock>(lockPath());
    ASSERT_EQ(holder->tryTake(), DataFolderLock::Outcome::Taken);
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "free");
        std::unique_ptr<Run> run = claim([](int) { return true; });
        run->claim->setHandOverUnavailable(QStringLiteral("no room for the socket"));
        run->claim->start();
        EXPECT_EQ(run->asked, 0);
        if (held) {
            ASSERT_TRUE(run->refusal); // before start() returned
            EXPECT_TRUE(run->refusal->contains(
                QStringLiteral("\", and this start cannot ask it for a window: no room for the socket. Quit it,")))
                << run->refusal->toStdString();
            EXPECT_FALSE(run->lock->isTaken());
            holder.reset();
        } else {
            // Only asking needs the socket.
            EXPECT_TRUE(run->startedHere);
            EXPECT_TRUE(run->lock->isTaken());
        }
    }
}

// Nobody answers and the lock file cannot be taken or removed: the start runs at once without
// the lock, the lock telling why, and leaves the file as it is.
TEST_F(DataFolderClaimTest, ALockThatCannotBeTakenOrRemovedLetsTheStartRunAtOnceWithoutIt)
{
    const QByteArray otherUsers = lockFileOf(endedProcess(), "pelidor", "boot");
    const struct {
        const char *name;
        QString path;
        std::function<void()> make;
        QString failure;
    } cases[] = {
        {"no data folder", QString(), [] {}, QStringLiteral("there is no folder for its lock file")},
        {"a missing folder", m_folder.filePath(QStringLiteral("missing/pelidor.lock")), [] {},
         QStringLiteral("its lock file \"pelidor.lock\" cannot be made: No such file or directory")},
        {"a folder of that name", lockPath(), [this] { ASSERT_TRUE(QDir().mkdir(lockPath())); },
         QStringLiteral("its lock file \"pelidor.lock\" is a folder")},
        // left by a run under sudo; its owner may still run it
        {"another user's file", lockPath(),
         [&] {
             ASSERT_TRUE(QDir(lockPath()).removeRecursively());
             writeLockFile(otherUsers);
             if (::geteuid() != 0)
                 GTEST_SKIP() << "only root can give a file to another user";
             ASSERT_EQ(::chown(QFile::encodeName(lockPath()).constData(), 65534, 65534), 0);
         },
         QStringLiteral("its lock file \"pelidor.lock\" belongs to another user (")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        if (IsSkipped() || HasFatalFailure())
            return;
        auto lock = std::make_unique<DataFolderLock>(c.path);
        DataFolderClaim claim(*lock, [](DataFolderClaim::Answer answer) { answer(false); });
        bool startedHere = false;
        QObject::connect(&claim, &DataFolderClaim::startHere, [&startedHere] { startedHere = true; });
        claim.start();
        EXPECT_TRUE(startedHere);
        EXPECT_FALSE(lock->isTaken());
        EXPECT_TRUE(lock->failure().startsWith(c.failure)) << lock->failure().toStdString();
        lock.reset();
        if (c.path == lockPath()) {
            EXPECT_TRUE(QFileInfo::exists(lockPath()));
            if (!QFileInfo(lockPath()).isDir())
                EXPECT_EQ(lockFileContent(), otherUsers);
        }
    }
}

// Two starts that cannot take the lock, or one that came just before the other took it: the
// program that listens first gets the later start, which lets the lock go.
TEST_F(DataFolderClaimTest, AStartThatFindsAProgramJustListeningAsksIt)
{
    for (const bool lockUsable : {true, false}) {
        SCOPED_TRACE(lockUsable ? "the lock free" : "the lock a folder");
        if (!lockUsable)
            ASSERT_TRUE(QDir().mkdir(lockPath()));
        std::unique_ptr<Run> run = claim([](int asked) { return asked == 2; }, [](int) { return false; });
        run->claim->start();
        ASSERT_TRUE(test::waitUntil([&] { return run->finished(); }));
        EXPECT_TRUE(run->handedOver);
        EXPECT_EQ(run->asked, 2);
        EXPECT_EQ(run->listened, 1);
        EXPECT_FALSE(run->lock->isTaken());
        EXPECT_EQ(QFileInfo::exists(lockPath()), !lockUsable);
    }
}

// A holder keeps its lock file: one removed or replaced while it runs is made again, unless
// another program holds the file in its place; a replacement is never removed by the holder.
TEST_F(DataFolderClaimTest, AHolderMakesItsLockFileAgainWhenItIsRemovedOrReplaced)
{
    DataFolderLock holder(lockPath());
    ASSERT_EQ(holder.tryTake(), DataFolderLock::Outcome::Taken);
    const QByteArray own = lockFileContent();
    const QString replacement = m_folder.filePath(QStringLiteral("replacement"));
    const auto replaceWith = [&](const QByteArray &content) {
        QFile file(replacement);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
        file.close();
        ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(lockPath()).constData()), 0);
    };

    EXPECT_EQ(holder.keep(), DataFolderLock::Outcome::Taken);
    ASSERT_TRUE(QFile::remove(lockPath()));
    EXPECT_EQ(holder.keep(), DataFolderLock::Outcome::Taken);
    EXPECT_EQ(lockFileContent(), own);
    // A copy naming a live program that holds no kernel lock on it.
    replaceWith(lockFileOf(QCoreApplication::applicationPid() + 1, "pelidor", QSysInfo::bootUniqueId()));
    EXPECT_EQ(holder.keep(), DataFolderLock::Outcome::Taken);
    EXPECT_EQ(lockFileContent(), own);

    // Another program's lock in its place: this run is not guarded while that one holds it.
    ASSERT_TRUE(QFile::remove(lockPath()));
    auto other = std::make_unique<DataFolderLock>(lockPath());
    ASSERT_EQ(other->tryTake(), DataFolderLock::Outcome::Taken);
    EXPECT_EQ(holder.keep(), DataFolderLock::Outcome::Held);
    EXPECT_FALSE(holder.isTaken());
    EXPECT_TRUE(holder.failure().startsWith(QStringLiteral("another program holds its lock file \"pelidor.lock\"")));
    holder.release();
    EXPECT_TRUE(other->isTaken());
    EXPECT_TRUE(QFile::exists(lockPath()));
    other.reset();
    EXPECT_EQ(holder.keep(), DataFolderLock::Outcome::Taken);
    EXPECT_EQ(lockFileContent(), own);
}

TEST(DataFolderClaimMessage, NamesTheHolderAndItsMachineWhenAnother)
{
    const QString folder = QStringLiteral("/home/ann/.local/share/pelidor");
    const QString tail = QStringLiteral(
        " is using the data folder \"/home/ann/.local/share/pelidor\" and did not open a "
        "window for this start. Quit it, or end that process, and start pelidor again.");
    EXPECT_EQ(DataFolderClaim::refusalMessage(folder, DataFolderLock::Holder{42, QSysInfo::machineHostName()}),
              QStringLiteral("Another pelidor (process 42)") + tail);
    EXPECT_EQ(DataFolderClaim::refusalMessage(folder, DataFolderLock::Holder{42, QStringLiteral("elsewhere.example")}),
              QStringLiteral("Another pelidor (process 42 on elsewhere.example)") + tail);
    EXPECT_EQ(DataFolderClaim::refusalMessage(folder, std::nullopt), QStringLiteral("Another pelidor") + tail);
}

} // namespace
