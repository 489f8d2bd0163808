/*
 * Turns rows of database values into UTF-8 CSV appended to the caller's buffer. Text goes through
 * appendField, which tries a one-pass ASCII copy and falls back to a quoting check on whole
 * characters. Integers, timestamps and bytes are written into the buffer first, then checked
 * there, and redone through appendField only if they hold the delimiter or the quote. Nothing is
 * carried from one row to the next, so there is no closing text to write.
 */
#include "core/importexport/CSVExportEncoder.h"

#include "core/importexport/ExportValueText.h"
#include "core/util/Graphemes.h"

#include <charconv>
#include <cstring>
#include <utility>

namespace pelidor {

namespace {

// Below U+0300 every code unit is a character of its own (only CR LF joins, and line breaks
// force quoting anyway), so a plain search finds exactly the whole characters.
bool segmentsTrivially(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x300)
            return false;
    return true;
}

// A failed plain search settles the matter, but a hit may be only part of a character: a comma
// followed by U+0301 is one cluster and not a comma delimiter. Such texts are compared cluster by
// cluster.
bool containsCharacter(QStringView text, QStringView character)
{
    if (character.isEmpty() || !text.contains(character))
        return false;
    if (character.size() == 1 && segmentsTrivially(text) && segmentsTrivially(character))
        return true;
    for (const QStringView cluster : graphemeClusters(text))
        if (cluster == character)
            return true;
    return false;
}

// The text with every whole-character quote doubled.
QString doublingQuotes(QStringView text, QStringView quote)
{
    QString doubled;
    // Leaves room for a few doubled quotes before the string has to grow.
    doubled.reserve(text.size() + 8);
    if (quote.size() == 1 && segmentsTrivially(text) && segmentsTrivially(quote)) {
        for (const QChar c : text) {
            doubled += c;
            if (c == quote.front())
                doubled += c;
        }
        return doubled;
    }
    for (const QStringView cluster : graphemeClusters(text)) {
        doubled += cluster;
        if (cluster == quote)
            doubled += cluster;
    }
    return doubled;
}

// Gives 0 for anything but a single ASCII unit; the callers take that as "no fast path".
char asciiByte(const QString &character)
{
    return character.size() == 1 && character.front().unicode() < 0x80 ? char(character.front().unicode()) : 0;
}

} // namespace

// The last three members are computed from the stored strings, not from the parameters, which have
// been moved from by then. This depends on the strings being declared before them in the class.
CSVExportEncoder::CSVExportEncoder(QString delimiter, QString quote, bool includesHeader)
    : m_delimiter(std::move(delimiter))
    , m_quote(std::move(quote))
    , m_includesHeader(includesHeader)
    , m_delimiterUtf8(m_delimiter.toUtf8())
    , m_asciiDelimiter(asciiByte(m_delimiter))
    , m_asciiQuote(asciiByte(m_quote))
{}

// Uses the same routine as the export, so both quote alike.
QString CSVExportEncoder::field(const QString &text) const
{
    QByteArray out;
    appendField(out, text);
    return QString::fromUtf8(out);
}

void CSVExportEncoder::appendField(QByteArray &out, QStringView text) const
{
    // Most fields are ASCII with nothing to quote: copy them across in one pass.
    if (m_asciiDelimiter != 0 && m_asciiQuote != 0 && !text.isEmpty()) {
        const qsizetype start = out.size();
        const qsizetype n = text.size();
        // One byte per code unit is exact as long as the text is ASCII.
        out.resize(start + n);
        char *dest = out.data() + start;
        const char16_t *units = text.utf16();
        qsizetype i = 0;
        for (; i < n; ++i) {
            const char16_t c = units[i];
            // A unit from 0x80 up takes several UTF-8 bytes and might also join the character
            // before it, so it is left to the general rule.
            if (c >= 0x80 || c == u'\n' || c == u'\r' || c == char16_t(m_asciiDelimiter) || c == char16_t(m_asciiQuote))
                break;
            dest[i] = char(c);
        }
        if (i == n)
            return;
        // Takes back the partial copy before starting over: with a comma delimiter, `ab,c` stops
        // at index 2 and all four reserved bytes are dropped.
        out.truncate(start);
    }
    // Empty text is quoted to keep it distinct from NULL, which is written as nothing at all.
    const bool quoted = text.isEmpty() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))
                        || containsCharacter(text, m_delimiter) || containsCharacter(text, m_quote);
    if (!quoted) {
        ExportValueText::appendUtf8(out, text);
        return;
    }
    ExportValueText::appendUtf8(out, m_quote);
    // With `"` as the quote, `a"b` is written as `"a""b"`.
    if (containsCharacter(text, m_quote))
        ExportValueText::appendUtf8(out, doublingQuotes(text, m_quote));
    else
        ExportValueText::appendUtf8(out, text);
    ExportValueText::appendUtf8(out, m_quote);
}

// Texts we generate (numbers, timestamps, hex) are ASCII without line breaks and never empty:
// they are written straight into the file and need the general rule only when the delimiter or
// the quote is one of their bytes.
void CSVExportEncoder::checkGeneratedField(QByteArray &out, qsizetype start) const
{
    const char *text = out.constData() + start;
    const size_t length = size_t(out.size() - start);
    // A 0 means the character is not a single ASCII byte, so it cannot turn up in generated text.
    const auto holds = [&](char c) { return c != 0 && std::memchr(text, c, length) != nullptr; };
    if (!holds(m_asciiDelimiter) && !holds(m_asciiQuote))
        return;
    // The copy must come before the truncation, because `text` points into the buffer that
    // appendField rewrites. With `-` as the delimiter, -5 ends up as `"-5"`.
    const QString generated = QString::fromLatin1(text, qsizetype(length));
    out.truncate(start);
    appendField(out, generated);
}

void CSVExportEncoder::appendDelimiter(QByteArray &out) const
{
    if (m_asciiDelimiter != 0)
        out.append(m_asciiDelimiter);
    else
        out.append(m_delimiterUtf8);
}

void CSVExportEncoder::begin(const QStringList &columns, QByteArray &out)
{
    // Without columns not even a line end is written.
    if (!m_includesHeader || columns.isEmpty())
        return;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            appendDelimiter(out);
        appendField(out, columns[i]);
    }
    out += '\n';
}

void CSVExportEncoder::encode(QList<DBValue> row, QByteArray &out)
{
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0)
            appendDelimiter(out);
        // Read through a const view: the row may still be shared with the connection, and a
        // non-const access would copy it.
        const DBValue &value = std::as_const(row)[i];
        switch (value.kind()) {
        case DBValue::Kind::Null:
            break;
        case DBValue::Kind::Int: {
            const qsizetype start = out.size();
            // Enough for any 64-bit integer, whose longest form is 20 characters with the sign.
            // to_chars adds no terminating NUL, so the length comes from the end pointer.
            char digits[24];
            const auto end = std::to_chars(digits, digits + sizeof digits, value.intValue()).ptr;
            out.append(digits, end - digits);
            checkGeneratedField(out, start);
            break;
        }
        case DBValue::Kind::Timestamp: {
            const qsizetype start = out.size();
            ExportValueText::appendTimestamp(out, value.timestampValue());
            checkGeneratedField(out, start);
            break;
        }
        case DBValue::Kind::Bytes: {
            const qsizetype start = out.size();
            ExportValueText::appendHexBytes(out, value.bytesValue());
            checkGeneratedField(out, start);
            break;
        }
        // These texts may hold line breaks or non-ASCII characters, so they take the full rule
        // instead of the check for generated text.
        case DBValue::Kind::Decimal:
        case DBValue::Kind::String:
        case DBValue::Kind::Date:
        case DBValue::Kind::Json:
            appendField(out, value.text());
            break;
        case DBValue::Kind::Bool:
        case DBValue::Kind::Double:
        case DBValue::Kind::Uuid:
        case DBValue::Kind::Unsupported:
            appendField(out, value.displayString());
            break;
        }
    }
    out += '\n';
}

void CSVExportEncoder::finish(QByteArray &) {}

} // namespace pelidor
