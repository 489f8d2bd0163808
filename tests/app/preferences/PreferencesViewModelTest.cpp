/*
 * Checks how typed text becomes a stored number preference: the view model parses it in its
 * locale, clamps it to the setting's range, stores it and returns the text the field should show
 * next. Text it cannot read leaves the store alone and brings back the old value. The tests work
 * on the fixture's real settings file, so they can tell a value that was written from one that
 * only lives in memory. The fixture sets US English as the default locale, which fixes the
 * expected formats wherever no other locale is passed.
 */
#include "PreferencesFixture.h"

#include "app/preferences/PreferencesViewModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace pelidor;
using Key = AppPreferences::Key;

namespace {

class PreferencesViewModelTest : public test::PreferencesFixture
{};

// One commit: `typed` goes in, and `shown` has to be both the returned text and what the model
// reports afterwards.
struct CommitCase {
    Key key;
    QString typed;
    QString shown; // what the field shows afterwards, in the US English format
};

TEST_F(PreferencesViewModelTest, CommittedNumbersAreStoredClampedAndShownAsStored)
{
    // Values outside the range go to the nearer bound, so a page size of 5 becomes 25 and 3000
    // becomes 2,000. The timed settings have 0 as a separate value below their minimum: a
    // keep-alive of 3 rises to 5, while 0 stays 0 and -7 becomes 0. Group separators and
    // surrounding spaces are accepted.
    const CommitCase cases[] = {
        {Key::GridPageSize, QStringLiteral("5"), QStringLiteral("25")},
        {Key::GridPageSize, QStringLiteral("3000"), QStringLiteral("2,000")},
        {Key::GridPageSize, QStringLiteral("1,200"), QStringLiteral("1,200")},
        {Key::ResultRowCap, QStringLiteral("10"), QStringLiteral("50")},
        {Key::ResultRowCap, QStringLiteral("6000"), QStringLiteral("5,000")},
        {Key::HistoryLimit, QStringLiteral("20000"), QStringLiteral("10,000")},
        {Key::ExactCountThreshold, QStringLiteral("-1"), QStringLiteral("0")},
        {Key::ExactCountThreshold, QStringLiteral("20,000,000"), QStringLiteral("10,000,000")},
        {Key::KeepAliveSeconds, QStringLiteral("3"), QStringLiteral("5")},
        {Key::KeepAliveSeconds, QStringLiteral("-7"), QStringLiteral("0")},
        {Key::KeepAliveSeconds, QStringLiteral("0"), QStringLiteral("0")},
        {Key::KeepAliveSeconds, QStringLiteral("4000"), QStringLiteral("3,600")},
        {Key::QueryTimeoutSeconds, QStringLiteral("4"), QStringLiteral("5")},
        {Key::QueryTimeoutSeconds, QStringLiteral("100000"), QStringLiteral("86,400")},
        {Key::MaxSessionsPerConnection, QStringLiteral("0"), QStringLiteral("1")},
        {Key::MaxSessionsPerConnection, QStringLiteral("40"), QStringLiteral("32")},
        {Key::TransactionTimeoutSeconds, QStringLiteral("10"), QStringLiteral("30")},
        {Key::TransactionTimeoutSeconds, QStringLiteral("100000"), QStringLiteral("86,400")},
        {Key::TransactionTimeoutSeconds, QStringLiteral(" -3 "), QStringLiteral("0")},
        {Key::EditorFontSize, QStringLiteral("8"), QStringLiteral("9")},
        {Key::EditorFontSize, QStringLiteral("40"), QStringLiteral("36")},
        {Key::EditorFontSize, QStringLiteral("12.5"), QStringLiteral("12.5")},
    };
    // One model and one store serve all the cases, so each commit starts from what the previous
    // ones left behind.
    PreferencesViewModel model(m_store);
    for (const CommitCase &c : cases) {
        SCOPED_TRACE((AppPreferences::rawValue(c.key) + u' ' + c.typed).toStdString());
        EXPECT_EQ(model.commitNumber(c.key, c.typed), c.shown);
        EXPECT_EQ(model.numberText(c.key), c.shown);
        // What was stored is what a fresh store reads back from the file.
        m_defaults->sync();
        PreferencesStore reread(std::make_shared<SettingsUserDefaults>(settingsPath()));
        EXPECT_EQ(PreferencesViewModel(reread).numberText(c.key), c.shown);
    }
}

TEST_F(PreferencesViewModelTest, TextThatIsNotANumberOfTheFieldsKindLeavesTheSetting)
{
    PreferencesViewModel model(m_store);
    QSignalSpy changes(&m_store, &PreferencesStore::currentChanged);
    // "12.5" is refused for the page size, which takes whole numbers, though the font size accepts
    // it. The long run of nines does not fit into 64 bits. "inf" and "nan" are refused although
    // number parsers commonly accept them, and a number followed by a unit is not read up to the
    // unit.
    const std::pair<Key, QString> cases[] = {
        {Key::GridPageSize, QString()},
        {Key::GridPageSize, QStringLiteral("abc")},
        {Key::GridPageSize, QStringLiteral("12.5")},
        {Key::GridPageSize, QStringLiteral("99999999999999999999")},
        {Key::KeepAliveSeconds, QStringLiteral("5 s")},
        {Key::EditorFontSize, QStringLiteral("inf")},
        {Key::EditorFontSize, QStringLiteral("nan")},
        {Key::EditorFontSize, QStringLiteral("12 pt")},
    };
    for (const auto &[key, typed] : cases) {
        SCOPED_TRACE((AppPreferences::rawValue(key) + u' ' + typed).toStdString());
        const QString before = model.numberText(key);
        EXPECT_EQ(model.commitNumber(key, typed), before);
    }
    EXPECT_EQ(m_store.current(), AppPreferences::defaultPreferences());
    EXPECT_EQ(changes.count(), 0);
    // The helper syncs before it looks, so a write that was still pending would show up here.
    EXPECT_FALSE(settingsFileExists());
}

TEST_F(PreferencesViewModelTest, FieldsShowAndReadTheLocalesFormat)
{
    // In German the dot groups digits and the comma marks decimals, so "2.500" has to be stored as
    // 2500 and not as 2.5.
    PreferencesViewModel german(m_store, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.numberText(Key::HistoryLimit), QStringLiteral("1.000"));
    EXPECT_EQ(german.commitNumber(Key::HistoryLimit, QStringLiteral("2.500")), QStringLiteral("2.500"));
    EXPECT_EQ(m_store.current().historyLimit, 2500);
    EXPECT_EQ(german.commitNumber(Key::EditorFontSize, QStringLiteral("12,5")), QStringLiteral("12,5"));
    EXPECT_EQ(m_store.current().editorFontSize, 12.5);
    // The store holds a plain number. A second model on the same store shows it in its own format,
    // here the default US English one.
    EXPECT_EQ(PreferencesViewModel(m_store).numberText(Key::EditorFontSize), QStringLiteral("12.5"));
}

TEST_F(PreferencesViewModelTest, CommittingTheStoredValueOrOneThatClampsToItWritesNothing)
{
    PreferencesViewModel model(m_store);
    model.commitNumber(Key::GridPageSize, QStringLiteral("5"));
    model.commitNumber(Key::KeepAliveSeconds, QStringLiteral("0"));
    ASSERT_TRUE(settingsFileExists());
    // The check above has flushed the first two commits, so with the file removed any later write
    // would give itself away by creating it again.
    ASSERT_TRUE(QFile::remove(settingsPath()));

    QSignalSpy changes(&m_store, &PreferencesStore::currentChanged);
    // 25 is the stored value, 3 clamps to 25 and -40 clamps to 0, so none of them is a change. 13
    // is the font size the store starts with and was never committed here.
    model.commitNumber(Key::GridPageSize, QStringLiteral("25"));
    model.commitNumber(Key::GridPageSize, QStringLiteral("3"));
    model.commitNumber(Key::KeepAliveSeconds, QStringLiteral("-40"));
    model.commitNumber(Key::EditorFontSize, QStringLiteral("13"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(settingsFileExists());
}

} // namespace
