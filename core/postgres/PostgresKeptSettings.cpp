/*
 * Decides whether a SET, RESET or RESET ALL would move one of four session settings out of the
 * form the session keeps it in. settingsSetAway is the entry point: it resolves the name through
 * keptName, then either looks the default up in the session's offDefaults or has keepsForm parse
 * the new value as the server would. The parsers answer in three ways: keeps the form, leaves it,
 * or would be refused. Nothing is remembered between calls, so the answer rests on the change and
 * the Session passed in.
 */
#include "core/postgres/PostgresKeptSettings.h"

#include "core/externaltools/ClientEncoding.h"

#include <QByteArray>
#include <QStringList>

#include <array>
#include <cmath>
#include <cstdlib>

namespace pelidor::PostgresKeptSettings {

namespace {

const QString ClientEncodingName = QStringLiteral("client_encoding");
const QString DateStyleName = QStringLiteral("DateStyle");
const QString IntervalStyleName = QStringLiteral("IntervalStyle");
const QString FloatDigitsName = QStringLiteral("extra_float_digits");

const std::array<const QString *, 4> &keptNames()
{
    // The order here is the order in which RESET ALL reports its settings.
    static const std::array<const QString *, 4> names{&ClientEncodingName, &DateStyleName, &IntervalStyleName,
                                                      &FloatDigitsName};
    return names;
}

// DateStyle as the server reads it: an output style and a field order, each given at most once
// (a second, different one is a conflict the server refuses).
struct DateStyle {
    QString style;
    QString order;
    bool hasStyle = false;
    bool hasOrder = false;
};

// `value` read as the server reads a DateStyle, from `current` on; none when the server would
// refuse it. DEFAULT takes what `reset` gives for whatever the value has not given.
std::optional<DateStyle> readDateStyle(const QString &value, DateStyle current, const QString &reset, int depth = 0)
{
    // Repeating a word is allowed, contradicting it is not: "ISO, ISO" passes, while "ISO, SQL"
    // returns false and the whole value counts as refused.
    const auto take = [](QString &field, bool &given, const QString &word) {
        if (given && field != word)
            return false;
        field = word;
        given = true;
        return true;
    };
    // An empty value or a trailing comma yields an empty word, which matches no branch below and
    // so refuses the whole value.
    for (QString word : value.split(QLatin1Char(','))) {
        word = word.trimmed();
        if (word.size() >= 2 && word.startsWith(QLatin1Char('"')) && word.endsWith(QLatin1Char('"')))
            word = word.mid(1, word.size() - 2);
        word = word.toUpper();
        bool ok = true;
        if (word == u"ISO" || word == u"SQL" || word == u"GERMAN") {
            ok = take(current.style, current.hasStyle, word);
            // The order is filled in without setting hasOrder, so an explicit one wins on either
            // side: "German, MDY" and "MDY, German" both end with MDY.
            if (word == u"GERMAN" && !current.hasOrder)
                current.order = QStringLiteral("DMY");
        } else if (word.startsWith(u"POSTGRES")) {
            ok = take(current.style, current.hasStyle, QStringLiteral("POSTGRES"));
        } else if (word == u"YMD") {
            ok = take(current.order, current.hasOrder, word);
        } else if (word == u"DMY" || word.startsWith(u"EURO")) {
            ok = take(current.order, current.hasOrder, QStringLiteral("DMY"));
        } else if (word == u"MDY" || word == u"US" || word.startsWith(u"NONEURO")) {
            ok = take(current.order, current.hasOrder, QStringLiteral("MDY"));
        } else if (word == u"DEFAULT" && depth == 0) {
            // The reset text is read at depth 1, where DEFAULT is no longer accepted, so the
            // recursion ends after one level. What it gives is not marked as given, so a later
            // word still replaces it: "DEFAULT, SQL" ends with SQL.
            const std::optional<DateStyle> byDefault = readDateStyle(reset, {}, reset, 1);
            if (!byDefault)
                return std::nullopt;
            if (!current.hasStyle)
                current.style = byDefault->style;
            if (!current.hasOrder)
                current.order = byDefault->order;
        } else {
            return std::nullopt;
        }
        if (!ok)
            return std::nullopt;
    }
    return current;
}

// An integer setting's text as the server reads it: decimal, hexadecimal (0x) or octal (0), or a
// number with a fraction or exponent rounded to the nearest; surrounding white space allowed.
std::optional<double> serverInteger(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    const char *start = bytes.constData();
    char *end = nullptr;
    // Base 0 lets the prefix choose the radix: "0x3" is 3 and "010" is 8. For "2.7" strtol stops
    // at the point, so the text is read again from the start as a double and rounded to 3.
    double value = double(std::strtol(start, &end, 0));
    if (end == start)
        return std::nullopt;
    if (*end == '.' || *end == 'e' || *end == 'E') {
        value = std::rint(std::strtod(start, &end));
        if (!std::isfinite(value))
            return std::nullopt;
    }
    // Only trailing space needs skipping, since strtol and strtod pass over leading space
    // themselves. Anything else left over, as in "3x", refuses the value.
    while (*end == ' ' || (*end >= '\t' && *end <= '\r'))
        ++end;
    if (*end != '\0')
        return std::nullopt;
    return value;
}

// Whether a kept setting, set to `values`, keeps its form; none when the server would refuse the
// value.
std::optional<bool> keepsForm(const QString &name, const QStringList &values, const Session &session)
{
    if (name == DateStyleName) {
        // The style starts at ISO but not as given, so a value naming only a field order, such as
        // "DMY", keeps the form, while "SQL, DMY" does not.
        DateStyle kept;
        kept.style = QStringLiteral("ISO");
        const std::optional<DateStyle> read = readDateStyle(values.join(QStringLiteral(", ")), kept,
                                                            session.offDefaults.value(name, kept.style));
        if (!read)
            return std::nullopt;
        return read->style == kept.style;
    }
    // The other settings take one value; the server refuses a list.
    if (values.size() != 1)
        return std::nullopt;
    const QString &value = values.front();
    if (name == IntervalStyleName) {
        for (const char16_t *style : {u"postgres", u"postgres_verbose", u"sql_standard", u"iso_8601"}) {
            if (value.compare(QStringView(style), Qt::CaseInsensitive) == 0)
                return value.compare(u"postgres", Qt::CaseInsensitive) == 0;
        }
        return std::nullopt;
    }
    if (name == ClientEncodingName) {
        // Only UTF8 runs, in any spelling; any other name is refused, whether the server knows it or not.
        const ClientEncoding *encoding = ClientEncoding::named(value.toUtf8());
        return encoding && QByteArrayView(encoding->name()) == "UTF8";
    }
    const std::optional<double> digits = serverInteger(value);
    // Out of range means none rather than false, so that the statement goes through to the
    // server's own error. Within it, 2 keeps the form on version 12 but not on version 11, where 3
    // is needed.
    if (!digits || *digits < -15 || *digits > 3)
        return std::nullopt;
    return *digits >= leastExactFloatDigits(session.serverVersion);
}

} // namespace

std::optional<QString> keptName(const QString &name)
{
    // Returns the constant's spelling, not the caller's. keepsForm, keptForm and the offDefaults
    // lookups compare names exactly, so a name has to pass through here first.
    for (const QString *kept : keptNames()) {
        if (kept->compare(name, Qt::CaseInsensitive) == 0)
            return *kept;
    }
    return std::nullopt;
}

QString keptForm(const QString &name, int serverVersion)
{
    if (name == DateStyleName)
        return QStringLiteral("DateStyle's output at ISO (the field order is yours: SET DateStyle = 'ISO, DMY' runs)");
    if (name == IntervalStyleName)
        return QStringLiteral("IntervalStyle at postgres");
    if (name == ClientEncodingName)
        return QStringLiteral("client_encoding at UTF8, in which the program writes and reads every text");
    // Reached for any name not matched above, so the caller must pass only kept names in the
    // server's spelling.
    return leastExactFloatDigits(serverVersion) == 1
               ? QStringLiteral("extra_float_digits above 0, which prints floats exactly (SET extra_float_digits = 3 "
                                "runs)")
               : QStringLiteral("extra_float_digits at 3, which prints floats exactly");
}

int leastExactFloatDigits(int serverVersion)
{
    // The version number is major times 10000 plus minor from version 10 on, so 12.0 is 120000,
    // and 110005 (11.5) still needs 3.
    return serverVersion >= 120000 ? 1 : 3;
}

QList<KeptSetting> settingsSetAway(const SettingChange &change, const Session &session)
{
    QList<KeptSetting> away;
    const auto add = [&](const QString &name, std::optional<QString> value) {
        away.append({name, std::move(value), keptForm(name, session.serverVersion)});
    };
    switch (change.kind) {
    case SettingChange::Kind::ResetAll:
        // A reset does harm only where the default itself is off its form; settings missing from
        // offDefaults return to their kept form and are not reported.
        for (const QString *name : keptNames()) {
            if (session.offDefaults.contains(*name))
                add(*name, session.offDefaults.value(*name));
        }
        return away;
    case SettingChange::Kind::Reset:
        if (const std::optional<QString> name = keptName(change.name); name && session.offDefaults.contains(*name))
            add(*name, session.offDefaults.value(*name));
        return away;
    case SettingChange::Kind::Set:
        break;
    }
    const std::optional<QString> name = keptName(change.name);
    if (!name)
        return away;
    // A value known only at run time cannot be judged, so it is reported as set away, with no
    // value.
    if (!change.values)
        add(*name, std::nullopt);
    else if (keepsForm(*name, *change.values, session) == false)
        add(*name, change.values->join(QStringLiteral(", ")));
    return away;
}

} // namespace pelidor::PostgresKeptSettings
