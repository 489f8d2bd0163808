/*
 * Follows the preferences through clamping, loading and saving, with RecordingUserDefaults as the
 * store that notes which keys are written. Loading replaces a value of the wrong type by the
 * default and clamps the rest; saving clamps first and writes only keys whose stored value
 * differs. A load after a save thus gives the clamped settings, not the raw ones. The tests read
 * the record of written keys to see what a save did, so it has to be cleared before a second save
 * is measured. The last tests cover the key texts and the option values built from the settings.
 */
#include "RecordingUserDefaults.h"

#include "core/persistence/AppPreferences.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace pelidor;
using pelidor::test::RecordingUserDefaults;

namespace {

using Field = qint64 AppPreferences::*;

TEST(AppPreferencesTest, ClampingBringsEverySettingIntoItsRange)
{
    // Pointers to members let one loop cover the integer settings. For the keep-alive and the
    // transaction timeout, zero is a value of its own below the range: 0 stays 0 and a keep-alive
    // of -1 becomes 0, but 3 is raised to 5. The session count has no such zero, so 0 becomes 1.
    // The largest 64-bit value must come down to 10000 without being narrowed on the way.
    const struct {
        Field field;
        qint64 value;
        qint64 expected;
    } cases[] = {
        {&AppPreferences::keepAliveSeconds, 3, 5},
        {&AppPreferences::keepAliveSeconds, 0, 0},
        {&AppPreferences::keepAliveSeconds, -1, 0},
        {&AppPreferences::keepAliveSeconds, 4000, 3600},
        {&AppPreferences::queryTimeoutSeconds, 1, 5},
        {&AppPreferences::queryTimeoutSeconds, 100000, 86400},
        {&AppPreferences::transactionTimeoutSeconds, 10, 30},
        {&AppPreferences::transactionTimeoutSeconds, 0, 0},
        {&AppPreferences::transactionTimeoutSeconds, 90000, 86400},
        {&AppPreferences::maxSessionsPerConnection, 0, 1},
        {&AppPreferences::maxSessionsPerConnection, 40, 32},
        {&AppPreferences::gridPageSize, 10, 25},
        {&AppPreferences::gridPageSize, 2001, 2000},
        {&AppPreferences::resultRowCap, 9000, 5000},
        {&AppPreferences::resultRowCap, 49, 50},
        {&AppPreferences::exactCountThreshold, -5, 0},
        {&AppPreferences::exactCountThreshold, 10000001, 10000000},
        {&AppPreferences::historyLimit, 20, 50},
        {&AppPreferences::historyLimit, std::numeric_limits<qint64>::max(), 10000},
        {&AppPreferences::formatterIndentWidth, 0, 1},
        {&AppPreferences::formatterIndentWidth, 12, 8},
    };
    for (const auto &c : cases) {
        AppPreferences p;
        p.*c.field = c.value;
        EXPECT_EQ(p.clamped().*c.field, c.expected) << "value " << c.value;
        // Comparing the whole object shows that clamping one field leaves the others alone. This
        // relies on the defaults lying within their ranges, which the end of the test checks.
        AppPreferences expected;
        expected.*c.field = c.expected;
        EXPECT_EQ(p.clamped(), expected) << "other fields changed for value " << c.value;
    }

    // The font size is a double and needs a table of its own. 9.5 stays 9.5, so sizes are limited
    // but not rounded; 8.5 rises to 9 and 40 falls to 36. These numbers are exact in binary, so
    // plain equality will do.
    const struct {
        double value;
        double expected;
    } fontSizes[] = {{8.5, 9.0}, {9.0, 9.0}, {9.5, 9.5}, {36.0, 36.0}, {40.0, 36.0}};
    for (const auto &c : fontSizes) {
        AppPreferences p;
        p.editorFontSize = c.value;
        EXPECT_EQ(p.clamped().editorFontSize, c.expected) << c.value;
    }

    // Defaults outside a range would make a fresh installation's settings change at the first
    // save.
    EXPECT_EQ(AppPreferences::defaultPreferences().clamped(), AppPreferences::defaultPreferences());
}

TEST(AppPreferencesTest, LoadingTakesOnlyValuesOfTheRightType)
{
    // The stored keys are texts, so the cases go through rawValue instead of repeating the
    // spelling.
    const auto key = [](AppPreferences::Key k) { return AppPreferences::rawValue(k); };
    using K = AppPreferences::Key;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Type decides before range does. The text "400", the fraction 400.5 and the flag true all
    // leave the page size at its default of 300, while the integer 20 is accepted and then clamped
    // to 25. 1e30 does not fit in 64 bits and gives the default 1000, not the upper limit 10000.
    // Infinity likewise gives the default size 13, not 36. NaN has to be refused before clamping,
    // because comparisons with it are false and would let it through.
    const struct {
        QString key;
        QVariant stored;
        std::function<bool(const AppPreferences &)> holds;
        const char *what;
    } cases[] = {
        {key(K::GridPageSize), QStringLiteral("400"), [](auto &p) { return p.gridPageSize == 300; }, "digits as text"},
        {key(K::GridPageSize), QVariant::fromValue(qint64(20)), [](auto &p) { return p.gridPageSize == 25; }, "clamped"},
        {key(K::GridPageSize), QVariant(400.0), [](auto &p) { return p.gridPageSize == 400; }, "whole double"},
        {key(K::GridPageSize), QVariant(400.5), [](auto &p) { return p.gridPageSize == 300; }, "fraction"},
        {key(K::GridPageSize), QVariant(true), [](auto &p) { return p.gridPageSize == 300; }, "flag"},
        {key(K::HistoryLimit), QVariant(1e30), [](auto &p) { return p.historyLimit == 1000; }, "beyond 64 bits"},
        {key(K::KeepAliveSeconds), QVariant::fromValue(qint64(0)), [](auto &p) { return p.keepAliveSeconds == 0; },
         "off"},
        {key(K::FormatterIndentWidth), QVariant::fromValue(qint64(4)),
         [](auto &p) { return p.formatterIndentWidth == 4; }, "indent"},
        {key(K::EditorFontSize), QVariant::fromValue(qint64(20)), [](auto &p) { return p.editorFontSize == 20.0; },
         "integer size"},
        {key(K::EditorFontSize), QVariant(14.5), [](auto &p) { return p.editorFontSize == 14.5; }, "size"},
        {key(K::EditorFontSize), QStringLiteral("20"), [](auto &p) { return p.editorFontSize == 13.0; }, "size as text"},
        {key(K::EditorFontSize), QVariant(nan), [](auto &p) { return p.editorFontSize == 13.0; }, "NaN size"},
        {key(K::EditorFontSize), QVariant(inf), [](auto &p) { return p.editorFontSize == 13.0; }, "infinite size"},
        {key(K::EditorFontName), QString(), [](auto &p) { return p.editorFontName.isEmpty(); }, "empty name"},
        {key(K::EditorFontName), QStringLiteral("Iosevka"),
         [](auto &p) { return p.editorFontName == QLatin1String("Iosevka"); }, "name"},
        {key(K::EditorFontName), QVariant::fromValue(qint64(12)), [](auto &p) { return p.editorFontName.isEmpty(); },
         "number as name"},
        {key(K::AutocompleteEnabled), QVariant(false), [](auto &p) { return !p.autocompleteEnabled; }, "flag"},
        {key(K::AutocompleteWhileTyping), QVariant::fromValue(qint64(0)),
         [](auto &p) { return p.autocompleteWhileTyping; }, "number as flag"},
        {key(K::FormatterKeywordCase), QStringLiteral("UPPER"),
         [](auto &p) { return p.formatterKeywordCase == FormatterOptions::KeywordCase::Upper; }, "capitals"},
        {key(K::FormatterKeywordCase), QStringLiteral("lower"),
         [](auto &p) { return p.formatterKeywordCase == FormatterOptions::KeywordCase::Lower; }, "lower"},
        {key(K::FormatterKeywordCase), QStringLiteral("preserve"),
         [](auto &p) { return p.formatterKeywordCase == FormatterOptions::KeywordCase::Preserve; }, "preserve"},
    };
    for (const auto &c : cases) {
        // A new store for each case, so that no value from an earlier case can satisfy a later
        // one.
        RecordingUserDefaults defaults;
        defaults.setObject(c.key, c.stored);
        EXPECT_TRUE(c.holds(AppPreferences::load(defaults))) << c.what;
    }

    RecordingUserDefaults empty;
    // With nothing stored, each setting falls back to its default.
    EXPECT_EQ(AppPreferences::load(empty), AppPreferences::defaultPreferences());
}

TEST(AppPreferencesTest, SaveStoresClampedValuesWithTheirTypesAndOnlyChangedKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pelidor.json"));
    AppPreferences p;
    // Below the lower limit on purpose: p keeps the 1 throughout this test, while the store must
    // receive 25.
    p.gridPageSize = 1;
    p.formatterKeywordCase = FormatterOptions::KeywordCase::Preserve;
    p.autocompleteWhileTyping = false;
    {
        // The inner scope ends this store's life before the file is read again; reading earlier
        // could miss what it had not yet written.
        RecordingUserDefaults defaults(path);
        p.save(defaults);
        EXPECT_EQ(defaults.written.size(), 14); // every key, defaults included

        // Forgets the 14 keys of the first save, so the record below shows the second save alone.
        defaults.clearRecord();
        // The clamped settings equal what the first save stored, so no key is written. Had that
        // save stored the raw 1, the page size would show up here.
        p.clamped().save(defaults);
        EXPECT_EQ(defaults.written, QStringList());

        p.historyLimit = 2000;
        p.editorFontSize = 15.0;
        p.save(defaults);
        // The page size in p is still 1, but it clamps to the stored 25 and is left out. The list
        // also fixes the order in which keys are written.
        EXPECT_EQ(defaults.written, (QStringList{QStringLiteral("preferences.historyLimit"),
                                                 QStringLiteral("preferences.editorFontSize")}));
    } // written to the file here

    RecordingUserDefaults reread(path);
    // The number comes back as a 64-bit integer, not as text or a double, so the type check in
    // load accepts it.
    EXPECT_EQ(reread.object(QStringLiteral("preferences.gridPageSize")), QVariant::fromValue(qint64(25)));
    EXPECT_EQ(reread.object(QStringLiteral("preferences.autocompleteWhileTyping")), QVariant(false));
    // The keyword case is stored as its text, so renumbering the enum does not change the meaning
    // of saved files.
    EXPECT_EQ(reread.string(QStringLiteral("preferences.formatterKeywordCase")), QStringLiteral("preserve"));
    EXPECT_EQ(reread.string(QStringLiteral("preferences.editorFontName")), QString());
    // The file holds a whole double as an integer; it still reads as the same font size, and
    // saving the same settings over it rewrites nothing.
    EXPECT_EQ(reread.object(QStringLiteral("preferences.editorFontSize")), QVariant::fromValue(qint64(15)));
    // Compared with the clamped settings, since p itself still holds the page size 1 that no load
    // can return.
    EXPECT_EQ(AppPreferences::load(reread), p.clamped());
    p.save(reread);
    EXPECT_EQ(reread.written, QStringList());
}

TEST(AppPreferencesTest, RemoveAllLeavesOtherKeys)
{
    RecordingUserDefaults defaults;
    AppPreferences p;
    // 70 lies within the range of 50 to 10000 and differs from the default 1000, so the load at
    // the end shows whether it is gone.
    p.historyLimit = 70;
    p.save(defaults);
    // This key belongs to another part of the settings in the same store, and removing the
    // preferences must not take it along.
    defaults.setString(QStringLiteral("externalTools.psql.path"), QStringLiteral("/opt/psql"));

    AppPreferences::removeAll(defaults);
    // The keys must be absent, not reset to default values; a stored default would keep its value
    // even if the program's default changed later.
    for (const AppPreferences::Key key : AppPreferences::allKeys)
        EXPECT_EQ(defaults.object(AppPreferences::rawValue(key)), std::nullopt);
    EXPECT_EQ(defaults.string(QStringLiteral("externalTools.psql.path")), QStringLiteral("/opt/psql"));
    EXPECT_EQ(AppPreferences::load(defaults), AppPreferences::defaultPreferences());
}

// These texts are the names under which settings are stored. Changing one would orphan the value
// saved under the old text, and the setting would fall back to its default.
TEST(AppPreferencesTest, KeysNameTheirFields)
{
    // A new setting has to be added to allKeys as well, or removeAll would not be shown to cover
    // it; this count and the 14 writes in the save test then change together.
    EXPECT_EQ(AppPreferences::allKeys.size(), 14u);
    EXPECT_EQ(AppPreferences::rawValue(AppPreferences::Key::GridPageSize), QStringLiteral("preferences.gridPageSize"));
    EXPECT_EQ(AppPreferences::rawValue(AppPreferences::Key::MaxSessionsPerConnection),
              QStringLiteral("preferences.maxSessionsPerConnection"));
    EXPECT_EQ(AppPreferences::rawValue(AppPreferences::Key::FormatterIndentWidth),
              QStringLiteral("preferences.formatterIndentWidth"));
}

TEST(AppPreferencesTest, TuningAndFormatterOptions)
{
    AppPreferences p;
    // The defaults of the preferences and those of the connection tuning are kept apart, so this
    // guards against changing one without the other.
    EXPECT_EQ(p.tuning(), ConnectionTuning::defaultTuning());
    p.keepAliveSeconds = 0;
    p.queryTimeoutSeconds = 0;
    p.transactionTimeoutSeconds = 600;
    p.maxSessionsPerConnection = 3;
    // Taken after the edits, so it reflects them. A zero means "off" and becomes an empty
    // optional, not an interval of zero seconds; 600 becomes 600.0 because the tuning holds its
    // times as floating-point seconds.
    const ConnectionTuning tuning = p.tuning();
    EXPECT_EQ(tuning.keepAliveInterval, std::nullopt);
    EXPECT_EQ(tuning.queryTimeout, std::nullopt);
    EXPECT_EQ(tuning.transactionTimeout, 600.0);
    EXPECT_EQ(tuning.maxSessions, 3);

    p.formatterKeywordCase = FormatterOptions::KeywordCase::Lower;
    p.formatterIndentWidth = 4;
    EXPECT_EQ(p.formatterOptions(), (FormatterOptions{FormatterOptions::KeywordCase::Lower, 4}));
    // The same agreement is asked of the formatter's defaults.
    EXPECT_EQ(AppPreferences().formatterOptions(), FormatterOptions::defaultOptions());
}

} // namespace
