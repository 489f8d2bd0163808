#pragma once

#include "core/importexport/ExportRowEncoding.h"

#include <QByteArrayList>

namespace pelidor {

// JSON: one array of objects, one object per row with the columns as keys in column order
// (repeated names stay repeated). Pretty output puts each object on a line of its own, indented
// by two blanks; compact output is one line. The file ends with a LF.
class JSONExportEncoder final : public ExportRowEncoding
{
public:
    explicit JSONExportEncoder(bool pretty);

    bool pretty() const { return m_pretty; }

    void begin(const QStringList &columns, QByteArray &out) override;
    void encode(QList<DBValue> row, QByteArray &out) override;
    void finish(QByteArray &out) override;

private:
    bool m_pretty;
    QByteArrayList m_quotedNames; // UTF-8
    bool m_wroteRow = false;
};

} // namespace pelidor
