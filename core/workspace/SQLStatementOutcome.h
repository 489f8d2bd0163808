#pragma once

#include "core/sql/UTF16Range.h"

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <variant>

namespace pelidor {

// One line of a SQL tab's message log.
struct SQLStatementOutcome {
    // What happened. Two kinds are equal when the case and its payload are.
    class Kind
    {
    public:
        enum class Case { Rows, Ok, Error, Cancelled, Info, RolledBack, Counted, CancelNotConfirmed };

        // A result of `count` kept rows; `hasMore` when the server had more. `whole`: all the
        // rows of a statement that ran to its end past the kept ones, as the server counted them.
        static Kind rows(qint64 count, bool hasMore, std::optional<qint64> whole = std::nullopt)
        {
            return Kind(Rows{count, hasMore, hasMore ? whole : std::nullopt});
        }
        static Kind ok() { return Kind(Ok{}); }
        static Kind error(QString message) { return Kind(Error{std::move(message)}); }
        // A statement the server confirmed ended without its effects after a cancel (it failed
        // with SQLSTATE 57014, was never sent, or the block it ran in is gone).
        static Kind cancelled() { return Kind(Cancelled{}); }
        // A statement cancelled while on its way whose end the session has not told (yet, or
        // ever: the session was lost): whether it ran is not known.
        static Kind cancelNotConfirmed() { return Kind(CancelNotConfirmed{}); }
        static Kind info(QString message) { return Kind(Info{std::move(message)}); }
        // A statement that ended a transaction block meaning to commit it (`meant`: "committed",
        // or "prepared" for two-phase commit), which the server answered with ROLLBACK: the
        // block had failed.
        static Kind rolledBack(QString meant) { return Kind(RolledBack{std::move(meant)}); }
        // The error of a statement that ended a transaction block as it failed (a deferred check
        // or a serialization failure at COMMIT, a refused PREPARE TRANSACTION): the server rolled
        // the block back, which the line adds to `message`.
        static Kind errorRolledBack(const QString &message);
        // The error of a statement meant to end a healthy transaction block (`meant`: "committed",
        // or "prepared") whose outcome the server never told (the session went, the client-side
        // time-out ended the wait): whether the server did is not known, which the line adds to
        // `message`.
        static Kind errorOutcomeUnknown(const QString &message, const QString &meant);
        // A statement without result columns that the server answered with a row count: its
        // command tag, as "SELECT 1000" (CREATE TABLE AS, SELECT INTO), "UPDATE 5", "INSERT 0 1".
        static Kind counted(QString tag) { return Kind(Counted{std::move(tag)}); }

        Case kindCase() const { return Case(m_payload.index()); }
        // Valid for Case::Rows only.
        qint64 count() const { return std::get<Rows>(m_payload).count; }
        bool hasMore() const { return std::get<Rows>(m_payload).hasMore; }
        std::optional<qint64> whole() const { return std::get<Rows>(m_payload).whole; }
        // Valid for Case::Counted only.
        QString tag() const { return std::get<Counted>(m_payload).tag; }
        // The text of an error or info line; empty for the other cases.
        QString message() const;
        // Valid for Case::RolledBack only.
        QString meant() const;

        friend bool operator==(const Kind &, const Kind &) = default;

    private:
        struct Rows {
            qint64 count = 0;
            bool hasMore = false;
            std::optional<qint64> whole;
            friend bool operator==(const Rows &, const Rows &) = default;
        };
        struct Ok {
            friend bool operator==(const Ok &, const Ok &) = default;
        };
        struct Error {
            QString message;
            friend bool operator==(const Error &, const Error &) = default;
        };
        struct Cancelled {
            friend bool operator==(const Cancelled &, const Cancelled &) = default;
        };
        struct Info {
            QString message;
            friend bool operator==(const Info &, const Info &) = default;
        };
        struct RolledBack {
            QString meant;
            friend bool operator==(const RolledBack &, const RolledBack &) = default;
        };
        struct Counted {
            QString tag;
            friend bool operator==(const Counted &, const Counted &) = default;
        };
        struct CancelNotConfirmed {
            friend bool operator==(const CancelNotConfirmed &, const CancelNotConfirmed &) = default;
        };
        // Alternatives in the order of Case, so the index is the case.
        using Payload = std::variant<Rows, Ok, Error, Cancelled, Info, RolledBack, Counted, CancelNotConfirmed>;

        explicit Kind(Payload payload) : m_payload(std::move(payload)) {}

        Payload m_payload;
    };

    // Never reused during a store's life.
    qint64 id = 0;
    // The statement's UTF-16 range in the editor text; absent for every line not written for a
    // statement of a run (a failed lease, cancellation, commit and rollback, notes …).
    std::optional<UTF16Range> statementRange{};
    Kind kind = Kind::ok();
    // Whole milliseconds taken; 0 where nothing is timed.
    qint64 milliseconds = 0;

    bool isError() const { return kind.kindCase() == Kind::Case::Error; }
    // The line as the message list shows it: "500+ rows — 37 ms", "500 of 4847 rows — 4847 ms",
    // "OK — 4 ms", "UPDATE 5 — 3 ms", "cancelled", "cancel not confirmed — whether the statement ran
    // is not known", "ROLLBACK — 2 ms: the failed transaction was
    // rolled back, not committed", or the text of an error or info line unchanged.
    QString text() const;

    friend bool operator==(const SQLStatementOutcome &, const SQLStatementOutcome &) = default;
};

size_t qHash(const SQLStatementOutcome::Kind &kind, size_t seed = 0) noexcept;
size_t qHash(const SQLStatementOutcome &outcome, size_t seed = 0) noexcept;

} // namespace pelidor
