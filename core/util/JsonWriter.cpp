/*
 * Serialises a JSON value to UTF-8 by recursion, with every step appending to one byte array
 * passed down by reference. writeValue chooses the form by type and calls itself for array
 * elements and object members, one level deeper each time; the depth serves only for indenting.
 * The pretty style adds line breaks, indentation and spaces around the colon, and changes nothing
 * else.
 */
#include "core/util/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace pelidor {

namespace {

void writeString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative and fall under the c < 0x20
        // test. With the cast, the bytes of multi-byte characters pass through unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void writeNumber(QByteArray &out, double d)
{
    if (!std::isfinite(d)) {
        out += "null"; // JSON has no NaN or infinity
        return;
    }
    char buf[64];
    std::to_chars_result r;
    // The shortest form of the double 100000.0 would be "1e+05"; going through long long gives
    // "100000". The bound keeps the cast well within range.
    if (std::trunc(d) == d && std::abs(d) < 1e15)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
    else
        r = std::to_chars(buf, buf + sizeof buf, d);
    // to_chars writes no terminating zero, so the length has to come from r.ptr.
    out.append(buf, r.ptr - buf);
}

void indent(QByteArray &out, int depth)
{
    out += '\n';
    out.append(QByteArray(depth * 2, ' '));
}

void writeValue(QByteArray &out, const QJsonValue &value, JsonStyle style, int depth)
{
    const bool pretty = style == JsonStyle::Pretty;
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        // An integer is written exactly, also beyond the 2^53 a double holds.
        if (const QVariant exact = value.toVariant(); exact.typeId() == QMetaType::LongLong)
            out += QByteArray::number(exact.toLongLong());
        else
            writeNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += ',';
            if (pretty)
                indent(out, depth + 1);
            writeValue(out, array.at(i), style, depth + 1);
        }
        // An empty array skips this and stays "[]" on one line, as an empty object stays "{}".
        if (pretty && !array.isEmpty())
            indent(out, depth);
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out += '{';
        bool first = true;
        // QJsonObject iterates in key order, so the output does not depend on the order in which
        // members were inserted.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            if (pretty)
                indent(out, depth + 1);
            writeString(out, it.key());
            out += pretty ? " : " : ":";
            writeValue(out, it.value(), style, depth + 1);
        }
        if (pretty && !object.isEmpty())
            indent(out, depth);
        out += '}';
        break;
    }
    }
}

} // namespace

QByteArray writeJson(const QJsonValue &value, JsonStyle style)
{
    QByteArray out;
    writeValue(out, value, style, 0);
    return out;
}

} // namespace pelidor
