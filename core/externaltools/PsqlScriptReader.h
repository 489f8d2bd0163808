#pragma once

#include "core/externaltools/ScriptDatabaseUse.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <stop_token>

namespace pelidor {

// Reads a SQL script as psql reads it, far enough to tell the databases it works on by name
// besides the one psql starts in: those it drops or creates (DROP DATABASE [IF EXISTS],
// CREATE DATABASE, each where a statement begins) and those it connects to (\connect or \c,
// with its arguments as psql reads them: quoted with "…" or '…', a "-reuse-previous=…" option,
// a connection string or URI naming the dbname, "-" for the same database), as pg_dump
// --create [--clean] writes them. A DROP DATABASE of the database the script is connected to
// at that point fails on the server, and is not named; nor is a CREATE DATABASE of the one
// psql starts in, which exists, unless the script dropped it first.
//
// It takes the script a piece at a time and keeps only its lexical state, so a script of any
// size is read in little memory. It knows what hides a ";", a keyword or a backslash from
// psql: strings (E'…' with its escapes), quoted identifiers, dollar quotes, line and nested
// block comments, parentheses, the data after COPY … FROM STDIN (or \copy … from stdin) up to
// its "\." line, and the arguments of meta-commands, which end at the line's end or at a
// backslash outside quotes ("\\" returns to SQL). psql sends a statement at a ";" outside
// parentheses (nor within a routine's body in BEGIN ATOMIC … END, which psql tells by the words
// CREATE [OR REPLACE] FUNCTION or PROCEDURE that begin the statement), at \g and its kin, and at
// the end of the script; \r drops it. Not followed:
// files the script includes (\i), SQL that \gexec builds, \if branches (both are read), and
// the values of variables, named as written (":target", in a meta-command or a statement).
// A U&"…" name is read with its escapes (as written after UESCAPE). Where psql's reading hangs
// on what the script cannot show, either reading counts: a UTF-8 byte-order mark, which psql
// skips only when its session starts in UTF-8, is read both as skipped and as the start of a
// name.
//
// It tells too what the script does in the database psql starts in, while connected to it: for
// what a restore stopped part way leaves there.
class PsqlScriptReader
{
public:
    // The databases whose uses are kept; those past them are only counted, up to
    // countedDatabaseLimit.
    static constexpr qsizetype namedDatabaseLimit = 20;
    static constexpr qsizetype countedDatabaseLimit = 100'000;

    // `database`: the one psql starts in. `declaredEncoding`: the client encoding the script
    // declares (declaredClientEncoding), which names not in UTF-8 are read in; else Latin-1.
    explicit PsqlScriptReader(QString database, QByteArray declaredEncoding = {});
    PsqlScriptReader(PsqlScriptReader &&) noexcept;
    PsqlScriptReader &operator=(PsqlScriptReader &&) noexcept;
    ~PsqlScriptReader();

    // The next bytes of the script.
    void take(QByteArrayView bytes);
    // The end of the script: psql sends a last statement without its ";".
    void finish();

    // The databases it works on, each action on each once, in the order the script first
    // names them: the first namedDatabaseLimit databases.
    const QList<ScriptDatabaseUse> &uses() const { return m_uses; }
    // How many more databases it works on.
    qsizetype moreDatabases() const { return m_moreDatabases.size(); }
    // Whether it drops objects there (a statement that begins with DROP, but DROP DATABASE).
    bool dropsObjects() const { return m_dropsObjects; }
    // Whether it begins or ends transactions there itself: BEGIN, START TRANSACTION, COMMIT,
    // END, ROLLBACK, ABORT or PREPARE TRANSACTION (not ROLLBACK TO a savepoint, nor COMMIT or
    // ROLLBACK PREPARED, which end no transaction of its session); or may: a file it includes
    // (\i, \ir), which is not read.
    bool controlsTransactions() const { return m_controlsTransactions; }
    // Whether a \connect opens a new session on it (the same database again included), which
    // ends the session the script ran in so far, and its transaction.
    bool reconnects() const { return m_reconnects; }
    // Whether it may set ON_ERROR_STOP otherwise than psql's command does: a \set or \unset of
    // it (or of a variable named by another, ":name"), or a file it includes (\i, \ir), which is
    // not read.
    bool mayChangeErrorStop() const { return m_mayChangeErrorStop; }
    // Where the first NUL byte is, counted from the script's start: no script holds one. The
    // reading stops there.
    std::optional<qint64> nulAt() const { return m_nulAt; }

    // Reads the regular file at `path` whole, a piece at a time. Throws FileSystemError when
    // it cannot be opened or read, and CancellationError once `stop` is requested. Blocking:
    // call it off the GUI thread.
    static PsqlScriptReader readFile(const QString &path, QString database, QByteArray declaredEncoding,
                                     std::stop_token stop = {});

private:
    enum class Mode {
        Sql,
        Word,
        LineComment,
        BlockComment,
        String,
        QuotedIdentifier,
        DollarTag,
        DollarQuoted,
        MetaName,
        MetaArguments,
        MetaBackslash, // a backslash that ended a meta-command: "\\" returns to SQL
        MetaLine,      // the rest of the line, as one argument (\copy)
        CopyData,
    };
    struct Token {
        enum class Kind { Word, Identifier, UnicodeIdentifier, Other } kind;
        QByteArray text;
    };
    struct Argument {
        QByteArray value;      // as psql reads it
        QByteArray raw;        // as written
        bool filledIn = false; // psql fills it in: a variable, a shell command
    };

    // Reads the byte at `at`; the index of the next byte to read (`at` again for a byte to
    // read again in another mode).
    qsizetype step(QByteArrayView bytes, qsizetype at);
    qsizetype stepSql(QByteArrayView bytes, qsizetype at);
    qsizetype stepMetaArguments(QByteArrayView bytes, qsizetype at);
    qsizetype stepCopyData(QByteArrayView bytes, qsizetype at);
    void stepAll(QByteArrayView bytes);
    // Pushes the "U" (and "&") held back while a U&"…" name could follow.
    void releaseUnicodePrefix();
    std::optional<QString> unicodeName(const QByteArray &body) const;
    void pushToken(Token::Kind kind, QByteArrayView text);
    void readWord(QByteArrayView word);
    void clearStatement();
    void endStatement();
    void startMetaCommand();
    void endArgument();
    void endMetaCommand();
    void connect(const QList<Argument> &arguments);
    void endScript();
    void use(ScriptDatabaseUse::Action action, const QString &database);
    bool isNamed(const QString &database) const;
    qsizetype namedDatabases() const;
    void countMore(const QString &database);
    QString text(const QByteArray &bytes) const;

    QString m_startDatabase;
    QByteArray m_declaredEncoding;
    QString m_current; // the database the script is connected to
    QList<ScriptDatabaseUse> m_uses;
    std::optional<qint64> m_nulAt;
    qint64 m_offset = 0;
    qsizetype m_byteOrderMarkRead = 0; // of UTF-8's, at the start
    bool m_startRead = false;          // past where a byte-order mark could be
    // The same script read with the byte-order mark it starts with as the start of a name.
    std::unique_ptr<PsqlScriptReader> m_markKept;
    QSet<QString> m_moreDatabases;
    bool m_dropsObjects = false;
    bool m_controlsTransactions = false;
    bool m_reconnects = false;
    bool m_mayChangeErrorStop = false;

    Mode m_mode = Mode::Sql;
    char m_previous = '\n'; // the byte before, in SQL and in block comments
    int m_parentheses = 0;
    QByteArray m_text;           // the word, identifier, dollar tag or meta-command name being read
    bool m_escapes = false;      // an E'…' string
    bool m_escaped = false;      // the byte after a backslash in one
    bool m_quoteClosing = false; // a quote that ends the string or identifier, unless doubled
    int m_commentDepth = 0;
    qsizetype m_delimiterMatched = 0; // of a dollar quote's closing tag
    bool m_wordJustEnded = false;     // the byte before ended a word: E'…' or not
    int m_unicodePrefix = 0;          // "U" (1) or "U&" (2) read just before, held back
    bool m_unicodeIdentifier = false; // the quoted identifier being read is a U&"…"

    // The statement being read: its first tokens, and whether it copies from the script.
    QList<Token> m_tokens;
    // As psql reads a routine's body: the first letters of the statement's first words where
    // they are CREATE, OR, REPLACE, FUNCTION or PROCEDURE (0 for another word), how many words
    // it has, and how deep it is in BEGIN … END (and CASE … END within).
    std::array<char, 4> m_leadingWords{};
    qsizetype m_words = 0;
    int m_beginDepth = 0;
    bool m_copying = false;     // it begins with COPY
    bool m_afterFrom = false;   // the token before was FROM
    bool m_fromStdin = false;   // COPY … FROM STDIN
    bool m_copyFollows = false; // its data starts on the next line
    int m_copyLineMatched = 0;  // of "\.", then "\r", at a data line's start; -1 in the line

    QByteArray m_metaName;
    QList<Argument> m_arguments;
    Argument m_argument;
    bool m_argumentStarted = false;
    char m_argumentQuote = 0;  // ', " or `, while in one
    bool m_afterColon = false; // the byte before was an unquoted ":"
};

} // namespace pelidor
