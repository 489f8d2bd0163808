/*
 * Turns the argument list of psql, pg_dump or pg_restore into the options it gives, using one
 * table of long names and one getopt string per program. Callers get a shared object from psql(),
 * pgDump() or pgRestore(). readings() does the parsing, asking shortValue() about single letters
 * and longOption() about names; read() keeps just the accepted options, and gives() and
 * lastValue() search what read() returns. An option goes by its letter when it has one, so "-d x",
 * "--dbname=x" and "--dbn x" come out of psql's tables as the same use of "d". Nothing changes
 * after construction, and each query parses its arguments afresh.
 */
#include "core/externaltools/ProgramOptions.h"

#include <algorithm>

namespace pelidor {

namespace {

using Value = ProgramOptions::Value;
using LongOption = ProgramOptions::LongOption;

// psql's, as its getopt_long is given them.
constexpr LongOption psqlLongOptions[] = {
    {"echo-all", Value::None, 'a'},
    {"no-align", Value::None, 'A'},
    {"command", Value::Required, 'c'},
    {"dbname", Value::Required, 'd'},
    {"echo-queries", Value::None, 'e'},
    {"echo-errors", Value::None, 'b'},
    {"echo-hidden", Value::None, 'E'},
    {"file", Value::Required, 'f'},
    {"field-separator", Value::Required, 'F'},
    {"field-separator-zero", Value::None, 'z'},
    {"host", Value::Required, 'h'},
    {"html", Value::None, 'H'},
    {"list", Value::None, 'l'},
    {"log-file", Value::Required, 'L'},
    {"no-readline", Value::None, 'n'},
    {"single-transaction", Value::None, '1'},
    {"output", Value::Required, 'o'},
    {"port", Value::Required, 'p'},
    {"pset", Value::Required, 'P'},
    {"quiet", Value::None, 'q'},
    {"record-separator", Value::Required, 'R'},
    {"record-separator-zero", Value::None, '0'},
    {"single-step", Value::None, 's'},
    {"single-line", Value::None, 'S'},
    {"tuples-only", Value::None, 't'},
    {"table-attr", Value::Required, 'T'},
    {"username", Value::Required, 'U'},
    {"set", Value::Required, 'v'},
    {"variable", Value::Required, 'v'},
    {"version", Value::None, 'V'},
    {"no-password", Value::None, 'w'},
    {"password", Value::None, 'W'},
    {"expanded", Value::None, 'x'},
    {"no-psqlrc", Value::None, 'X'},
    {"help", Value::Optional, '?'},
    {"csv", Value::None, 0},
};

// pg_dump's, those of later releases included (a prefix that one of them makes ambiguous there is
// refused here too).
constexpr LongOption pgDumpLongOptions[] = {
    {"data-only", Value::None, 'a'},
    {"blobs", Value::None, 'b'},
    {"large-objects", Value::None, 'b'},
    {"no-blobs", Value::None, 'B'},
    {"no-large-objects", Value::None, 'B'},
    {"clean", Value::None, 'c'},
    {"create", Value::None, 'C'},
    {"dbname", Value::Required, 'd'},
    {"extension", Value::Required, 'e'},
    {"file", Value::Required, 'f'},
    {"format", Value::Required, 'F'},
    {"host", Value::Required, 'h'},
    {"jobs", Value::Required, 'j'},
    {"no-reconnect", Value::None, 'R'},
    {"schema", Value::Required, 'n'},
    {"exclude-schema", Value::Required, 'N'},
    {"no-owner", Value::None, 'O'},
    {"port", Value::Required, 'p'},
    {"schema-only", Value::None, 's'},
    {"superuser", Value::Required, 'S'},
    {"table", Value::Required, 't'},
    {"exclude-table", Value::Required, 'T'},
    {"no-password", Value::None, 'w'},
    {"password", Value::None, 'W'},
    {"username", Value::Required, 'U'},
    {"verbose", Value::None, 'v'},
    {"no-privileges", Value::None, 'x'},
    {"no-acl", Value::None, 'x'},
    {"compress", Value::Required, 'Z'},
    {"encoding", Value::Required, 'E'},
    {"help", Value::None, '?'},
    {"version", Value::None, 'V'},
    {"attribute-inserts", Value::None, 0},
    {"binary-upgrade", Value::None, 0},
    {"column-inserts", Value::None, 0},
    {"disable-dollar-quoting", Value::None, 0},
    {"disable-triggers", Value::None, 0},
    {"enable-row-security", Value::None, 0},
    {"exclude-table-data", Value::Required, 0},
    {"extra-float-digits", Value::Required, 0},
    {"if-exists", Value::None, 0},
    {"inserts", Value::None, 0},
    {"lock-wait-timeout", Value::Required, 0},
    {"no-table-access-method", Value::None, 0},
    {"no-tablespaces", Value::None, 0},
    {"quote-all-identifiers", Value::None, 0},
    {"load-via-partition-root", Value::None, 0},
    {"role", Value::Required, 0},
    {"section", Value::Required, 0},
    {"serializable-deferrable", Value::None, 0},
    {"snapshot", Value::Required, 0},
    {"strict-names", Value::None, 0},
    {"use-set-session-authorization", Value::None, 0},
    {"no-comments", Value::None, 0},
    {"no-publications", Value::None, 0},
    {"no-security-labels", Value::None, 0},
    {"no-subscriptions", Value::None, 0},
    {"no-synchronized-snapshots", Value::None, 0},
    {"no-toast-compression", Value::None, 0},
    {"no-unlogged-table-data", Value::None, 0},
    {"no-sync", Value::None, 0},
    {"on-conflict-do-nothing", Value::None, 0},
    {"rows-per-insert", Value::Required, 0},
    {"include-foreign-data", Value::Required, 0},
    {"restrict-key", Value::Required, 0},
    {"table-and-children", Value::Required, 0},
    {"exclude-table-and-children", Value::Required, 0},
    {"exclude-table-data-and-children", Value::Required, 0},
    {"filter", Value::Required, 0},
    {"exclude-extension", Value::Required, 0},
    {"sync-method", Value::Required, 0},
};

// pg_restore's, those of later releases included.
constexpr LongOption pgRestoreLongOptions[] = {
    {"clean", Value::None, 'c'},
    {"create", Value::None, 'C'},
    {"data-only", Value::None, 'a'},
    {"dbname", Value::Required, 'd'},
    {"exit-on-error", Value::None, 'e'},
    {"exclude-schema", Value::Required, 'N'},
    {"file", Value::Required, 'f'},
    {"format", Value::Required, 'F'},
    {"function", Value::Required, 'P'},
    {"host", Value::Required, 'h'},
    {"index", Value::Required, 'I'},
    {"jobs", Value::Required, 'j'},
    {"list", Value::None, 'l'},
    {"no-privileges", Value::None, 'x'},
    {"no-acl", Value::None, 'x'},
    {"no-owner", Value::None, 'O'},
    {"no-reconnect", Value::None, 'R'},
    {"port", Value::Required, 'p'},
    {"no-password", Value::None, 'w'},
    {"password", Value::None, 'W'},
    {"schema", Value::Required, 'n'},
    {"schema-only", Value::None, 's'},
    {"superuser", Value::Required, 'S'},
    {"table", Value::Required, 't'},
    {"trigger", Value::Required, 'T'},
    {"use-list", Value::Required, 'L'},
    {"username", Value::Required, 'U'},
    {"verbose", Value::None, 'v'},
    {"single-transaction", Value::None, '1'},
    {"disable-triggers", Value::None, 0},
    {"enable-row-security", Value::None, 0},
    {"if-exists", Value::None, 0},
    {"no-data-for-failed-tables", Value::None, 0},
    {"no-table-access-method", Value::None, 0},
    {"no-tablespaces", Value::None, 0},
    {"role", Value::Required, 0},
    {"section", Value::Required, 0},
    {"strict-names", Value::None, 0},
    {"use-set-session-authorization", Value::None, 0},
    {"no-comments", Value::None, 0},
    {"no-publications", Value::None, 0},
    {"no-security-labels", Value::None, 0},
    {"no-subscriptions", Value::None, 0},
    {"filter", Value::Required, 0},
    {"transaction-size", Value::Required, 0},
    {"restrict-key", Value::Required, 0},
    {"no-data", Value::None, 0},
    {"no-schema", Value::None, 0},
    {"no-statistics", Value::None, 0},
    {"statistics-only", Value::None, 0},
    {"no-policies", Value::None, 0},
};

// The one name under which an option is reported and compared, whichever way it was typed: psql's
// "--quiet" becomes "q", while "--csv", whose letter is 0, stays "csv". Names that share a letter,
// such as "no-privileges" and "no-acl", become equal here.
QString optionName(const LongOption &option)
{
    return option.letter ? QString(QLatin1Char(option.letter)) : QString::fromLatin1(option.name);
}

} // namespace

// The span refers to the table without copying it, so the table must outlive the object; the
// constexpr arrays above last as long as the program.
ProgramOptions::ProgramOptions(const char *shortOptions, std::span<const LongOption> longOptions)
    : m_shortOptions(QString::fromLatin1(shortOptions))
    , m_longOptions(longOptions)
{}

const ProgramOptions &ProgramOptions::psql()
{
    // Built on the first call and shared from then on. This string alone decides which single
    // letters are accepted and whether they take a value; the table serves the long names. The two
    // can differ: "?" takes no value here, while "--help" may carry one after "=".
    static const ProgramOptions options("aAbc:d:eEf:F:h:HlL:no:p:P:qR:sStT:U:v:VwWxXz?01", psqlLongOptions);
    return options;
}

const ProgramOptions &ProgramOptions::pgDump()
{
    static const ProgramOptions options("abBcCd:e:E:f:F:h:j:n:N:Op:RsS:t:T:U:vwWxZ:", pgDumpLongOptions);
    return options;
}

const ProgramOptions &ProgramOptions::pgRestore()
{
    static const ProgramOptions options("acCd:ef:F:h:I:j:lL:n:N:Op:P:RsS:t:T:U:vwWx1", pgRestoreLongOptions);
    return options;
}

// Looks the letter up in the getopt string and reads its kind from the colons that follow it. With
// psql's string "c" is followed by ":" and requires a value, while "b" is followed by "c" and
// takes none.
std::optional<ProgramOptions::Value> ProgramOptions::shortValue(QChar letter) const
{
    const qsizetype at = m_shortOptions.indexOf(letter);
    // A colon does occur in the string, but as a marker, so "-:" must not pass for an option.
    if (at < 0 || letter == QLatin1Char(':'))
        return std::nullopt;
    // The double colon has to be tested first, since the single colon test below would match it
    // too. mid() gives a shorter or empty string at the end of the text, so the last letter needs
    // no check of its own.
    if (m_shortOptions.mid(at + 1, 2) == QLatin1String("::"))
        return Value::Optional;
    return m_shortOptions.mid(at + 1, 1) == QLatin1String(":") ? Value::Required : Value::None;
}

const ProgramOptions::LongOption *ProgramOptions::longOption(QStringView name) const
{
    const LongOption *found = nullptr;
    // An ambiguity is noted rather than returned at once, because an exact name may still follow.
    // In pg_restore's table "no-data" comes after "no-data-for-failed-tables", which it also
    // begins, and must still be found.
    bool ambiguous = false;
    for (const LongOption &option : m_longOptions) {
        const QLatin1String full(option.name);
        if (!full.startsWith(name))
            continue;
        // The table name already begins with the typed one, so equal lengths mean equal names. An
        // exact match wins over longer names: pg_dump's "--table" is itself, although
        // "table-and-children" begins the same way.
        if (full.size() == name.size())
            return &option;
        // Two names of one option (--set and --variable) are not ambiguous.
        if (!found)
            found = &option;
        else if (found->letter != option.letter || found->value != option.value || !option.letter)
            ambiguous = true;
    }
    // Null stands both for an unknown name and for an ambiguous one; readings() tells them apart
    // by what beginningWith() lists. The test on a missing letter above matters because options
    // without one all carry 0: pg_dump's "no-security-labels" and "no-subscriptions" would
    // otherwise pass for one option when "--no-s" is typed.
    return ambiguous ? nullptr : found;
}

// Lists candidates in table order, one entry per option even if several of its names match. For
// psql "single" gives "1", "s" and "S"; a name that begins none gives an empty list.
QStringList ProgramOptions::beginningWith(QStringView name) const
{
    QStringList options;
    for (const LongOption &option : m_longOptions) {
        if (QLatin1String(option.name).startsWith(name) && !options.contains(optionName(option)))
            options.append(optionName(option));
    }
    return options;
}

// Walks the arguments once, left to right. The index moves an extra step when an option takes the
// next argument as its value, so that word is not read again as an option or operand.
QList<ProgramOptions::Reading> ProgramOptions::readings(const QStringList &arguments) const
{
    using Kind = Reading::Kind;
    QList<Reading> readings;
    const auto add = [&](Kind kind, qsizetype at, Use use = {}, QStringList couldBe = {}, qsizetype letter = -1) {
        readings.append({kind, at, std::move(use), std::move(couldBe), letter});
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Kept apart from the loop index, which may move on to a value: the reading must point at
        // the option's own argument. Letters of one cluster share this position and differ in
        // their letter index.
        const qsizetype at = i;
        if (argument == QLatin1String("--")) { // what follows is no option
            add(Kind::EndOfOptions, at);
            break;
        }
        if (argument.startsWith(QLatin1String("--"))) {
            // The first "=" ends the name, so "--set=x=1" gives the name "set" and the value
            // "x=1".
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            const QStringView name = QStringView(argument).sliced(2, (equals < 0 ? argument.size() : equals) - 2);
            // An empty name, as in "--=x", would be a prefix of the whole table, so it is refused
            // here without a lookup and without candidates.
            const LongOption *option = name.isEmpty() ? nullptr : longOption(name);
            if (!option) {
                add(Kind::Refused, at, {}, name.isEmpty() ? QStringList() : beginningWith(name));
            } else if (equals >= 0) {
                // "--dbname=" counts as a value that is present but empty, unlike an option given
                // without one. psql's "--quiet=1" is refused, with "q" as the option it names.
                if (option->value != Value::None)
                    add(Kind::Option, at, {optionName(*option), argument.sliced(equals + 1)});
                else
                    add(Kind::Refused, at, {}, {optionName(*option)});
            } else if (option->value != Value::Required) {
                // An optional value is taken after "=" alone, so in "--help commands" the second
                // word remains an operand.
                add(Kind::Option, at, {optionName(*option), std::nullopt});
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like, even "--", which then does
                // not end the options.
                add(Kind::Option, at, {optionName(*option), arguments[++i]});
            } else {
                add(Kind::MissingValue, at, {optionName(*option), std::nullopt});
            }
            continue;
        }
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2) {
            add(Kind::Operand, at); // a word that is no option (the database's name), or "-"
            continue;
        }
        // Reads a cluster letter by letter until one takes a value. For psql "-1qdmain" gives "1",
        // "q" and then "d" with the value "main".
        for (qsizetype letterAt = 1; letterAt < argument.size(); ++letterAt) {
            const QChar letter = argument[letterAt];
            const std::optional<Value> value = shortValue(letter);
            if (!value) {
                // A refused letter does not end its cluster: in psql's "-1jq" the "j" is refused
                // and "q" is still read.
                add(Kind::Refused, at, {}, {}, letterAt);
                continue;
            }
            if (*value == Value::None) {
                add(Kind::Option, at, {QString(letter), std::nullopt}, {}, letterAt);
                continue;
            }
            // The rest of the cluster is the value, else (when one is required) the next argument.
            if (letterAt + 1 < argument.size())
                add(Kind::Option, at, {QString(letter), argument.sliced(letterAt + 1)}, {}, letterAt);
            else if (*value == Value::Optional)
                add(Kind::Option, at, {QString(letter), std::nullopt}, {}, letterAt);
            else if (i + 1 < arguments.size())
                add(Kind::Option, at, {QString(letter), arguments[++i]}, {}, letterAt);
            else
                add(Kind::MissingValue, at, {QString(letter), std::nullopt}, {}, letterAt);
            // The rest of the argument, if there was any, was the value, so its characters must
            // not be read as letters.
            break;
        }
    }
    return readings;
}

QList<ProgramOptions::Use> ProgramOptions::read(const QStringList &arguments) const
{
    QList<Use> uses;
    // The list returned by readings() lives until the loop ends, and nobody else holds it, so each
    // use can be moved out. An option whose required value is missing is dropped here too,
    // although its reading names it.
    for (Reading &reading : readings(arguments)) {
        if (reading.kind == Reading::Kind::Option)
            uses.append(std::move(reading.use));
    }
    return uses;
}

// The option must be asked for by the name optionName() gives: "d" finds "--dbname=x", while
// "dbname" finds nothing.
bool ProgramOptions::gives(const QStringList &arguments, QStringView option) const
{
    const QList<Use> uses = read(arguments);
    return std::any_of(uses.cbegin(), uses.cend(), [&](const Use &use) { return use.option == option; });
}

// Goes back from a reported option to a long name. With nothing typed the first table entry of
// that option matches, so the order of names sharing a letter decides the answer.
QString ProgramOptions::longName(QStringView option, QStringView typed) const
{
    QString first;
    for (const LongOption &named : m_longOptions) {
        if (optionName(named) != option)
            continue;
        if (QLatin1String(named.name).startsWith(typed))
            return QString::fromLatin1(named.name);
        if (first.isEmpty())
            first = QString::fromLatin1(named.name);
    }
    return first;
}

std::optional<QString> ProgramOptions::lastValue(const QStringList &arguments, QStringView option) const
{
    std::optional<QString> value;
    for (const Use &use : read(arguments)) {
        // A later use without a value does not clear an earlier one: after "--help=commands
        // --help" psql's "?" still has "commands". An empty value does replace it. With "-d a
        // --dbname=b" the result is "b", as both spellings are reported as "d".
        if (use.option == option && use.value)
            value = use.value;
    }
    return value;
}

} // namespace pelidor
