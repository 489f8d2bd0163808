#pragma once

#include "core/persistence/AppPreferences.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace pelidor {

class PreferencesStore;

// The rules behind the number fields of the preferences window: each shows its setting in the
// locale's number format (integers with the locale's grouping), and a committed text that reads
// as a number of the field's kind goes to the store, which clamps it; any other text leaves the
// setting as it is. The field then shows what the store holds.
class PreferencesViewModel
{
public:
    explicit PreferencesViewModel(PreferencesStore &store, QLocale locale = QLocale());

    // The settings edited through an integer field, and the one edited through a decimal field.
    static bool isIntegerSetting(AppPreferences::Key key);
    static bool isDecimalSetting(AppPreferences::Key key);

    // The stored value of an integer or decimal setting as its field shows it.
    QString numberText(AppPreferences::Key key) const;
    // Commits a field's text (Return or leaving the field) and returns the text the field shows
    // afterwards. Nothing is written unless the clamped value differs from the stored one.
    QString commitNumber(AppPreferences::Key key, const QString &text);

    std::optional<qint64> readInteger(const QString &text) const;
    // Finite numbers only.
    std::optional<double> readDecimal(const QString &text) const;

    const QLocale &locale() const { return m_locale; }

private:
    PreferencesStore &m_store;
    QLocale m_locale;
};

} // namespace pelidor
