#pragma once

#include "core/models/DBValue.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace pelidor {

// Turns a result into the text of an export file. The caller calls `begin` once with the
// result's column names, `encode` once per row in result order, and `finish` once after the
// last row; each appends its UTF-8 text to `out`, and the concatenation in call order is the
// file. An encoder knows nothing of files or connections and serves one export.
class ExportRowEncoding
{
public:
    virtual ~ExportRowEncoding() = default;

    virtual void begin(const QStringList &columns, QByteArray &out) = 0;
    virtual void encode(QList<DBValue> row, QByteArray &out) = 0;
    virtual void finish(QByteArray &out) = 0;

protected:
    ExportRowEncoding() = default;
    ExportRowEncoding(const ExportRowEncoding &) = default;
    ExportRowEncoding &operator=(const ExportRowEncoding &) = default;
};

} // namespace pelidor
