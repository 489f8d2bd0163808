#pragma once

#include "core/models/DBValue.h"

#include <QByteArrayView>
#include <QString>
#include <QTimeZone>

namespace pelidor {

// Reads cells that arrived in the text format back into the values their binary form gives,
// under the session settings that shape those texts: DateStyle and TimeZone as the server last
// reported them, and whether floats are printed exactly (extra_float_digits above 0). A text
// that cannot be read exactly (a date BC or past 9999, infinity, a float printed rounded, a zone
// abbreviation that does not resolve) becomes `unsupported` with the server's own text, as does
// every type without a typed decoding.
class PGTextDecoding
{
public:
    PGTextDecoding(const QString &dateStyle, const QString &timeZone, bool floatsExact);

    DBValue decode(quint32 type, QByteArrayView text) const;

private:
    enum class Style { Iso, Sql, Postgres, German };

    std::optional<DBValue> decodeTyped(quint32 type, QByteArrayView text) const;
    std::optional<QString> dateText(QByteArrayView text) const;
    std::optional<Instant> timestampValue(QByteArrayView text, bool withZone) const;
    std::optional<int> zoneOffset(const QDate &date, const QTime &time, QByteArrayView zone) const;

    Style m_style = Style::Iso;
    bool m_dayFirst = false;
    QTimeZone m_zone;
    bool m_floatsExact = true;
};

} // namespace pelidor
