#pragma once

#include "core/importexport/ExportRowEncoding.h"

#include <QString>
#include <QStringView>

namespace pelidor {

// CSV: one line per row, fields joined by the delimiter, every line ended by LF. NULL is an
// empty unquoted field; every other value is its display text (timestamps with their
// fraction), quoted when it is empty or holds the delimiter, the quote or a line break.
class CSVExportEncoder final : public ExportRowEncoding
{
public:
    // `delimiter` and `quote` are one user-perceived character each.
    CSVExportEncoder(QString delimiter, QString quote, bool includesHeader);

    const QString &delimiter() const { return m_delimiter; }
    const QString &quote() const { return m_quote; }
    bool includesHeader() const { return m_includesHeader; }

    // The field text of a value's text: unchanged, or between quotes with every quote doubled
    // when it is empty or holds the delimiter, the quote, a LF or a CR. The delimiter and the
    // quote count only as whole characters: followed by a combining mark they are something
    // else.
    QString field(const QString &text) const;

    void begin(const QStringList &columns, QByteArray &out) override;
    void encode(QList<DBValue> row, QByteArray &out) override;
    void finish(QByteArray &out) override;

private:
    void appendField(QByteArray &out, QStringView text) const;
    void appendDelimiter(QByteArray &out) const;
    void checkGeneratedField(QByteArray &out, qsizetype start) const;

    QString m_delimiter;
    QString m_quote;
    bool m_includesHeader;
    QByteArray m_delimiterUtf8;
    // The delimiter and the quote as single ASCII bytes, or 0 when they are not ASCII.
    char m_asciiDelimiter = 0;
    char m_asciiQuote = 0;
};

} // namespace pelidor
