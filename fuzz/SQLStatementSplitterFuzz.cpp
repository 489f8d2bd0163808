// The splitter runs over whatever text the user typed or opened. Its statements must be exact
// cuts of the text, in order, and the stretches between them must hold nothing to run.
#include "core/sql/SQLStatementSplitter.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>

using namespace pelidor;

namespace {

using fuzz::check;

bool isWhitespace(QChar unit)
{
    return unit == u' ' || (unit.unicode() >= 9 && unit.unicode() <= 13);
}

void checkText(const QString &text)
{
    const QList<SQLStatement> statements = SQLStatementSplitter::statements(text);
    qsizetype previousEnd = 0;
    for (const SQLStatement &statement : statements) {
        const UTF16Range range = statement.range;
        // In bounds, ordered, never empty, exactly the text's units, no surrounding blanks.
        check(range.lowerBound >= previousEnd && range.upperBound > range.lowerBound && range.upperBound <= text.size());
        check(statement.text == text.sliced(range.lowerBound, range.length()));
        check(!isWhitespace(statement.text.front()) && !isWhitespace(statement.text.back()));
        // A statement split again is itself.
        const QList<SQLStatement> again = SQLStatementSplitter::statements(statement.text);
        check(again.size() == 1 && again.front().text == statement.text
              && again.front().range == UTF16Range{0, range.length()});
        // What lies between two statements is blanks, ";" and comments: nothing to run.
        check(SQLStatementSplitter::statements(text.sliced(previousEnd, range.lowerBound - previousEnd)).isEmpty());
        previousEnd = range.upperBound;
    }
    check(SQLStatementSplitter::statements(text.sliced(previousEnd)).isEmpty());

    // Every caret selects a statement; a caret inside one selects that one.
    if (statements.isEmpty()) {
        check(!SQLStatementSplitter::statementIndex(0, statements));
        return;
    }
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const UTF16Range range = statements[i].range;
        check(SQLStatementSplitter::statementIndex(range.lowerBound, statements) == i);
        check(SQLStatementSplitter::statementIndex(range.upperBound - 1, statements) == i);
    }
    check(SQLStatementSplitter::statementIndex(-1, statements) == 0);
    check(SQLStatementSplitter::statementIndex(text.size() + 1, statements) == statements.size() - 1);

    // Words come out upper-cased; only an escape string, which comes as one word with its E,
    // may hold blanks.
    SQLStatementSplitter::scanWords(text, [](const QString &word) {
        check(!word.isEmpty() && word == word.toUpper());
        if (!word.startsWith(QStringLiteral("E'"))) {
            for (const QChar unit : word)
                check(!isWhitespace(unit) && unit != u'\'' && unit != u';');
        }
        return true;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Both as UTF-8 and as raw UTF-16, which may hold lone surrogates.
    checkText(QString::fromUtf8(bytes));
    checkText(QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2));
    return 0;
}
