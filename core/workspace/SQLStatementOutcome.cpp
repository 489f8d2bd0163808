/*
 * Builds the error kinds that carry a note on the transaction's fate, and turns an outcome into
 * its log line and its hash. The two error builders put the note into the message itself, so the
 * result is an ordinary Error that text() shows unchanged. text() and qHash() check kindCase()
 * before calling an accessor that reads a single alternative of the variant.
 */
#include "core/workspace/SQLStatementOutcome.h"

namespace pelidor {

namespace {

// " — ": a space, an em dash and a space.
const QString Separator = QStringLiteral(" \u2014 ");

} // namespace

SQLStatementOutcome::Kind SQLStatementOutcome::Kind::errorRolledBack(const QString &message)
{
    return error(message + Separator + QStringLiteral("the transaction was rolled back"));
}

SQLStatementOutcome::Kind SQLStatementOutcome::Kind::errorOutcomeUnknown(const QString &message, const QString &meant)
{
    // arg() binds to the note alone, so a "%1" inside the server's message stays as it is.
    return error(message + Separator + QStringLiteral("whether the transaction was %1 is not known").arg(meant));
}

QString SQLStatementOutcome::Kind::message() const
{
    if (const auto *error = std::get_if<Error>(&m_payload))
        return error->message;
    if (const auto *info = std::get_if<Info>(&m_payload))
        return info->message;
    return {};
}

QString SQLStatementOutcome::Kind::meant() const
{
    // Throws std::bad_variant_access for any other case.
    return std::get<RolledBack>(m_payload).meant;
}

QString SQLStatementOutcome::text() const
{
    const QString time = QString::number(milliseconds) + QStringLiteral(" ms");
    switch (kind.kindCase()) {
    case Kind::Case::Rows: {
        // rows() drops the whole count unless hasMore is set, so a complete result takes the plain
        // form below.
        if (const std::optional<qint64> whole = kind.whole())
            return QStringLiteral("%1 of %2 rows").arg(kind.count()).arg(*whole) + Separator + time;
        // One kept row with more on the server reads "1+ rows"; a complete one reads "1 row".
        const bool singular = kind.count() == 1 && !kind.hasMore();
        return QString::number(kind.count()) + (kind.hasMore() ? QStringLiteral("+") : QString())
               + (singular ? QStringLiteral(" row") : QStringLiteral(" rows")) + Separator + time;
    }
    case Kind::Case::Counted:
        return kind.tag() + Separator + time;
    case Kind::Case::Ok:
        return QStringLiteral("OK") + Separator + time;
    case Kind::Case::Cancelled:
        return QStringLiteral("cancelled");
    case Kind::Case::CancelNotConfirmed:
        return QStringLiteral("cancel not confirmed") + Separator
               + QStringLiteral("whether the statement ran is not known");
    case Kind::Case::RolledBack:
        return QStringLiteral("ROLLBACK") + Separator + time
               + QStringLiteral(": the failed transaction was rolled back, not ") + kind.meant();
    case Kind::Case::Error:
    case Kind::Case::Info:
        return kind.message();
    }
    return {};
}

size_t qHash(const SQLStatementOutcome::Kind &kind, size_t seed) noexcept
{
    seed = qHashMulti(seed, int(kind.kindCase()), kind.message());
    // The case checks are needed: a mismatched std::get would throw, which ends the program in a
    // noexcept function. message() needs none, being empty for other cases.
    if (kind.kindCase() == SQLStatementOutcome::Kind::Case::RolledBack)
        seed = qHashMulti(seed, kind.meant());
    if (kind.kindCase() == SQLStatementOutcome::Kind::Case::Rows)
        seed = qHashMulti(seed, kind.count(), kind.hasMore(), kind.whole().value_or(-1));
    if (kind.kindCase() == SQLStatementOutcome::Kind::Case::Counted)
        seed = qHashMulti(seed, kind.tag());
    return seed;
}

size_t qHash(const SQLStatementOutcome &outcome, size_t seed) noexcept
{
    // Mixing in has_value() sets an absent range apart from a present one.
    seed = qHashMulti(seed, outcome.id, outcome.kind, outcome.milliseconds, outcome.statementRange.has_value());
    return outcome.statementRange ? qHash(*outcome.statementRange, seed) : seed;
}

} // namespace pelidor
