// Pasted text is whatever another program put on the pasteboard. The parser must neither crash
// nor lose a row's shape, and what the TSV copy writes must paste back unchanged.
#include "core/importexport/CopyFormatters.h"
#include "core/importexport/RowPasteParser.h"
#include "fuzz/FuzzCheck.h"

#include <cstdlib>
#include <cstdint>

using namespace pelidor;

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qint64 maxRows = qint64(data[0] % 8) - 1; // -1 ... 6
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // Both as UTF-8 and as raw UTF-16, which may hold lone surrogates.
    const QString texts[] = {
        QString::fromUtf8(bytes),
        QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2),
    };

    for (const QString &text : texts) {
        const auto rows = RowPasteParser::rows(text, maxRows);
        check(rows.size() <= std::max<qint64>(maxRows, 0));
        for (const auto &row : rows)
            check(!row.isEmpty());
        check(!RowPasteParser::parseCSVLine(text).isEmpty());

        // Split the text into values, copy them as TSV with two columns, paste them back.
        const QStringList parts = text.split(QChar(u'\x1e'));
        QList<DBValue> values;
        for (const QString &part : parts)
            values.append(part.isEmpty() ? DBValue::null() : DBValue::string(part));
        values.append(DBValue::null()); // at least two columns, so the copy holds a tab
        const QString copied = CopyFormatters::tsv({}, {values});
        const auto pasted = RowPasteParser::rows(copied, 3);
        check(pasted.size() == 2);
        check(pasted[1].size() == values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values[i].isNull())
                check(!pasted[1][i]);
            else
                check(pasted[1][i] == values[i].text());
        }
    }
    return 0;
}
