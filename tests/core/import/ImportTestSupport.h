#pragma once

#include "core/importexport/CSVStreamParser.h"
#include "core/importexport/UTF8StreamDecoder.h"

#include "support/QtPrinters.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <string>

namespace pelidor::test {

using Field = std::optional<QString>;
inline const Field null = std::nullopt;

inline Field f(const char *text)
{
    return QString::fromUtf8(text);
}

inline std::string dump(const QList<CSVRow> &rows)
{
    std::string out;
    for (const CSVRow &row : rows) {
        out += "[";
        for (const Field &field : row) {
            if (!field) {
                out += "NULL ";
                continue;
            }
            out += "'";
            for (const QChar c : *field) {
                if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
                    out += "\\u" + QString::number(c.unicode(), 16).rightJustified(4, u'0').toStdString();
                else
                    out += char(c.unicode());
            }
            out += "' ";
        }
        out += "]";
    }
    return out;
}

// Bytes through a decoder and a parser, cut at the given offsets (ascending), as the import
// runner reads a file.
inline QList<CSVRow> parseBytes(const QByteArray &bytes, const QList<qsizetype> &cuts = {},
                                const QString &delimiter = QStringLiteral(","))
{
    UTF8StreamDecoder decoder;
    CSVStreamParser parser(delimiter, QStringLiteral("\""));
    QList<CSVRow> rows;
    qsizetype from = 0;
    QList<qsizetype> ends = cuts;
    ends.append(bytes.size());
    for (const qsizetype end : ends) {
        rows.append(parser.consume(decoder.decode(QByteArrayView(bytes).sliced(from, end - from))));
        from = end;
    }
    rows.append(parser.consume(decoder.finish()));
    rows.append(parser.finish());
    return rows;
}

} // namespace pelidor::test
