/*
 * Runs the build's own install step into a temporary prefix and checks what lands there, then
 * tests how the resource folder and the engine icon are looked up. The install test goes from a
 * configured build tree through cmake to the installed files, and ends with the desktop entry's
 * validator, which may be absent. The two resource tests need no install: they lay out small
 * folders by hand and ask the lookup again after a change.
 */
#include "app/base/AppResourceBundle.h"
#include "support/TestFiles.h"
#include "support/TestServices.h"
#include "support/app/Screenshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace pelidor;
using namespace pelidor::test;

// The installed tree: the program, its resource folder where the program looks for it, the
// desktop entry (valid for the desktop's own checker) and the icon.
TEST(InstallTest, InstallsTheProgramWithItsResourcesDesktopEntryAndIcon)
{
    const QString binaryDir = test::buildDirectory();
    ASSERT_TRUE(QFileInfo::exists(binaryDir + QStringLiteral("/CMakeCache.txt"))) << binaryDir.toStdString();
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    ASSERT_FALSE(cmake.isEmpty());
    // The prefix given to cmake is a temporary directory, removed when the test returns, also
    // after a failed ASSERT.
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());

    QProcess install;
    // The channel mode takes effect at the next start, so it is set first; with both channels
    // merged, the failure message below also carries cmake's error output.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(cmake, {QStringLiteral("--install"), binaryDir, QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120'000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QDir root(prefix.path());
    EXPECT_TRUE(QFileInfo(root.filePath("bin/pelidor")).isExecutable());
    const QString bundle = root.filePath("share/pelidor/pelidor_Pelidor.bundle");
    EXPECT_TRUE(QFileInfo::exists(bundle + "/postgres.svg"));
    // `locate` is given the program's own folder and has to arrive at its sibling `share`. Paths
    // are compared as text, hence cleanPath on the expected one.
    EXPECT_EQ(AppResourceBundle::locate(root.filePath("bin")), std::optional(QDir::cleanPath(bundle)));
    EXPECT_TRUE(QFileInfo::exists(root.filePath("share/icons/hicolor/scalable/apps/pelidor.svg")));
    // The symbol set's licence goes with its glyphs.
    EXPECT_TRUE(readAll(root.filePath("share/doc/pelidor/licenses/tabler-icons.txt")).contains("MIT License"));
    const QString desktopEntry = root.filePath("share/applications/pelidor.desktop");
    ASSERT_TRUE(QFileInfo::exists(desktopEntry));
    // The line breaks on both sides make this match a whole line: "TryExec=pelidor" or
    // "Exec=pelidor %U" would not do.
    EXPECT_TRUE(readAll(desktopEntry).contains("\nExec=pelidor\n"));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        // A missing validator fails the test under CI but skips the rest elsewhere. The checks
        // above have run by then, so a skip still reports their failures.
        if (runningUnderCI())
            FAIL() << "desktop-file-validate is not installed (package desktop-file-utils)";
        GTEST_SKIP() << "*** SKIPPED: desktop-file-validate is not installed (package desktop-file-utils) ***";
    }
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {desktopEntry});
    ASSERT_TRUE(validate.waitForFinished(30'000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    // The validator must also print nothing. The output is still there to read, because the
    // message of the line above is evaluated only when that check fails.
    EXPECT_TRUE(validate.readAll().isEmpty());
}

// The resource folder is looked for in the installed place first, then beside the program.
TEST(ResourcesTest, TheResourceFolderIsFoundInOrder)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QDir root(prefix.path());
    ASSERT_TRUE(root.mkpath("bin"));
    // One candidate is added at a time: with neither folder there is no result, then the one
    // beside the program is found, and at last the one under `share` wins although the other still
    // exists.
    EXPECT_EQ(AppResourceBundle::locate(root.filePath("bin")), std::nullopt);
    ASSERT_TRUE(root.mkpath("bin/pelidor_Pelidor.bundle"));
    EXPECT_EQ(AppResourceBundle::locate(root.filePath("bin")), root.filePath("bin/pelidor_Pelidor.bundle"));
    ASSERT_TRUE(root.mkpath("share/pelidor/pelidor_Pelidor.bundle"));
    EXPECT_EQ(AppResourceBundle::locate(root.filePath("bin")), root.filePath("share/pelidor/pelidor_Pelidor.bundle"));
}

// The compiled-in icon comes first; the folder's copy only without it; nothing without either.
TEST(ResourcesTest, TheEngineIconIsTheCompiledInOneFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString copy = folder.filePath("postgres.svg");
    // The folder's copy is taken from the compiled-in resource, so it is a real image and the
    // fallback below can load it.
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/pelidor_Pelidor.bundle/postgres.svg"), copy));
    const QString missing = folder.filePath("missing.svg");

    const std::optional<QIcon> compiledIn = postgresElephant();
    ASSERT_TRUE(compiledIn);
    EXPECT_TRUE(compiledIn->isMask());
    // The addresses are compared, not the icons: both calls must return a reference to the same
    // stored object.
    EXPECT_EQ(&postgresElephant(), &postgresElephant()) << "looked up once";

    EXPECT_TRUE(loadPostgresElephant(missing, copy));
    EXPECT_FALSE(loadPostgresElephant(missing, std::nullopt));
    // Until here `missing` did not exist. Now it does but holds no image, and that has to count as
    // no icon too.
    writeAll(missing, "not an image");
    EXPECT_FALSE(loadPostgresElephant(missing, std::nullopt));
}
