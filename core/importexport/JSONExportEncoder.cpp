#include "core/importexport/JSONExportEncoder.h"

#include "core/importexport/ExportValueText.h"
#include "core/importexport/JSONValueText.h"

#include <charconv>

namespace pelidor {

namespace {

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
    case DBValue::Kind::Bool:
    case DBValue::Kind::Double:
    case DBValue::Kind::Decimal:
    case DBValue::Kind::String:
    case DBValue::Kind::Date:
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
    if (m_wroteRow)
        out += ',';
    if (m_pretty)
        out += "\n  ";
    out += '{';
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
    out += m_pretty && m_wroteRow ? "\n]\n" : "]\n";
}

} // namespace pelidor
