#pragma once

#include "core/importexport/CSVStreamParser.h"
#include "core/importexport/UTF8StreamDecoder.h"

#include "support/QtPrinters.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

namespace pelidor {

inline void PrintTo(const UTF8StreamDecoder::Fault &fault, std::ostream *out)
{
    *out << "line " << fault.line << ", bytes " << fault.bytes.toHex(' ').toStdString();
}

} // namespace pelidor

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

// A file of five names as other programs save it, and what the import makes of it: none of
// its bytes is read as anything but UTF-8 text, so a file that is not is refused, naming the
// line of its first fault (every line break counts, also inside a quoted field).
struct SavedFile {
    const char *name;
    QByteArray bytes;
    QString refusal;        // the import's; empty for a file that loads
    bool sampleSees = true; // the fault lies within the sample the wizard reads
};

// The five names in UTF-8 and in Latin-1.
inline const QByteArray namesUTF8 = "id,name\n1,café\n2,Müller\n3,Ødegård\n4,Niño\n5,Zoë\n";
inline const QByteArray namesLatin1 = "id,name\n1,caf\xE9\n2,M\xFCller\n3,\xD8"
                                      "deg\xE5rd\n4,Ni\xF1o\n5,Zo\xEB\n";

inline QByteArray utf16(const QByteArray &utf8, QStringConverter::Encoding encoding, bool byteOrderMark)
{
    return QStringEncoder(encoding, byteOrderMark ? QStringConverter::Flag::WriteBom
                                                  : QStringConverter::Flag::Default)(QString::fromUtf8(utf8));
}

// 5,000 rows "i,name ie" after a header, row 5,000 ending in a Latin-1 "é" instead, every row
// padded to `length` bytes.
inline QByteArray rowsEndingInLatin1At5000(qsizetype length)
{
    QByteArray csv = "id,name\n";
    for (int i = 1; i <= 5000; ++i) {
        QByteArray row = QByteArray::number(i) + ",name " + QByteArray::number(i);
        row += QByteArray(std::max<qsizetype>(0, length - row.size() - 2), ' ');
        csv += row + (i == 5000 ? "\xE9\n" : "e\n");
    }
    return csv;
}

inline QString refusedAt(qint64 line, const QString &what)
{
    return QStringLiteral("line %1: %2 not UTF-8 text — only UTF-8 files can be imported")
        .arg(QString::number(line), what);
}

inline const QList<SavedFile> &savedFiles()
{
    static const QList<SavedFile> files{
        {"UTF-8", namesUTF8, {}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + namesUTF8, {}},
        {"Latin-1", namesLatin1, refusedAt(2, QStringLiteral("byte 0xE9 is"))},
        // A curly quote, which Latin-1 lacks, before the letter.
        {"Windows-1252",
         "id,name\n1,\x93"
         "caf\xE9\x94\n",
         refusedAt(2, QStringLiteral("byte 0x93 is"))},
        {"Latin-1 after a quoted line break", "id,name\n1,\"two\r\nlines\"\n2,caf\xE9\n",
         refusedAt(4, QStringLiteral("byte 0xE9 is"))},
        {"UTF-16 with its byte-order mark", utf16(namesUTF8, QStringConverter::Utf16LE, true),
         refusedAt(1, QStringLiteral("byte 0xFF is"))},
        {"UTF-16 without a byte-order mark", utf16(namesUTF8, QStringConverter::Utf16BE, false),
         refusedAt(1, QStringLiteral("byte 0x00 is"))},
        {"UTF-8 cut inside its last letter", namesUTF8 + "6,Zo\xC3", refusedAt(7, QStringLiteral("byte 0xC3 is"))},
        {"a bad byte at row 5,000", rowsEndingInLatin1At5000(0), refusedAt(5001, QStringLiteral("byte 0xE9 is"))},
        {"a bad byte at row 5,000, past the sample", rowsEndingInLatin1At5000(300),
         refusedAt(5001, QStringLiteral("byte 0xE9 is")), false},
    };
    return files;
}

} // namespace pelidor::test
