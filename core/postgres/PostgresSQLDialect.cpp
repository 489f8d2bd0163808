#include "core/postgres/PostgresSQLDialect.h"

#include "core/util/Trim.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace pelidor {

namespace {

struct TypeModifier {
    qsizetype open;  // index of "("
    qsizetype close; // index of the first ")" after it
};

// The first parenthesised group, when it holds only numbers, commas and blanks.
std::optional<TypeModifier> typeModifier(const QString &typeName)
{
    const qsizetype open = typeName.indexOf(QLatin1Char('('));
    if (open < 0)
        return std::nullopt;
    const qsizetype close = typeName.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0 || close == open + 1)
        return std::nullopt;
    const QList<uint> inner = QStringView(typeName).sliced(open + 1, close - open - 1).toUcs4();
    for (const uint c : inner) {
        const bool allowed = QChar::isNumber(char32_t(c)) || c == ','
                             || QChar::category(char32_t(c)) == QChar::Separator_Space;
        if (!allowed)
            return std::nullopt;
    }
    return TypeModifier{open, close};
}

QString timestampText(Instant at)
{
    const QDateTime wholeSeconds = QDateTime::fromSecsSinceEpoch(at.floorSeconds(), QTimeZone::utc());
    const int us = at.subsecondMicroseconds();
    // Milliseconds as a rule; all six digits when the value has more precision than that,
    // since the server keeps microseconds.
    const QString fraction = us % 1000 == 0 ? QStringLiteral("%1").arg(us / 1000, 3, 10, QLatin1Char('0'))
                                            : QStringLiteral("%1").arg(us, 6, 10, QLatin1Char('0'));
    return wholeSeconds.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('.') + fraction
           + QLatin1Char('Z');
}

} // namespace

QString PostgresSQLDialect::quoteIdentifier(const QString &name) const
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString PostgresSQLDialect::quoteLiteral(const QString &text) const
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    if (!quoted.contains(QLatin1Char('\\')))
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    // A backslash in a plain literal is an escape wherever standard_conforming_strings is off (a
    // session, role or server set for old applications), which would end the literal early at
    // \' and let the rest run as SQL. An escape string literal reads the same whatever the
    // setting, and draws no escape_string_warning.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return QLatin1String("E'") + quoted + QLatin1Char('\'');
}

QString PostgresSQLDialect::parameterPlaceholder(int index) const
{
    return QLatin1Char('$') + QString::number(index);
}

QString PostgresSQLDialect::limitClause(qint64 limit, qint64 offset) const
{
    QString clause = QStringLiteral("LIMIT ") + QString::number(limit);
    if (offset >= 1)
        clause += QStringLiteral(" OFFSET ") + QString::number(offset);
    return clause;
}

QString PostgresSQLDialect::literal(const DBValue &value) const
{
    // Literals carry no cast: the server converts them by context.
    switch (value.kind()) {
    case DBValue::Kind::Null:
        return QStringLiteral("NULL");
    case DBValue::Kind::Bool:
        return value.boolValue() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case DBValue::Kind::Int:
        return QString::number(value.intValue());
    case DBValue::Kind::Double: {
        const double d = value.doubleValue();
        if (std::isnan(d))
            return QStringLiteral("'NaN'");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("'Infinity'") : QStringLiteral("'-Infinity'");
        // A bare -0 is the integer 0 negated, which is 0.
        if (d == 0 && std::signbit(d))
            return QStringLiteral("'-0'");
        return DBValue::doubleText(d);
    }
    case DBValue::Kind::Decimal: // quoted, so "12.50" keeps its trailing zero
    case DBValue::Kind::String:
    case DBValue::Kind::Date:
    case DBValue::Kind::Json:
        return quoteLiteral(value.text());
    case DBValue::Kind::Timestamp:
        return quoteLiteral(timestampText(value.timestampValue()));
    case DBValue::Kind::Uuid:
        return quoteLiteral(value.uuidValue().toString(QUuid::WithoutBraces));
    case DBValue::Kind::Bytes:
        // The hex form starts with a backslash: written as an escape string, as quoteLiteral
        // writes any text holding one.
        return QStringLiteral("E'\\\\x") + QString::fromLatin1(value.bytesValue().toHex()) + QLatin1Char('\'');
    case DBValue::Kind::Unsupported:
        return value.unsupportedText() ? quoteLiteral(*value.unsupportedText()) : QStringLiteral("NULL");
    }
    Q_UNREACHABLE();
}

QStringList PostgresSQLDialect::commonColumnTypes() const
{
    return {
        QStringLiteral("bigint"),      QStringLiteral("bigserial"), QStringLiteral("boolean"),
        QStringLiteral("bytea"),       QStringLiteral("date"),      QStringLiteral("double precision"),
        QStringLiteral("inet"),        QStringLiteral("integer"),   QStringLiteral("interval"),
        QStringLiteral("json"),        QStringLiteral("jsonb"),     QStringLiteral("numeric"),
        QStringLiteral("real"),        QStringLiteral("serial"),    QStringLiteral("smallint"),
        QStringLiteral("text"),        QStringLiteral("time"),      QStringLiteral("timestamp"),
        QStringLiteral("timestamptz"), QStringLiteral("uuid"),      QStringLiteral("varchar"),
    };
}

QString PostgresSQLDialect::defaultNewColumnType() const
{
    return QStringLiteral("serial");
}

QString PostgresSQLDialect::castExpression(const QString &placeholder, const QString &columnType) const
{
    QString target = strippedColumnType(columnType);
    if (const auto modifier = typeModifier(columnType)) {
        // Without its length, character means character(1) and bit means bit(1): the cast would
        // cut the value to one character or bit before the column ever sees it. Cast to the
        // unlimited forms instead and let the column's own length check the value.
        static const QRegularExpression arraySuffix(QStringLiteral("^(\\[\\])*$"));
        const QString base = trimmedHorizontally(columnType.left(modifier->open)).toLower();
        const QString suffix = trimmedHorizontally(columnType.mid(modifier->close + 1));
        if (arraySuffix.match(suffix).hasMatch()) {
            if (base == QLatin1String("character") || base == QLatin1String("char"))
                target = QStringLiteral("bpchar") + suffix;
            else if (base == QLatin1String("bit"))
                target = QStringLiteral("bit varying") + suffix;
        }
    }
    return placeholder + QStringLiteral("::") + target;
}

QString PostgresSQLDialect::alterColumnTypeStatement(const QString &table, const QString &column,
                                                     const QString &typeName,
                                                     const std::optional<QString> &usingExpression) const
{
    QString statement = QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ALTER COLUMN ")
                        + quoteIdentifier(column) + QStringLiteral(" TYPE ") + typeName;
    if (usingExpression) {
        const QString expression = trimmedHorizontally(*usingExpression);
        if (!expression.isEmpty())
            statement += QStringLiteral(" USING ") + expression;
    }
    return statement;
}

QString PostgresSQLDialect::dropIndexStatement(const TableIdentifier &index, const TableIdentifier &onTable) const
{
    Q_UNUSED(onTable); // an index's name is unique within its schema
    return QStringLiteral("DROP INDEX ") + quoteIdentifier(index.schema) + QLatin1Char('.')
           + quoteIdentifier(index.name);
}

QString PostgresSQLDialect::strippedColumnType(const QString &typeName)
{
    const auto modifier = typeModifier(typeName);
    if (!modifier)
        return typeName;
    return trimmedHorizontally(typeName.left(modifier->open) + typeName.mid(modifier->close + 1));
}

} // namespace pelidor
