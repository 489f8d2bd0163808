/*
 * Runs a preferences store over real user defaults in a temporary file and compares three things:
 * the values in memory, the values stored and the signals sent. Tests seed or read the defaults
 * directly and drive the store through updates, resets and tool path overrides. Where a step must
 * write nothing, the record of written keys is cleared just before it, so that earlier saves do
 * not show up in the check.
 */
#include "RecordingUserDefaults.h"

#include "core/persistence/PreferencesStore.h"

#include <gtest/gtest.h>

using namespace pelidor;
using pelidor::test::RecordingUserDefaults;

namespace {

// Spelled out instead of taken from the store, so that a renamed key, under which settings already
// saved would no longer be found, fails a test.
const QString kQueryTimeoutKey = QStringLiteral("preferences.queryTimeoutSeconds");
const QString kPsqlKey = QStringLiteral("externalTools.psql.path");
const QString kPgDumpKey = QStringLiteral("externalTools.pg_dump.path");

// Counts a signal's emissions.
struct SignalCount {
    // The connection keeps this object's address for as long as the store lives, so a counter must
    // stay where it was built and the store must not emit after the counter is gone.
    template <typename Signal>
    SignalCount(const PreferencesStore &store, Signal signal)
    {
        QObject::connect(&store, signal, &store, [this] { ++count; });
    }
    int count = 0;
};

class PreferencesStoreTest : public ::testing::Test
{
protected:
    // Shared with the store, so a test sees the very defaults the store writes to. Each test gets
    // a new fixture and so starts with no settings.
    std::shared_ptr<RecordingUserDefaults> m_defaults = std::make_shared<RecordingUserDefaults>();
};

TEST_F(PreferencesStoreTest, StartsFromTheStoredSettingsClamped)
{
    // Must be stored before the store is built, as it starts from what it finds then. The 2 is
    // raised to the minimum of 5; the page size has no stored value and gets its default of 300.
    m_defaults->setInteger(QStringLiteral("preferences.keepAliveSeconds"), 2);
    m_defaults->setString(kPsqlKey, QStringLiteral("/opt/pg/bin/psql"));
    const PreferencesStore store(m_defaults);
    EXPECT_EQ(store.current().keepAliveSeconds, 5);
    EXPECT_EQ(store.current().gridPageSize, 300);
    // Every tool has an entry, and an empty text stands for a tool with no stored path.
    EXPECT_EQ(store.toolPaths(),
              (QHash<ExternalTool, QString>{{ExternalTool::PgDump, QString()},
                                            {ExternalTool::PgRestore, QString()},
                                            {ExternalTool::Psql, QStringLiteral("/opt/pg/bin/psql")}}));

    const PreferencesStore bare(std::make_shared<RecordingUserDefaults>());
    EXPECT_EQ(bare.toolPaths().size(), 3);
    for (const QString &path : bare.toolPaths())
        EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(bare.currentToolOverrides(), ToolPathOverrides{});
}

TEST_F(PreferencesStoreTest, UpdateClampsAndSavesOnlyARealChange)
{
    PreferencesStore store(m_defaults);
    SignalCount currentChanged(store, &PreferencesStore::currentChanged);
    SignalCount changed(store, &PreferencesStore::changed);

    // What is saved is the clamped 5, not the 3 that was asked for.
    store.update([](AppPreferences &p) { p.queryTimeoutSeconds = 3; });
    EXPECT_EQ(store.current().queryTimeoutSeconds, 5);
    EXPECT_EQ(m_defaults->object(kQueryTimeoutKey), QVariant::fromValue(qint64(5)));
    EXPECT_EQ(currentChanged.count, 1);
    EXPECT_EQ(changed.count, 1);

    // The same entry again, a change that changes nothing, and one that clamps back to the
    // value in force: no write, no signal.
    m_defaults->clearRecord();
    store.update([](AppPreferences &p) { p.queryTimeoutSeconds = 3; });
    store.update([](AppPreferences &) {});
    EXPECT_EQ(m_defaults->written, QStringList());
    EXPECT_EQ(currentChanged.count, 1);

    store.update([](AppPreferences &p) { p.gridPageSize = 2000; });
    EXPECT_EQ(currentChanged.count, 2);
    m_defaults->clearRecord();
    // The new value is compared after clamping: 5000 comes down to 2000, which is already in
    // force. Compared before clamping, it would count as a change.
    store.update([](AppPreferences &p) { p.gridPageSize = 5000; });
    EXPECT_EQ(store.current().gridPageSize, 2000);
    EXPECT_EQ(m_defaults->written, QStringList());
    EXPECT_EQ(currentChanged.count, 2);
    EXPECT_EQ(changed.count, 2);
}

TEST_F(PreferencesStoreTest, ResetRemovesTheSettingKeysAndKeepsToolPaths)
{
    PreferencesStore store(m_defaults);
    store.update([](AppPreferences &p) {
        p.historyLimit = 60;
        p.editorFontName = QStringLiteral("Iosevka");
    });
    store.setToolPathOverride(ExternalTool::Psql, QStringLiteral("/opt/psql"));
    SignalCount currentChanged(store, &PreferencesStore::currentChanged);

    store.resetToDefaults();
    EXPECT_EQ(store.current(), AppPreferences::defaultPreferences());
    EXPECT_EQ(currentChanged.count, 1);
    // The keys are removed, not rewritten with the default values.
    for (const AppPreferences::Key key : AppPreferences::allKeys)
        EXPECT_EQ(m_defaults->object(AppPreferences::rawValue(key)), std::nullopt);
    EXPECT_EQ(m_defaults->string(kPsqlKey), QStringLiteral("/opt/psql"));
    EXPECT_EQ(store.toolPaths().value(ExternalTool::Psql), QStringLiteral("/opt/psql"));

    // Reset from defaults that are already in force announces nothing.
    store.resetToDefaults();
    EXPECT_EQ(currentChanged.count, 1);
}

TEST_F(PreferencesStoreTest, ToolPathsKeepTheTypedTextAndStoreItTrimmed)
{
    PreferencesStore store(m_defaults);
    SignalCount toolPathsChanged(store, &PreferencesStore::toolPathsChanged);

    const QString typed = QStringLiteral("  /usr/lib/postgresql/15/bin/psql\n");
    store.setToolPathOverride(ExternalTool::Psql, typed);
    EXPECT_EQ(store.toolPaths().value(ExternalTool::Psql), typed);
    EXPECT_EQ(m_defaults->string(kPsqlKey), QStringLiteral("/usr/lib/postgresql/15/bin/psql"));

    // Written behind the store's back, so there is an old value to remove. Blank text trims to
    // nothing, and then the key goes instead of holding an empty string.
    m_defaults->setString(kPgDumpKey, QStringLiteral("/old/pg_dump"));
    store.setToolPathOverride(ExternalTool::PgDump, QStringLiteral("   "));
    EXPECT_EQ(m_defaults->object(kPgDumpKey), std::nullopt);
    EXPECT_EQ(store.toolPaths().value(ExternalTool::PgDump), QStringLiteral("   "));

    // Overrides use the trimmed text and leave out the blank one, so they equal what a fresh load
    // from the defaults gives.
    EXPECT_EQ(store.currentToolOverrides(),
              (ToolPathOverrides{{{ExternalTool::Psql, QStringLiteral("/usr/lib/postgresql/15/bin/psql")}}}));
    EXPECT_EQ(ToolPathOverrides::load(*m_defaults), store.currentToolOverrides());
    EXPECT_EQ(toolPathsChanged.count, 2);
}

} // namespace
