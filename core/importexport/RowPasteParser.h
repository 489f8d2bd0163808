#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace pelidor::RowPasteParser {

// One pasted field; none means NULL.
using Field = std::optional<QString>;

// Pasted text as rows of fields, at most maxRows of them (callers ask for one more than they
// can take, to tell that the paste was too long). The whole text picks the layout: any tab
// makes every line tab-separated (with \t, \n, \r and \\ unescaped), otherwise any comma makes
// every line comma-separated, otherwise each line is one field. Empty fields are NULL, except
// a quoted "" in comma-separated text. A trailing line break adds no row.
QList<QList<Field>> rows(const QString &text, qint64 maxRows);

// One comma-separated line, with double-quoted fields ("" inside quotes is one quote). Always
// at least one field; a quoted field cannot span lines.
QList<Field> parseCSVLine(QStringView line);

} // namespace pelidor::RowPasteParser
