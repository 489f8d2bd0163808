#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <span>

namespace pelidor {

// A client program's command-line options as its getopt_long (glibc's) reads them: short options
// one by one in a cluster ("-1q", "-OxE WIN1251"), the value of one that takes a value from the
// rest of its cluster or else from the next argument, whatever either holds ("-v x=-1",
// "-t -E"); a long option by its name or by any prefix that names it alone ("--single-t"), its
// value after "=" or, when it requires one, in the next argument; options anywhere among the
// other words (the operands), up to "--". A word the program refuses (an unknown option, an
// ambiguous prefix, a value missing or not allowed) gives no option.
class ProgramOptions
{
public:
    enum class Value { None, Required, Optional };
    struct LongOption {
        const char *name;
        Value value;
        char letter; // the short option it also is, or 0
    };
    // One option given: by its letter, or by its long name when it has no letter.
    struct Use {
        QString option;
        std::optional<QString> value;

        friend bool operator==(const Use &, const Use &) = default;
    };

    // What one argument gives, in order: an option (its value the rest of the argument or the
    // next one), an operand, the "--" that ends the options, or something the program refuses.
    struct Reading {
        enum class Kind {
            Option,
            Operand,
            EndOfOptions,
            MissingValue, // an option that requires a value, at the end of the arguments
            Refused,      // an unknown option, an ambiguous prefix, a value not allowed
        };
        Kind kind;
        qsizetype argument; // where the option (its letter or name), the operand or "--" stands
        Use use;            // the option, for Option and MissingValue
        // For a long option refused: every option whose name it begins (by letter, or long
        // name when it has none), which the program of another release may take an ambiguous
        // prefix for; the one it names, when it was given a value it does not take.
        QStringList couldBe;
        // A short option, or a letter refused: where the letter stands in its argument.
        qsizetype letter = -1;
    };

    static const ProgramOptions &psql();
    static const ProgramOptions &pgDump();
    static const ProgramOptions &pgRestore();

    // Each argument, as the program reads it. The operands after "--" are not read.
    QList<Reading> readings(const QStringList &arguments) const;
    // The options `arguments` give, in order.
    QList<Use> read(const QStringList &arguments) const;
    bool gives(const QStringList &arguments, QStringView option) const;
    // The long name of `option` (given by letter, or by its long name) that begins with
    // `typed`: "dbname" for "d", "variable" for "v" typed "var" (else the first, "set"). Empty
    // for a letter without one.
    QString longName(QStringView option, QStringView typed = {}) const;
    // The value `arguments` give `option` last (the one the program keeps).
    std::optional<QString> lastValue(const QStringList &arguments, QStringView option) const;

private:
    // `shortOptions` as getopt spells them: a letter followed by ":" requires a value, by "::"
    // takes one only from its cluster.
    ProgramOptions(const char *shortOptions, std::span<const LongOption> longOptions);

    // The long option `name` names (exactly, or as the prefix of one alone or of several that
    // are one option under different names), if any.
    const LongOption *longOption(QStringView name) const;
    // The options whose long names begin with `name`, by letter or long name.
    QStringList beginningWith(QStringView name) const;
    // What the short option `letter` takes; nothing when the program has no such option.
    std::optional<Value> shortValue(QChar letter) const;

    QString m_shortOptions;
    std::span<const LongOption> m_longOptions;
};

} // namespace pelidor
