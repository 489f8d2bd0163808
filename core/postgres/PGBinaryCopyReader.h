#pragma once

#include "core/models/DBValue.h"

#include <QByteArrayView>
#include <QList>

#include <optional>
#include <vector>

namespace pelidor {

// Reads the rows of `COPY (…) TO STDOUT (FORMAT binary)` from its data messages, in order: the
// file header (in front of the first row), then rows, each a field count and per field a length
// (-1 for NULL) and the field's binary-format bytes, then the trailer (a field count of -1).
// Every cell is decoded as a binary result cell of its column's type. Data that breaks this
// layout throws a PGDecodingError.
class PGBinaryCopyReader
{
public:
    explicit PGBinaryCopyReader(std::vector<quint32> types) : m_types(std::move(types)) {}

    // Decodes the rows of one data message, calling `row(values, bytes)` for each, where `bytes`
    // is the size of its cells in the message.
    template <typename RowCallback>
    void read(QByteArrayView message, RowCallback &&row)
    {
        qsizetype at = m_headerRead ? 0 : readHeader(message);
        while (at < message.size()) {
            qint64 bytes = 0;
            if (auto values = readRow(message, at, bytes))
                row(std::move(*values), bytes);
        }
    }

    // Whether the trailer has come.
    bool ended() const { return m_ended; }

private:
    qsizetype readHeader(QByteArrayView message);
    // The row at `at` (moved past it), or none for the trailer.
    std::optional<QList<DBValue>> readRow(QByteArrayView message, qsizetype &at, qint64 &bytes);

    std::vector<quint32> m_types;
    bool m_headerRead = false;
    bool m_ended = false;
};

} // namespace pelidor
