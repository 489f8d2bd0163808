/*
 * Loads, clamps and saves the user's settings and derives the connection and formatter options
 * from them. Loading starts from the defaults, replaces each field whose stored value has a usable
 * type, and clamps at the end; saving clamps a copy first and then writes only the keys whose
 * stored value differs. Both directions name their keys through rawValue(Key), and the type checks
 * on reading match the types that saving writes. The derived options are taken from the fields as
 * they stand, without clamping.
 */
#include "core/persistence/AppPreferences.h"

#include "core/persistence/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelidor {

namespace {

qint64 clampRange(qint64 value, qint64 lower, qint64 upper)
{
    // Needs lower <= upper. For 25 to 2000, a value of 10 gives 25 and 5000 gives 2000.
    return std::min(std::max(value, lower), upper);
}

// 0 or less switches the setting off; any other value is kept within its range.
qint64 clampSwitchable(qint64 value, qint64 lower, qint64 upper)
{
    // For 5 to 3600, -1 gives 0 (off), 3 is raised to 5 and 7200 is cut to 3600.
    return value <= 0 ? 0 : clampRange(value, lower, upper);
}

std::optional<double> seconds(qint64 value)
{
    // The 0 that stands for "off" in the settings becomes an absent value here, so it is not
    // passed on as a time limit of zero seconds.
    if (value < 1)
        return std::nullopt;
    return double(value);
}

int saturatedInt(qint64 value)
{
    // Clamping before the cast keeps a large value large: 5000000000 becomes 2147483647 instead of
    // wrapping to an unrelated int.
    return int(clampRange(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A stored number that is a 64-bit integer exactly: an integer, or a double without a fraction
// inside the 64-bit range. Flags and texts are not numbers here.
std::optional<qint64> exactInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        // A value above the signed maximum would turn negative in the cast, so it counts as
        // unusable.
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(unsignedValue);
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        // 2^63 is exactly representable; every double below it and at least -2^63 fits.
        constexpr double limit = 9223372036854775808.0;
        // 300.0 passes and gives 300, while 300.5, infinity and NaN are rejected. The range is
        // tested before the cast because converting a double outside the range of qint64 is
        // undefined behaviour.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -limit || d >= limit)
            return std::nullopt;
        return qint64(d);
    }
    default:
        return std::nullopt;
    }
}

// Accepts the same types as exactInteger. A flag is left out on purpose, since QVariant would
// convert it to 0 or 1.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

std::optional<double> finiteNumber(const QVariant &value)
{
    if (!isNumber(value))
        return std::nullopt;
    const double d = value.toDouble();
    // NaN has to be stopped here: it fails both comparisons in clamped() and would pass through
    // them unchanged.
    if (!std::isfinite(d))
        return std::nullopt; // a font size that is no size at all takes the default
    return d;
}

// Changes the field only when a usable integer is stored. The caller passes a field that already
// holds its default, so a missing key and a value of the wrong kind both leave that default in
// place.
void readInteger(const UserDefaults &defaults, AppPreferences::Key key, qint64 &field)
{
    if (const auto stored = defaults.object(AppPreferences::rawValue(key))) {
        if (const auto value = exactInteger(*stored))
            field = *value;
    }
}

void readBoolean(const UserDefaults &defaults, AppPreferences::Key key, bool &field)
{
    if (const auto stored = defaults.object(AppPreferences::rawValue(key))) {
        // Only a real flag counts; a stored 1 or the text "true" leaves the default.
        if (stored->typeId() == QMetaType::Bool)
            field = stored->toBool();
    }
}

// Whether the stored value already reads back as `value`: a number as the same number (the
// settings file writes 13.0 as 13), a flag or a text as the same flag or text.
bool holds(const QVariant &stored, const QVariant &value)
{
    if (isNumber(stored) && isNumber(value)) {
        // Doubles are used only when one side is a double. Two integers are compared as integers,
        // since a double cannot represent every 64-bit value.
        if (stored.typeId() == QMetaType::Double || value.typeId() == QMetaType::Double)
            return stored.toDouble() == value.toDouble();
        return stored.toLongLong() == value.toLongLong();
    }
    // A flag stored as the text "true" has another type and does not match, so a save replaces it
    // with a real flag that readBoolean accepts.
    return stored.typeId() == value.typeId() && stored == value;
}

// Every key ends up holding its value, but a key that already does is left alone, so a save
// rewrites only the settings that changed.
void writeIfChanged(UserDefaults &defaults, AppPreferences::Key key, const QVariant &value)
{
    const QString name = AppPreferences::rawValue(key);
    const std::optional<QVariant> stored = defaults.object(name);
    // A missing key is written even when the value is the default, so once saved, a setting no
    // longer follows a changed default.
    if (!stored || !holds(*stored, value))
        defaults.setObject(name, value);
}

} // namespace

// These texts are the storage keys: changing one makes load miss the value stored under the old
// name. A new Key needs a case here, an entry in allKeys, and a line in both load and save.
QString AppPreferences::rawValue(Key key)
{
    const char *name = "";
    switch (key) {
    case Key::GridPageSize:
        name = "gridPageSize";
        break;
    case Key::ResultRowCap:
        name = "resultRowCap";
        break;
    case Key::ExactCountThreshold:
        name = "exactCountThreshold";
        break;
    case Key::HistoryLimit:
        name = "historyLimit";
        break;
    case Key::KeepAliveSeconds:
        name = "keepAliveSeconds";
        break;
    case Key::QueryTimeoutSeconds:
        name = "queryTimeoutSeconds";
        break;
    case Key::MaxSessionsPerConnection:
        name = "maxSessionsPerConnection";
        break;
    case Key::TransactionTimeoutSeconds:
        name = "transactionTimeoutSeconds";
        break;
    case Key::EditorFontName:
        name = "editorFontName";
        break;
    case Key::EditorFontSize:
        name = "editorFontSize";
        break;
    case Key::AutocompleteEnabled:
        name = "autocompleteEnabled";
        break;
    case Key::AutocompleteWhileTyping:
        name = "autocompleteWhileTyping";
        break;
    case Key::FormatterKeywordCase:
        name = "formatterKeywordCase";
        break;
    case Key::FormatterIndentWidth:
        name = "formatterIndentWidth";
        break;
    }
    return QStringLiteral("preferences.") + QLatin1String(name);
}

AppPreferences AppPreferences::clamped() const
{
    AppPreferences result = *this;
    // Reads from this object and writes to the copy, so the original keeps its values. The ranges
    // are repeated in the comments on the fields and have to be kept in step with them.
    result.gridPageSize = clampRange(gridPageSize, 25, 2000);
    result.resultRowCap = clampRange(resultRowCap, 50, 5000);
    result.exactCountThreshold = clampRange(exactCountThreshold, 0, 10000000);
    result.historyLimit = clampRange(historyLimit, 50, 10000);
    result.keepAliveSeconds = clampSwitchable(keepAliveSeconds, 5, 3600);
    result.queryTimeoutSeconds = clampSwitchable(queryTimeoutSeconds, 5, 86400);
    result.maxSessionsPerConnection = clampRange(maxSessionsPerConnection, 1, 32);
    result.transactionTimeoutSeconds = clampSwitchable(transactionTimeoutSeconds, 30, 86400);
    result.formatterIndentWidth = clampRange(formatterIndentWidth, 1, 8);
    // Infinite sizes end at the limits as well: minus infinity gives 9 and plus infinity gives 36.
    if (result.editorFontSize <= 9.0)
        result.editorFontSize = 9.0;
    if (result.editorFontSize > 36.0)
        result.editorFontSize = 36.0;
    return result;
}

AppPreferences AppPreferences::load(const UserDefaults &defaults)
{
    // Holds the defaults until a read replaces them. A stored page size of 10 ends as 25 through
    // the clamping below, whereas the text "10" is ignored and leaves 300.
    AppPreferences p;
    readInteger(defaults, Key::GridPageSize, p.gridPageSize);
    readInteger(defaults, Key::ResultRowCap, p.resultRowCap);
    readInteger(defaults, Key::ExactCountThreshold, p.exactCountThreshold);
    readInteger(defaults, Key::HistoryLimit, p.historyLimit);
    readInteger(defaults, Key::KeepAliveSeconds, p.keepAliveSeconds);
    readInteger(defaults, Key::QueryTimeoutSeconds, p.queryTimeoutSeconds);
    readInteger(defaults, Key::MaxSessionsPerConnection, p.maxSessionsPerConnection);
    readInteger(defaults, Key::TransactionTimeoutSeconds, p.transactionTimeoutSeconds);
    readInteger(defaults, Key::FormatterIndentWidth, p.formatterIndentWidth);
    if (const auto name = defaults.string(rawValue(Key::EditorFontName)))
        p.editorFontName = *name;
    if (const auto stored = defaults.object(rawValue(Key::EditorFontSize))) {
        if (const auto size = finiteNumber(*stored))
            p.editorFontSize = *size;
    }
    readBoolean(defaults, Key::AutocompleteEnabled, p.autocompleteEnabled);
    readBoolean(defaults, Key::AutocompleteWhileTyping, p.autocompleteWhileTyping);
    if (const auto text = defaults.string(rawValue(Key::FormatterKeywordCase))) {
        // An unknown text leaves the default keyword case.
        if (const auto keywordCase = FormatterOptions::keywordCaseFromRawValue(*text))
            p.formatterKeywordCase = *keywordCase;
    }
    return p.clamped();
}

void AppPreferences::save(UserDefaults &defaults) const
{
    // The clamped copy is what gets stored; this object is not changed, so it can differ from what
    // a later load returns.
    const AppPreferences p = clamped();
    // Wraps the number as a 64-bit integer, one of the types exactInteger accepts when reading.
    const auto integer = [](qint64 value) { return QVariant::fromValue(value); };
    writeIfChanged(defaults, Key::GridPageSize, integer(p.gridPageSize));
    writeIfChanged(defaults, Key::ResultRowCap, integer(p.resultRowCap));
    writeIfChanged(defaults, Key::ExactCountThreshold, integer(p.exactCountThreshold));
    writeIfChanged(defaults, Key::HistoryLimit, integer(p.historyLimit));
    writeIfChanged(defaults, Key::KeepAliveSeconds, integer(p.keepAliveSeconds));
    writeIfChanged(defaults, Key::QueryTimeoutSeconds, integer(p.queryTimeoutSeconds));
    writeIfChanged(defaults, Key::MaxSessionsPerConnection, integer(p.maxSessionsPerConnection));
    writeIfChanged(defaults, Key::TransactionTimeoutSeconds, integer(p.transactionTimeoutSeconds));
    writeIfChanged(defaults, Key::EditorFontName, QVariant(p.editorFontName));
    writeIfChanged(defaults, Key::EditorFontSize, QVariant(p.editorFontSize));
    writeIfChanged(defaults, Key::AutocompleteEnabled, QVariant(p.autocompleteEnabled));
    writeIfChanged(defaults, Key::AutocompleteWhileTyping, QVariant(p.autocompleteWhileTyping));
    // Stored as text rather than as the enum's number; load turns it back with
    // keywordCaseFromRawValue.
    writeIfChanged(defaults, Key::FormatterKeywordCase, QVariant(FormatterOptions::rawValue(p.formatterKeywordCase)));
    writeIfChanged(defaults, Key::FormatterIndentWidth, integer(p.formatterIndentWidth));
}

void AppPreferences::removeAll(UserDefaults &defaults)
{
    // Depends on allKeys being complete: a key left out of it would stay in the store.
    for (const Key key : allKeys)
        defaults.removeObject(rawValue(key));
}

ConnectionTuning AppPreferences::tuning() const
{
    // The defaults give 30.0, 300.0, 8 and 600.0. Designated initializers must follow the order in
    // which ConnectionTuning declares its fields.
    return ConnectionTuning{.keepAliveInterval = seconds(keepAliveSeconds),
                            .queryTimeout = seconds(queryTimeoutSeconds),
                            .maxSessions = saturatedInt(maxSessionsPerConnection),
                            .transactionTimeout = seconds(transactionTimeoutSeconds)};
}

FormatterOptions AppPreferences::formatterOptions() const
{
    // The indent width is narrowed from qint64 to int, saturating at the limits of int.
    return FormatterOptions{formatterKeywordCase, saturatedInt(formatterIndentWidth)};
}

} // namespace pelidor
