/*
 * Hands unsuitable paths to the code that reads and writes files and checks that it refuses them
 * with a FileSystemError or an equivalent result. The first test wraps exports, imports, script
 * readers, the tool log and the editor store as functions from a path to an error text, then runs
 * one bad path through them all. The second puts non-regular files where the SSH configuration
 * belongs. Both work in temporary directories, so the user's own files stay out of it.
 */
#include "core/externaltools/DumpReading.h"
#include "core/externaltools/ExternalToolRunner.h"
#include "core/externaltools/PsqlScriptReader.h"
#include "core/importexport/ExportRunner.h"
#include "core/importexport/ImportRunner.h"
#include "core/importexport/MultiTableExport.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/ssh/SSHAuthEnvironment.h"
#include "core/ssh/SSHConfigFile.h"
#include "core/util/FileSystemError.h"
#include "core/workspace/ImportStore.h"
#include "core/workspace/SQLEditorStore.h"
#include "support/AwaitTask.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>

using namespace pelidor;

namespace {

// What an entry point made of the path: the text of the error it refused it with, or
// "<accepted>".
using EntryPoint = std::function<QString(const QString &path)>;

// Gives the import store a provider that yields a null connection; loading a sample has to fail on
// the path without needing a database.
QCoro::Task<std::shared_ptr<DatabaseConnection>> noConnection()
{
    co_return std::shared_ptr<DatabaseConnection>();
}

// Turns a thrown FileSystemError into its text. Other exceptions pass through and fail the test,
// so a refusal for an unrelated reason is not mistaken for the expected one.
template <typename F>
QString refusal(F &&use)
{
    try {
        use();
    } catch (const FileSystemError &error) {
        return error.description();
    }
    return QStringLiteral("<accepted>");
}

} // namespace

// A path holding NUL whose part before the NUL names an existing file: an entry point that
// passed it on would read, overwrite or truncate that file.
TEST(FileEntryPointsTest, EveryEntryPointRefusesThePathBeforeTouchingAFile)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("kept.csv"));
    pelidor::test::writeAll(existing, "id\n1\n");
    // A QString stores its length, so the NUL and the ending stay in the path. A C file function
    // would stop at the NUL and open kept.csv.
    const QString cutShort = existing + QChar(u'\0') + QStringLiteral(".sql");
    const auto dialect = std::make_shared<PostgresSQLDialect>();

    // The connections passed below are null, so an entry point must refuse the path before it
    // turns to the database.
    const std::pair<const char *, EntryPoint> entryPoints[] = {
        {"export",
         [&](const QString &path) {
             return refusal([&] {
                 pelidor::test::await(ExportRunner::write(ExportSource::query(QStringLiteral("SELECT 1")),
                                                          ExportOptions(), path, nullptr, dialect, {}, {}));
             });
         }},
        {"export of several tables",
         [&](const QString &path) {
             return refusal([&] {
                 pelidor::test::await(MultiTableExport::run({TableIdentifier{QStringLiteral("s"), QStringLiteral("t")}},
                                                            ExportOptions(), path, nullptr, dialect));
             });
         }},
        {"import",
         [&](const QString &path) {
             ImportRequest request{.fileURL = path, .delimiter = QStringLiteral(","), .hasHeaderRow = true};
             request.mappings.append({0, QStringLiteral("id"), QStringLiteral("id")});
             return refusal([&] { pelidor::test::await(ImportRunner::load(request, nullptr, dialect, {}, {})); });
         }},
        {"import sample",
         [&](const QString &path) {
             ImportStore store(dialect, noConnection);
             store.selectFile(path);
             // The store loads the sample in the background and reports a failure through
             // sampleError() instead of throwing, so the result is read only after loading ends.
             EXPECT_TRUE(pelidor::test::waitUntil([&] { return !store.isLoadingSample(); }));
             return store.sampleError().value_or(QStringLiteral("<accepted>"));
         }},
        {"dump reading", [&](const QString &path) { return refusal([&] { DumpReading::read(path); }); }},
        {"script reading",
         [&](const QString &path) {
             return refusal([&] { PsqlScriptReader::readFile(path, QStringLiteral("shop"), {}); });
         }},
        {"tool log file",
         [&](const QString &path) {
             return refusal([&] {
                 // The command itself does nothing; the path under test is the one for its log.
                 pelidor::test::await(ExternalToolRunner::run(ExternalToolCommand{QStringLiteral("/bin/true"), {}, {}},
                                                              path, std::nullopt, 200, {}));
             });
         }},
        {"SQL buffer and bound file",
         [&](const QString &path) {
             SQLEditorStore store(QStringLiteral("app"), dialect, {}, SQLEditorStore::defaultSplitDebounce,
                                  SQLEditorStore::defaultResultRowCap, SQLEditorStore::defaultResultSetLimit,
                                  SQLEditorStore::defaultMessageLimit, SQLEditorStore::defaultTransactionTimeout,
                                  SQLEditorStore::defaultTransactionWarningLead, {});
             const QString bound = refusal([&] { store.bindFile(path); });
             const QString buffer = refusal([&] { store.setBufferFile(path); });
             return bound == buffer ? bound : bound + QStringLiteral(" / ") + buffer;
         }},
    };
    for (const auto &[label, use] : entryPoints) {
        SCOPED_TRACE(label);
        // The reason is compared too, since an ordinary "not found" error would mean that the path
        // had reached the file system.
        EXPECT_TRUE(use(cutShort).endsWith(QStringLiteral("the name holds a NUL character")));
        EXPECT_EQ(pelidor::test::readAll(existing), "id\n1\n");
        // Also catches a new file left in the directory, for example under a shortened or
        // temporary name.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.csv")});
    }
}

// The SSH client's own files are read like stored files: a pipe or a device in their place
// neither blocks the login nor is taken for content.
TEST(FileEntryPointsTest, SSHFilesAreReadOnlyWhenRegular)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".ssh")));
    const QString config = home.filePath(QStringLiteral(".ssh/config"));
    const SSHAuthEnvironment environment = SSHAuthEnvironment::live();
    for (const pelidor::test::NonRegularFile &kind : pelidor::test::nonRegularFiles) {
        SCOPED_TRACE(kind.label);
        // Clears what the previous round placed: remove() takes files and pipes,
        // removeRecursively() takes a directory. In the first round there is nothing to clear, so
        // their results are ignored.
        QFile::remove(config);
        QDir(config).removeRecursively();
        ASSERT_TRUE(kind.place(config));
        // The two readers refuse differently: loading the configuration yields no value, while
        // reading through the environment throws.
        EXPECT_EQ(SSHConfigFile::load(home.path()), std::nullopt);
        EXPECT_THROW(environment.readFile(config), FileSystemError);
    }
}
