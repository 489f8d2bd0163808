/*
 * Appends rows to a byte buffer as one JSON array. begin resets the state, quotes the column names
 * once for all rows and opens the array; encode then adds an object per row, and finish closes it,
 * so the calls must come in that order. Plain ASCII text, integers, timestamps and bytes are
 * written straight into the buffer, while other values take the slower way through JSONValueText
 * and a conversion to UTF-8.
 */
#include "core/importexport/JSONExportEncoder.h"

#include "core/importexport/ExportValueText.h"
#include "core/importexport/JSONValueText.h"

#include <charconv>

namespace pelidor {

namespace {

// A JSON string of ASCII text that needs no escape, written straight into the file; false
// (and nothing written) for any other text.
bool appendPlainString(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    const qsizetype n = text.size();
    // Grows once to the full size, the text and two quotes; the pointer is taken afterwards, since
    // the resize may move the buffer.
    out.resize(start + n + 2);
    char *dest = out.data() + start;
    *dest++ = '"';
    const char16_t *units = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = units[i];
        if (c < 0x20 || c >= 0x80 || c == u'"' || c == u'\\') {
            // Drops the part already written, so the caller can append the escaped form in the
            // same place.
            out.truncate(start);
            return false;
        }
        dest[i] = char(c);
    }
    dest[n] = '"';
    return true;
}

void appendValue(QByteArray &out, const DBValue &value)
{
    switch (value.kind()) {
    case DBValue::Kind::Null:
        out += "null";
        return;
    case DBValue::Kind::Int: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value.intValue()).ptr;
        out.append(digits, end - digits);
        return;
    }
    case DBValue::Kind::Timestamp:
        // Always ASCII and never in need of escapes.
        out += '"';
        ExportValueText::appendTimestamp(out, value.timestampValue());
        out += '"';
        return;
    case DBValue::Kind::Bytes:
        out += '"';
        ExportValueText::appendHexBytes(out, value.bytesValue());
        out += '"';
        return;
    case DBValue::Kind::String:
    case DBValue::Kind::Date:
        if (appendPlainString(out, value.text()))
            return;
        ExportValueText::appendUtf8(out, JSONValueText::value(value));
        return;
    case DBValue::Kind::Bool:
    case DBValue::Kind::Double:
    case DBValue::Kind::Decimal:
    case DBValue::Kind::Uuid:
    case DBValue::Kind::Json:
    case DBValue::Kind::Unsupported:
        ExportValueText::appendUtf8(out, JSONValueText::value(value));
        return;
    }
}

} // namespace

JSONExportEncoder::JSONExportEncoder(bool pretty) : m_pretty(pretty) {}

void JSONExportEncoder::begin(const QStringList &columns, QByteArray &out)
{
    m_quotedNames.clear();
    m_wroteRow = false;
    for (const QString &column : columns)
        m_quotedNames.append(JSONValueText::quote(column).toUtf8());
    out += '[';
}

void JSONExportEncoder::encode(QList<DBValue> row, QByteArray &out)
{
    // The comma goes before a row, not after it, so the last row leaves none behind.
    if (m_wroteRow)
        out += ',';
    if (m_pretty)
        out += "\n  ";
    out += '{';
    // Where row and header differ in length, the shorter one decides, so neither is read past its
    // end.
    const qsizetype members = std::min(row.size(), m_quotedNames.size());
    for (qsizetype i = 0; i < members; ++i) {
        if (i > 0)
            out += ", ";
        out += m_quotedNames[i];
        out += ": ";
        appendValue(out, row[i]);
    }
    out += '}';
    m_wroteRow = true;
}

void JSONExportEncoder::finish(QByteArray &out)
{
    // Without a row both styles end as "[]" and a LF.
    out += m_pretty && m_wroteRow ? "\n]\n" : "]\n";
}

} // namespace pelidor
