#pragma once

#include "core/importexport/UTF8StreamDecoder.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace pelidor {

// An import failure that the import runner describes itself, tied to the data row (counted
// from 1, after the header row) or the rows of the batch that caused it.
class ImportError : public std::exception
{
public:
    using RowRange = std::pair<qint64, qint64>; // first and last, both included

    explicit ImportError(QString message, std::optional<qint64> rowNumber = std::nullopt,
                         std::optional<RowRange> rowRange = std::nullopt, std::optional<QString> column = std::nullopt);

    // A file that is not UTF-8 text, named by the line of its first fault: "line 3: byte 0xE9 is
    // not UTF-8 text — only UTF-8 files can be imported".
    static ImportError notUTF8Text(const UTF8StreamDecoder::Fault &fault);
    // A COMMIT whose outcome the server never told (the session went, or the client-side time-out
    // ended the wait): the rows may have been stored. "Whether the rows were stored is not known:
    // …", then `error`, the driver's description of the failure, on a line of its own.
    static ImportError commitOutcomeUnknown(const QString &error);

    const QString &message() const { return m_message; }
    const std::optional<qint64> &rowNumber() const { return m_rowNumber; }
    const std::optional<RowRange> &rowRange() const { return m_rowRange; }
    const std::optional<QString> &column() const { return m_column; }

    // "row 7, column “qty”: …", "row 7: …", "rows 201–400: …", or the message alone. A row
    // number wins over a row range; a column shows only with a row number.
    QString description() const;
    // The description in UTF-8.
    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const ImportError &a, const ImportError &b)
    {
        return a.m_message == b.m_message && a.m_rowNumber == b.m_rowNumber && a.m_rowRange == b.m_rowRange
               && a.m_column == b.m_column;
    }

private:
    QString m_message;
    std::optional<qint64> m_rowNumber;
    std::optional<RowRange> m_rowRange;
    std::optional<QString> m_column;
    QByteArray m_what;
};

} // namespace pelidor
