#pragma once

#include "core/driver/ConnectionTuning.h"
#include "core/models/FormatterOptions.h"

#include <QString>

#include <array>

namespace pelidor {

class UserDefaults;

// The user's 14 settings, their defaults and ranges, stored in the user defaults under
// "preferences." followed by the field's name. A plain value: pass it between threads freely.
struct AppPreferences {
    qint64 gridPageSize = 300;              // rows per page of a table tab; 25–2000
    qint64 resultRowCap = 500;              // rows kept per result of an SQL tab; 50–5000
    qint64 exactCountThreshold = 0;         // estimate at or below it is counted exactly; 0 never; 0–10000000
    qint64 historyLimit = 1000;             // history entries kept per connection; 50–10000
    qint64 keepAliveSeconds = 30;           // 0 off, else 5–3600
    qint64 queryTimeoutSeconds = 300;       // 0 off, else 5–86400
    qint64 maxSessionsPerConnection = 8;    // 1–32
    qint64 transactionTimeoutSeconds = 600; // automatic rollback; 0 off, else 30–86400
    QString editorFontName;                 // empty: the system's monospaced font
    double editorFontSize = 13.0;           // points; 9–36
    bool autocompleteEnabled = true;
    bool autocompleteWhileTyping = true; // otherwise completion only on request
    FormatterOptions::KeywordCase formatterKeywordCase = FormatterOptions::KeywordCase::Upper;
    qint64 formatterIndentWidth = 2; // 1–8

    // One key per setting, in the order of the fields.
    enum class Key {
        GridPageSize,
        ResultRowCap,
        ExactCountThreshold,
        HistoryLimit,
        KeepAliveSeconds,
        QueryTimeoutSeconds,
        MaxSessionsPerConnection,
        TransactionTimeoutSeconds,
        EditorFontName,
        EditorFontSize,
        AutocompleteEnabled,
        AutocompleteWhileTyping,
        FormatterKeywordCase,
        FormatterIndentWidth,
    };
    static constexpr std::array allKeys{
        Key::GridPageSize,
        Key::ResultRowCap,
        Key::ExactCountThreshold,
        Key::HistoryLimit,
        Key::KeepAliveSeconds,
        Key::QueryTimeoutSeconds,
        Key::MaxSessionsPerConnection,
        Key::TransactionTimeoutSeconds,
        Key::EditorFontName,
        Key::EditorFontSize,
        Key::AutocompleteEnabled,
        Key::AutocompleteWhileTyping,
        Key::FormatterKeywordCase,
        Key::FormatterIndentWidth,
    };
    // "preferences.<field name>"
    static QString rawValue(Key key);

    static AppPreferences defaultPreferences() { return {}; }

    // Every setting brought into its range; the texts, flags and keyword case unchanged.
    AppPreferences clamped() const;

    // The stored settings, clamped. A missing key or a value of the wrong type leaves the
    // default: integers must be numbers without a fraction (a text of digits does not count),
    // the font size any finite number, the flags booleans, the keyword case one of its texts.
    static AppPreferences load(const UserDefaults &defaults);
    // Makes all 14 keys hold the clamped values, defaults included; keys that already hold
    // their value are not rewritten.
    void save(UserDefaults &defaults) const;
    // Removes the 14 keys and nothing else.
    static void removeAll(UserDefaults &defaults);

    // Connection limits: a time below 1 second is off (absent). Not clamped here.
    ConnectionTuning tuning() const;
    FormatterOptions formatterOptions() const;

    friend bool operator==(const AppPreferences &, const AppPreferences &) = default;
};

} // namespace pelidor
