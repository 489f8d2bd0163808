/*
 * Converts settings to text in the locale's format and typed text back to settings. integerField()
 * maps a key to a member of AppPreferences, so one read path and one write path serve the integer
 * settings, while the font size is handled by name as the decimal one. commitNumber() ends in
 * numberText() whether or not the text could be read, so its caller gets the store's value back.
 */
#include "app/preferences/PreferencesViewModel.h"

#include "core/persistence/PreferencesStore.h"

#include <cmath>

namespace pelidor {

namespace {

// A pointer to member works on both objects involved: the one read from current() and the one
// handed to the update() callback. Null means the key has no integer field, so a new integer
// setting needs a case here.
qint64 AppPreferences::*integerField(AppPreferences::Key key)
{
    using Key = AppPreferences::Key;
    switch (key) {
    case Key::GridPageSize:
        return &AppPreferences::gridPageSize;
    case Key::ResultRowCap:
        return &AppPreferences::resultRowCap;
    case Key::ExactCountThreshold:
        return &AppPreferences::exactCountThreshold;
    case Key::HistoryLimit:
        return &AppPreferences::historyLimit;
    case Key::KeepAliveSeconds:
        return &AppPreferences::keepAliveSeconds;
    case Key::QueryTimeoutSeconds:
        return &AppPreferences::queryTimeoutSeconds;
    case Key::MaxSessionsPerConnection:
        return &AppPreferences::maxSessionsPerConnection;
    case Key::TransactionTimeoutSeconds:
        return &AppPreferences::transactionTimeoutSeconds;
    // The indent width is an integer too, but its stepper never takes text.
    default:
        return nullptr;
    }
}

} // namespace

PreferencesViewModel::PreferencesViewModel(PreferencesStore &store, QLocale locale)
    : m_store(store)
    , m_locale(std::move(locale))
{}

bool PreferencesViewModel::isIntegerSetting(AppPreferences::Key key)
{
    return integerField(key) != nullptr;
}

bool PreferencesViewModel::isDecimalSetting(AppPreferences::Key key)
{
    return key == AppPreferences::Key::EditorFontSize;
}

QString PreferencesViewModel::numberText(AppPreferences::Key key) const
{
    const AppPreferences &current = m_store.current();
    if (const auto field = integerField(key))
        return m_locale.toString(current.*field);
    // The shortest form uses the fewest digits that read back as the same number: 12.0 shows as
    // 12, and 12.5 keeps its one decimal.
    if (isDecimalSetting(key))
        return m_locale.toString(current.editorFontSize, 'g', QLocale::FloatingPointShortest);
    return QString();
}

QString PreferencesViewModel::commitNumber(AppPreferences::Key key, const QString &text)
{
    if (const auto field = integerField(key)) {
        // Text that cannot be read skips the update: "abc" typed over a stored 300 returns the
        // text for 300.
        if (const std::optional<qint64> value = readInteger(text))
            m_store.update([&](AppPreferences &preferences) { preferences.*field = *value; });
    } else if (isDecimalSetting(key)) {
        if (const std::optional<double> value = readDecimal(text))
            m_store.update([&](AppPreferences &preferences) { preferences.editorFontSize = *value; });
    }
    return numberText(key);
}

std::optional<qint64> PreferencesViewModel::readInteger(const QString &text) const
{
    bool ok = false;
    // Parsing follows the locale: in US English "1,000" reads as 1000, while "1.5", an empty text
    // or a number beyond 64 bits clears ok.
    const qint64 value = m_locale.toLongLong(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> PreferencesViewModel::readDecimal(const QString &text) const
{
    bool ok = false;
    const double value = m_locale.toDouble(text.trimmed(), &ok);
    // NaN compares false with every number, so a range check built on comparisons could let it
    // through; it is stopped here along with infinity.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace pelidor
