#include "core/persistence/DataFolderGuard.h"
#include "core/persistence/DataFolderLock.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace pelidor;

namespace {

// A run's hold on its lock while it runs, as the folder changes under it. Another program is a
// second lock object in this process, holding its file under a kernel lock of its own.
TEST(DataFolderGuardTest, ARunTakesTheLockWhenItCanAndKeepsItsFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("pelidor.lock"));
    const auto namesThisProcess = [&] {
        DataFolderLock reader(path);
        const std::optional<DataFolderLock::Holder> holder = reader.holder();
        return holder && holder->processID == QCoreApplication::applicationPid();
    };

    // Started without the lock: a folder of its name.
    ASSERT_TRUE(QDir().mkdir(path));
    DataFolderLock lock(path);
    ASSERT_EQ(lock.tryTake(), DataFolderLock::Outcome::Unusable);
    DataFolderGuard guard(lock);
    int changes = 0;
    QObject::connect(&guard, &DataFolderGuard::unguardedReasonChanged, [&changes] { ++changes; });
    EXPECT_EQ(guard.unguardedReason(), QStringLiteral("its lock file \"pelidor.lock\" is a folder"));

    // The folder goes: the run takes the lock and is guarded from then on.
    ASSERT_TRUE(QDir().rmdir(path));
    ASSERT_TRUE(test::waitUntil([&] { return !guard.unguardedReason(); }));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(namesThisProcess());

    // Its file removed: made again, naming this run once written (the file shows before its
    // content does).
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(test::waitUntil(namesThisProcess));

    // Another program's file in its place: not guarded while that one holds it, and guarded
    // again once it has gone.
    const QString elsewhere = folder.filePath(QStringLiteral("other.lock"));
    auto other = std::make_unique<DataFolderLock>(elsewhere);
    ASSERT_EQ(other->tryTake(), DataFolderLock::Outcome::Taken);
    ASSERT_EQ(std::rename(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(test::waitUntil([&] { return guard.unguardedReason().has_value(); }));
    EXPECT_TRUE(guard.unguardedReason()->startsWith(QStringLiteral("another program holds its lock file")))
        << guard.unguardedReason()->toStdString();
    other.reset();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(test::waitUntil([&] { return !guard.unguardedReason(); }));
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(namesThisProcess());
}

} // namespace
