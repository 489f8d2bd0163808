/*
 * Tests the JSON settings store and the tool paths read from it, mostly by comparing three views:
 * what a store returns, what a fresh store reads back and what the file holds as raw JSON. Many
 * tests first place a damaged file, then change a setting and let sync(), the event loop or the
 * store's destructor write it. They check that the user's bytes survive, in a copy or in place,
 * and that the notice appears. Inner scopes matter, since leaving one destroys the store and makes
 * it write what is pending.
 */
#include "core/persistence/SettingsUserDefaults.h"
#include "core/persistence/ToolPathOverrides.h"

#include <gtest/gtest.h>

#include "core/externaltools/ToolLocator.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace pelidor;

namespace {

TEST(SettingsUserDefaultsTest, ValuesKeepTheirTypesThroughTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        SettingsUserDefaults defaults(path);
        defaults.setInteger(QStringLiteral("a.int"), 300);
        defaults.setDouble(QStringLiteral("a.double"), 13.5);
        defaults.setDouble(QStringLiteral("a.wholeDouble"), 14.0);
        defaults.setBoolean(QStringLiteral("a.bool"), false);
        // The same digits as a.int, but as text: the file must keep the quotes, and the value must
        // come back as a string and not as a number.
        defaults.setString(QStringLiteral("a.digits"), QStringLiteral("300"));
        defaults.setString(QStringLiteral("a.path"), QStringLiteral("/usr/bin/psql"));
        defaults.setString(QStringLiteral("a.gone"), QStringLiteral("x"));
        // Removed before the first sync, so the key must be absent from the file and not be left
        // there as a null.
        defaults.removeObject(QStringLiteral("a.gone"));
        ASSERT_TRUE(defaults.sync());
    }

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(written.value(QStringLiteral("a.int")), QJsonValue(300));
    EXPECT_EQ(written.value(QStringLiteral("a.bool")), QJsonValue(false));
    EXPECT_EQ(written.value(QStringLiteral("a.digits")), QJsonValue(QStringLiteral("300")));
    EXPECT_FALSE(written.contains(QStringLiteral("a.gone")));

    // A second store on the same path has only the file to go by, so these values cannot come from
    // the memory of the first.
    const SettingsUserDefaults reread(path);
    EXPECT_EQ(reread.object(QStringLiteral("a.int")), QVariant::fromValue(qint64(300)));
    EXPECT_EQ(reread.object(QStringLiteral("a.double")), QVariant(13.5));
    EXPECT_EQ(reread.object(QStringLiteral("a.bool")), QVariant(false));
    EXPECT_EQ(reread.object(QStringLiteral("a.digits"))->typeId(), QMetaType::QString);
    EXPECT_EQ(reread.object(QStringLiteral("a.wholeDouble"))->toDouble(), 14.0);
    EXPECT_EQ(reread.object(QStringLiteral("a.gone")), std::nullopt);
    EXPECT_EQ(reread.object(QStringLiteral("a.never")), std::nullopt);

    // Only texts read as text.
    EXPECT_EQ(reread.string(QStringLiteral("a.digits")), QStringLiteral("300"));
    EXPECT_EQ(reread.string(QStringLiteral("a.path")), QStringLiteral("/usr/bin/psql"));
    // string() does not convert: a number or a boolean reads as no text at all, just like a key
    // that was never set.
    EXPECT_EQ(reread.string(QStringLiteral("a.int")), std::nullopt);
    EXPECT_EQ(reread.string(QStringLiteral("a.bool")), std::nullopt);
    EXPECT_EQ(reread.string(QStringLiteral("a.never")), std::nullopt);
}

TEST(SettingsUserDefaultsTest, UnknownShapesAndNullsInAHandEditedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The null must read as missing. The big number does not fit 32 bits, whose signed limit is
    // 2147483647, so it shows that integers are read as 64-bit values.
    file.write(R"({"n": null, "list": [1], "big": 12345678901234, "frac": 2.5})");
    file.close();

    const SettingsUserDefaults defaults(path);
    EXPECT_EQ(defaults.object(QStringLiteral("n")), std::nullopt);
    EXPECT_EQ(defaults.object(QStringLiteral("big")), QVariant::fromValue(qint64(12345678901234)));
    EXPECT_EQ(defaults.object(QStringLiteral("frac")), QVariant(2.5));
    EXPECT_EQ(defaults.object(QStringLiteral("list"))->typeId(), QMetaType::QVariantList);
}

TEST(SettingsUserDefaultsTest, StandardFileIsPelidorJsonInTheConfigDirectory)
{
    // Opened without a path, the store uses the real settings of whoever runs the tests. It is
    // const and only its file name is asked for, so nothing is set there.
    const SettingsUserDefaults defaults;
    EXPECT_EQ(defaults.fileName(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                       + QStringLiteral("/pelidor/pelidor.json"));
}

mode_t unixMode(const QString &path)
{
    struct stat status = {};
    // The mask 07777 removes the file type and keeps the permission bits, including setuid, setgid
    // and sticky. A failed stat gives 0, which matches none of the modes expected below.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Global because a Qt message handler is a plain function and cannot capture anything. The test
// that uses it clears it for each variant.
QStringList warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
}

// One typo must not cost every setting: the file that cannot be read is kept aside before the
// first write, and the failure is logged once.
TEST(SettingsUserDefaultsTest, AFileThatCannotBeReadIsKeptAsideNotOverwritten)
{
    // Four ways to be unreadable: a comma too many, a text cut off in the middle, valid JSON that
    // is not an object, and bytes that are not UTF-8.
    const QByteArray variants[] = {
        R"({"preferences.gridPageSize": 500, "externalTools.psql.path": "/opt/psql",})",
        R"({"preferences.gridPageSize": 500, "externalTools.psql.path": "/opt/ps)",
        R"(["preferences.gridPageSize", 500])",
        "\xff\xfe{}",
    };
    for (const QByteArray &content : variants) {
        SCOPED_TRACE(content.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pelidor.json"));
        const QString older = SettingsUserDefaults::unreadableCopyPath(path);
        // The first name for a copy is already taken, so the store has to choose the next one,
        // ending in ".2", and leave the older copy alone.
        const QString aside = older + QStringLiteral(".2");
        test::writeAll(path, content);
        test::writeAll(older, "an older copy");
        warnings.clear();
        // The handler is put back only after the inner scope has ended, so warnings from the
        // store's destructor are counted too.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        {
            SettingsUserDefaults defaults(path);
            // The notice is there before anything is set, and it already names the free path that
            // the copy will take.
            const std::optional<QString> notice = defaults.unreadableFileNotice();
            EXPECT_TRUE(notice && notice->contains(QStringLiteral("\"") + aside + QStringLiteral("\"")));
            EXPECT_EQ(defaults.object(QStringLiteral("preferences.gridPageSize")), std::nullopt);
            // Two changes follow one another, yet there must be one copy and one warning, not one
            // for each change.
            defaults.setInteger(QStringLiteral("preferences.historyLimit"), 10);
            defaults.setInteger(QStringLiteral("preferences.gridPageSize"), 200);
            EXPECT_TRUE(defaults.sync());
        }
        qInstallMessageHandler(previous);
        EXPECT_EQ(test::readAll(aside), content);
        EXPECT_EQ(test::readAll(older), "an older copy");
        // Nothing could be read from the damaged file, so the new one holds just the two values
        // set since.
        EXPECT_EQ(QJsonDocument::fromJson(test::readAll(path)).object(),
                  (QJsonObject{{QStringLiteral("preferences.historyLimit"), 10},
                               {QStringLiteral("preferences.gridPageSize"), 200}}));
        // An assertion and not an expectation, because the next line reads warnings[0].
        ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(warnings[0].contains(aside)) << warnings[0].toStdString();
    }
}

TEST(SettingsUserDefaultsTest, SomethingElseInPlaceOfTheFileIsNeverRead)
{
    for (const test::NonRegularFile &kind : test::nonRegularFiles) {
        SCOPED_TRACE(kind.label);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pelidor.json"));
        ASSERT_TRUE(kind.place(path));
        SettingsUserDefaults defaults(path);
        defaults.setBoolean(QStringLiteral("a.flag"), true);
        EXPECT_TRUE(defaults.sync());
        EXPECT_EQ(SettingsUserDefaults(path).object(QStringLiteral("a.flag")), QVariant(true));
        // The path itself now holds a regular file, so whatever stood there must have been moved
        // to the copy's name and not deleted.
        EXPECT_TRUE(QFileInfo(SettingsUserDefaults::unreadableCopyPath(path)).exists());
    }
}

// Nothing can be put where the copy would go (the name is too long for any copy's name to fit
// the file system): the file stays as it is, the settings live in memory, and the notice says
// they are not saved.
TEST(SettingsUserDefaultsTest, AFileThatCannotBeKeptAsideIsLeftAsItIs)
{
    QTemporaryDir dir;
    // The name is 245 + 5 = 250 bytes long. With the usual limit of 255 bytes for a file name,
    // only five are left for the ending of a copy.
    const QString path = dir.filePath(QString(245, QLatin1Char('p')) + QStringLiteral(".json"));
    const QByteArray content = R"({"preferences.gridPageSize": 500,)";
    test::writeAll(path, content);
    SettingsUserDefaults defaults(path);
    defaults.setInteger(QStringLiteral("preferences.gridPageSize"), 200);
    // The change takes effect in memory although it cannot be saved, so the running program goes
    // on with the value 200.
    EXPECT_EQ(defaults.object(QStringLiteral("preferences.gridPageSize")), QVariant::fromValue(qint64(200)));
    EXPECT_FALSE(defaults.sync());
    EXPECT_EQ(test::readAll(path), content);
    const std::optional<QString> notice = defaults.unreadableFileNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->contains(path) && notice->contains(QStringLiteral("not saved"))) << notice->toStdString();
    // A file that does not exist is no unreadable file, so it gives no notice.
    EXPECT_EQ(SettingsUserDefaults(dir.filePath(QStringLiteral("other.json"))).unreadableFileNotice(), std::nullopt);
}

QJsonObject fileObject(const QString &path)
{
    // Text that does not parse gives an empty object and no error. The polling below relies on
    // this: while the file is still broken, the key it waits for is simply not there.
    return QJsonDocument::fromJson(test::readAll(path)).object();
}

const QByteArray inForce = R"({"preferences.gridPageSize": 500, "externalTools.psql.path": "/opt/psql"})";

// Edited by hand while the program runs and left unreadable, the file is moved aside right
// before the next write, whichever way that write comes: QSettings' own update from the event
// loop, sync(), or the store going. The new file holds every setting in force and the change,
// the copy holds the user's edit, and the store tells of it once.
TEST(SettingsUserDefaultsTest, AFileBrokenWhileRunningIsKeptAsideBeforeTheNextWrite)
{
    enum class Write { EventLoop, Sync, StoreGoes };
    const struct {
        const char *label;
        QByteArray edit;
        Write write;
    } cases[] = {
        {"a trailing comma, written from the event loop",
         R"({"preferences.gridPageSize": 500, "externalTools.psql.path": "/opt/psql", "preferences.historyLimit": 70,})",
         Write::EventLoop},
        {"cut short, written by sync()", R"({"preferences.gridPageSize": 5)", Write::Sync},
        {"not an object, written as the store goes", "[]", Write::StoreGoes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pelidor.json"));
        const QString aside = SettingsUserDefaults::unreadableCopyPath(path);
        test::writeAll(path, inForce);
        // Declared outside the scope of the store because the handler refers to it and may still
        // be called while the store is being destroyed.
        int notices = 0;
        {
            SettingsUserDefaults defaults(path);
            defaults.setNoticeHandler([&] { ++notices; });
            // The edit comes after the store has loaded inForce, so what the store holds and what
            // the file says now differ.
            test::writeAll(path, c.edit);
            defaults.setInteger(QStringLiteral("preferences.resultRowCap"), 900);
            // The lambda is asked again until the new key is in the file. Nothing here calls
            // sync(), so the write has to come from the event loop.
            if (c.write == Write::EventLoop)
                EXPECT_TRUE(test::waitUntil(
                    [&] { return fileObject(path).contains(QStringLiteral("preferences.resultRowCap")); }));
            else if (c.write == Write::Sync)
                EXPECT_TRUE(defaults.sync());
            // In the last case the write happens only when the scope ends, so there is no notice
            // to check yet. The files are checked after the scope for all three cases.
            if (c.write != Write::StoreGoes) {
                EXPECT_EQ(notices, 1);
                const std::optional<QString> notice = defaults.unreadableFileNotice();
                ASSERT_TRUE(notice);
                EXPECT_TRUE(notice->contains(QStringLiteral("\"") + aside + QStringLiteral("\"")))
                    << notice->toStdString();
                EXPECT_EQ(defaults.object(QStringLiteral("externalTools.psql.path")),
                          QVariant(QStringLiteral("/opt/psql")));
            }
        }
        EXPECT_EQ(test::readAll(aside), c.edit);
        // The 500 and the psql path come from before the edit and 900 from the change. The
        // historyLimit of 70 in the first edit is not taken over; it remains only in the copy.
        EXPECT_EQ(fileObject(path),
                  (QJsonObject{{QStringLiteral("preferences.gridPageSize"), 500},
                               {QStringLiteral("externalTools.psql.path"), QStringLiteral("/opt/psql")},
                               {QStringLiteral("preferences.resultRowCap"), 900}}));
        EXPECT_EQ(unixMode(path), 0600);
    }
}

// Broken while the program runs and impossible to move (its name leaves room for the writer's
// temporary file, not for a copy's), the file is never written over: the user is told once,
// and once the file is mended the changes are written into what it then holds.
TEST(SettingsUserDefaultsTest, AFileBrokenWhileRunningThatCannotBeMovedIsNeverWrittenOver)
{
    QTemporaryDir dir;
    // The name is 243 + 5 = 248 bytes long, which leaves seven up to the usual limit of 255, two
    // more than in the test where nothing can be kept aside.
    const QString path = dir.filePath(QString(243, QLatin1Char('p')) + QStringLiteral(".json"));
    test::writeAll(path, inForce);
    SettingsUserDefaults defaults(path);
    int notices = 0;
    defaults.setNoticeHandler([&] { ++notices; });
    const QByteArray broken = R"({"preferences.gridPageSize": 500,)";
    test::writeAll(path, broken);

    defaults.setInteger(QStringLiteral("a"), 1);
    EXPECT_FALSE(defaults.sync());
    // A second change and a second failed write must not raise a second notice; the count below
    // stays at 1.
    defaults.setInteger(QStringLiteral("b"), 2);
    EXPECT_FALSE(defaults.sync());
    EXPECT_EQ(test::readAll(path), broken);
    EXPECT_EQ(notices, 1);
    const std::optional<QString> notice = defaults.unreadableFileNotice();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->contains(path) && notice->contains(QStringLiteral("not saved"))) << notice->toStdString();

    test::writeAll(path, R"({"preferences.gridPageSize": 1000})");
    defaults.setInteger(QStringLiteral("c"), 3);
    defaults.sync(); // QSettings goes on reporting the first error it met
    // The changes a and b, refused earlier, are written along with c. The page size is the 1000 of
    // the mended file, and the psql path from inForce is gone because that file no longer has it:
    // here the file's contents win over what was loaded before.
    EXPECT_EQ(fileObject(path), (QJsonObject{{QStringLiteral("preferences.gridPageSize"), 1000},
                                             {QStringLiteral("a"), 1},
                                             {QStringLiteral("b"), 2},
                                             {QStringLiteral("c"), 3}}));
}

// Pointing the config directory at a temporary one for as long as it lives.
class TemporaryConfigHome
{
public:
    // The old value is read in the initializer list, before the body overwrites the variable.
    TemporaryConfigHome() : m_saved(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    }
    // The variable is restored first; the directory goes afterwards, when the members are
    // destroyed. A variable that was not set comes back empty, which the XDG rules treat as not
    // set.
    ~TemporaryConfigHome() { qputenv("XDG_CONFIG_HOME", m_saved); }
    // A copy would restore the variable a second time, perhaps while another object still relies
    // on its own value.
    TemporaryConfigHome(const TemporaryConfigHome &) = delete;
    TemporaryConfigHome &operator=(const TemporaryConfigHome &) = delete;

private:
    QTemporaryDir m_home;
    QByteArray m_saved;
};

// A look at the settings from elsewhere (the client-program paths, read when a backup or
// restore sheet opens) neither moves the file nor empties what the program's own store holds:
// that store keeps an unreadable file aside before its next write, and tells.
TEST(SettingsUserDefaultsTest, ALookAtTheSettingsLeavesTheFileToItsStore)
{
    // Must come before the path is asked for, since that depends on the variable. Being declared
    // first, it is also destroyed last, so the directory still exists when the store goes.
    const TemporaryConfigHome config;
    const QString path = SettingsUserDefaults::standardFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    test::writeAll(path, inForce);
    SettingsUserDefaults defaults(path);
    EXPECT_EQ(ToolLocator::standard().overrides.paths.value(ExternalTool::Psql), QStringLiteral("/opt/psql"));

    const QByteArray broken = R"({"preferences.gridPageSize": 500, "externalTools.psql.path": "/opt/ps)";
    test::writeAll(path, broken);
    // The outside reader finds no paths in the broken file, while the store opened above still
    // holds /opt/psql from its first load. That value is in the file again after the sync below.
    EXPECT_EQ(ToolLocator::standard().overrides, ToolPathOverrides{});
    EXPECT_EQ(test::readAll(path), broken);
    EXPECT_FALSE(QFileInfo::exists(SettingsUserDefaults::unreadableCopyPath(path)));

    defaults.setInteger(QStringLiteral("preferences.resultRowCap"), 900);
    EXPECT_TRUE(defaults.sync());
    EXPECT_EQ(test::readAll(SettingsUserDefaults::unreadableCopyPath(path)), broken);
    EXPECT_EQ(fileObject(path), (QJsonObject{{QStringLiteral("preferences.gridPageSize"), 500},
                                             {QStringLiteral("externalTools.psql.path"), QStringLiteral("/opt/psql")},
                                             {QStringLiteral("preferences.resultRowCap"), 900}}));
    EXPECT_TRUE(defaults.unreadableFileNotice());
}

TEST(SettingsUserDefaultsTest, ANewFileAndFolderAreOwnerOnly)
{
    QTemporaryDir dir;
    // Neither config nor pelidor exists yet, so the first write has to create both levels.
    const QString folder = dir.filePath(QStringLiteral("config/pelidor"));
    const QString path = folder + QStringLiteral("/pelidor.json");
    {
        SettingsUserDefaults defaults(path);
        EXPECT_FALSE(QFileInfo::exists(folder)); // reading creates nothing
        defaults.setString(QStringLiteral("externalTools.psql.path"), QStringLiteral("/opt/psql"));
        ASSERT_TRUE(defaults.sync());
        defaults.setInteger(QStringLiteral("preferences.historyLimit"), 10); // a rewrite keeps the mode
        ASSERT_TRUE(defaults.sync());
    }
    EXPECT_EQ(unixMode(path), 0600);
    EXPECT_EQ(unixMode(folder), 0700);
    EXPECT_EQ(SettingsUserDefaults(path).object(QStringLiteral("preferences.historyLimit")),
              QVariant::fromValue(qint64(10)));
}

TEST(ToolPathOverridesTest, LoadTakesNonEmptyTextsAsStored)
{
    QTemporaryDir dir;
    SettingsUserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    EXPECT_EQ(ToolPathOverrides::defaultsKey(ExternalTool::PgDump), QStringLiteral("externalTools.pg_dump.path"));
    EXPECT_EQ(ToolPathOverrides::defaultsKey(ExternalTool::PgRestore), QStringLiteral("externalTools.pg_restore.path"));
    EXPECT_EQ(ToolPathOverrides::defaultsKey(ExternalTool::Psql), QStringLiteral("externalTools.psql.path"));
    EXPECT_EQ(ToolPathOverrides::load(defaults), ToolPathOverrides{});

    // Three values that look usable but are treated differently: the empty text counts as no
    // override, the path keeps its surrounding spaces, and the number is ignored because string()
    // gives no text for it.
    defaults.setString(QStringLiteral("externalTools.pg_restore.path"), QString());
    defaults.setString(QStringLiteral("externalTools.psql.path"), QStringLiteral(" /opt/psql "));
    defaults.setInteger(QStringLiteral("externalTools.pg_dump.path"), 5);
    EXPECT_EQ(ToolPathOverrides::load(defaults),
              (ToolPathOverrides{{{ExternalTool::Psql, QStringLiteral(" /opt/psql ")}}}));
}

TEST(ExternalToolTest, RawValuesMatchExactly)
{
    EXPECT_EQ(externalToolFromRawValue(QStringLiteral("psql")), ExternalTool::Psql);
    // Case matters, so a differently written name is no tool. The loop below shows that each
    // tool's binary name leads back to that tool.
    EXPECT_EQ(externalToolFromRawValue(QStringLiteral("PSQL")), std::nullopt);
    for (const ExternalTool tool : allExternalTools)
        EXPECT_EQ(externalToolFromRawValue(binaryName(tool)), tool);
}

} // namespace
