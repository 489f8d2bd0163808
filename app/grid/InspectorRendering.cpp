/*
 * Turns one database value into the string an inspector shows, with a bound on each form. `text`
 * hands the value to a background task that calls `render`, which picks the form by mode: text
 * goes through `cap`, JSON is parsed and rewritten before `cap`, and hex goes through `hexDump`.
 * Whatever does not parse as a single JSON value falls back to the capped original. The functions
 * keep no state between calls.
 */
#include "app/grid/InspectorRendering.h"

#include "core/util/Background.h"
#include "core/util/Graphemes.h"
#include "core/util/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>

namespace pelidor::InspectorRendering {

namespace {

// The finder starts at 0, so each boundary it reaches ends one cluster; an empty text gives 0.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prettyJson(const QString &display)
{
    const QByteArray utf8 = display.toUtf8();
    if (utf8.size() > jsonByteLimit)
        return cap(display);
    // Wrapped in an array, a bare scalar parses too. The parser refuses documents nested deeper
    // than its limit, which are then shown as they are.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + utf8 + ']', &error);
    // An empty text becomes [] and "1, 2" becomes an array of two; neither is one JSON value, so
    // both are shown as plain text.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return cap(display);
    return cap(QString::fromUtf8(writeJson(document.array().at(0), JsonStyle::Pretty)));
}

} // namespace

QString cap(const QString &text)
{
    if (text.size() <= displayCap) // never more characters than UTF-16 units
        return text;
    const std::optional<QString> prefix = truncatedToGraphemes(text, displayCap);
    // More UTF-16 units than the cap need not mean more characters, so there may be nothing to
    // cut.
    if (!prefix)
        return text;
    return *prefix + QStringLiteral("\n\u2026 display truncated (") + QString::number(graphemeCount(text))
           + QStringLiteral(" characters total; Copy copies what is shown)");
}

QString hexDump(const QByteArray &bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    const qsizetype shown = std::min(bytes.size(), hexByteLimit);
    QString out;
    // A full line takes 78 characters: 8 + 2 + 47 + 3 + 16 + 1 and a newline. Two spare lines
    // leave room for the closing note.
    out.reserve((shown / hexBytesPerLine + 2) * 80);
    for (qsizetype offset = 0; offset < shown; offset += hexBytesPerLine) {
        if (offset > 0)
            out += QLatin1Char('\n');
        const qsizetype end = std::min(offset + hexBytesPerLine, shown);
        out += QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0'));
        out += QLatin1String("  ");
        QString hex;
        QString ascii;
        for (qsizetype i = offset; i < end; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (i > offset)
                hex += QLatin1Char(' ');
            hex += QLatin1Char(digits[byte >> 4]);
            hex += QLatin1Char(digits[byte & 0xf]);
            ascii += byte >= 0x20 && byte <= 0x7e ? QLatin1Char(char(byte)) : QLatin1Char('.');
        }
        // Sixteen pairs of digits and 15 spaces make 47; padding a short last line keeps its bar
        // in the same column.
        out += hex.leftJustified(47, QLatin1Char(' '));
        out += QLatin1String("  |");
        out += ascii;
        out += QLatin1Char('|');
    }
    if (bytes.size() > hexByteLimit) {
        out += QStringLiteral("\n\u2026 ") + QString::number(bytes.size() - hexByteLimit)
               + QStringLiteral(" more bytes not shown");
    }
    return out;
}

QString render(const DBValue &value, CellInspectorMode mode)
{
    switch (mode) {
    case CellInspectorMode::Text:
        return cap(value.displayString());
    case CellInspectorMode::Json:
        return prettyJson(value.displayString());
    case CellInspectorMode::Hex:
        if (value.kind() == DBValue::Kind::Bytes)
            return hexDump(value.bytesValue());
        return hexDump(value.displayString().toUtf8());
    }
    return {};
}

QCoro::Task<QString> text(DBValue value, CellInspectorMode mode)
{
    // The closure owns the value, so the worker needs nothing of the caller's.
    co_return co_await runInBackground([value = std::move(value), mode] { return render(value, mode); });
}

} // namespace pelidor::InspectorRendering
