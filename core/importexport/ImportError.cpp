/*
 * Words an import failure once, in the constructor, from its message and the row, rows or column
 * it is tied to. The two factories only build a message and pass no position, so for them what()
 * gives that message alone.
 */
#include "core/importexport/ImportError.h"

#include <QStringList>

namespace pelidor {

// description() reads the four members above m_what, so m_what must stay declared last. Keeping
// the UTF-8 bytes here lets what() hand out a pointer without building anything.
ImportError::ImportError(QString message, std::optional<qint64> rowNumber, std::optional<RowRange> rowRange,
                         std::optional<QString> column)
    : m_message(std::move(message))
    , m_rowNumber(rowNumber)
    , m_rowRange(rowRange)
    , m_column(std::move(column))
    , m_what(description().toUtf8())
{}

ImportError ImportError::notUTF8Text(const UTF8StreamDecoder::Fault &fault)
{
    QStringList bytes;
    // Where char is signed, the byte 0xE9 is -23; the cast makes it 233 before it is written in
    // hexadecimal.
    for (const char byte : fault.bytes)
        bytes.append(QStringLiteral("0x")
                     + QString::number(static_cast<unsigned char>(byte), 16).rightJustified(2, u'0').toUpper());
    const QString what = bytes.size() == 1 ? QStringLiteral("byte %1 is").arg(bytes.first())
                                           : QStringLiteral("bytes %1 are").arg(bytes.join(QLatin1Char(' ')));
    return ImportError(QStringLiteral("line %1: %2 not UTF-8 text — only UTF-8 files can be imported")
                           .arg(QString::number(fault.line), what));
}

ImportError ImportError::commitOutcomeUnknown(const QString &error)
{
    return ImportError(QStringLiteral("Whether the rows were stored is not known: the server never answered the "
                                      "COMMIT. Look at what the table holds before importing again.\n")
                       + error);
}

QString ImportError::description() const
{
    // One arg() call with all the strings fills the places together, so a “%1” inside a column
    // name or message stays as it is.
    if (m_rowNumber && m_column)
        return QStringLiteral("row %1, column “%2”: %3").arg(QString::number(*m_rowNumber), *m_column, m_message);
    if (m_rowNumber)
        return QStringLiteral("row %1: %2").arg(QString::number(*m_rowNumber), m_message);
    if (m_rowRange)
        return QStringLiteral("rows %1–%2: %3")
            .arg(QString::number(m_rowRange->first), QString::number(m_rowRange->second), m_message);
    return m_message;
}

} // namespace pelidor
