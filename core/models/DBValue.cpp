/*
 * Turns database values into text for display, editing and filtering, and compares and hashes
 * them. Each switch goes by the kind and reads only the accessor that fits it. editText and
 * filterText lean on displayString for the kinds they do not treat specially. Equality and qHash
 * must change together, since equal values have to hash alike. Both take text unit by unit;
 * canonicallyEqual is the separate comparison that sees composed and decomposed letters as the
 * same.
 */
#include "core/models/DBValue.h"

#include <QTimeZone>

#include <bit>
#include <charconv>
#include <cmath>

namespace pelidor {

namespace {

// Every code unit below U+0300 is its own NFC form, so such text needs no normalisation.
bool mayNeedNormalisation(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300)
            return true;
    }
    return false;
}

} // namespace

QString canonicalText(const QString &text)
{
    return mayNeedNormalisation(text) ? text.normalized(QString::NormalizationForm_C) : text;
}

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // Two different texts that are both already in NFC cannot be equal. One suspect is enough to
    // go on: "é" as U+00E9 is below the limit, but "e" followed by U+0301 is not, and both
    // normalise to the same text.
    if (!mayNeedNormalisation(a) && !mayNeedNormalisation(b))
        return false;
    return canonicalText(a) == canonicalText(b);
}

// Gives the shortest digits that read back as the same double, plain for decimal exponents from -4
// to 15 and with an exponent outside that: 0.0001 stays "0.0001", 0.00001 becomes "1e-05", and
// 1e16 becomes "1e+16".
QString DBValue::doubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");

    char buffer[64];
    // Decide plain or exponent notation from the decimal exponent of the shortest form.
    auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sciText(buffer, size_t(sci.ptr - buffer));
    const auto e = sciText.find('e');
    const int exponent = std::stoi(std::string(sciText.substr(e + 1)));
    if (value != 0.0 && (exponent < -4 || exponent >= 16))
        return QString::fromLatin1(sciText.data(), qsizetype(sciText.size()));

    // This overwrites the buffer that sciText looks into, so sciText must not be read from here
    // on. The exponent limits above keep the plain form short enough for the buffer.
    auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, qsizetype(fixed.ptr - buffer));
    // A whole number comes out without a point; 3 becomes "3.0", which tells it from an integer,
    // and negative zero becomes "-0.0".
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString DBValue::displayString() const
{
    switch (m_kind) {
    case Kind::Null:
        return QStringLiteral("NULL");
    case Kind::Bool:
        return boolValue() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Int:
        return QString::number(intValue());
    case Kind::Double:
        return doubleText(doubleValue());
    case Kind::Decimal:
    case Kind::String:
    case Kind::Date:
    case Kind::Json:
        return text();
    case Kind::Timestamp:
        return timestampValue().iso8601WholeSeconds();
    case Kind::Uuid:
        return uuidValue().toString(QUuid::WithoutBraces);
    case Kind::Bytes:
        return QStringLiteral("0x") + QString::fromLatin1(bytesValue().toHex());
    case Kind::Unsupported:
        return unsupportedText().value_or(QStringLiteral("?"));
    }
    Q_UNREACHABLE();
}

QString DBValue::editText() const
{
    // A timestamp is displayed in its whole-seconds form, which would lose the fraction if it were
    // typed back; the other kinds are edited as they are displayed.
    return m_kind == Kind::Timestamp ? timestampValue().iso8601() : displayString();
}

// None means the value offers no text to filter by: a null, bytes, or an unsupported value that
// came without text. Callers have to handle that case.
std::optional<QString> DBValue::filterText() const
{
    switch (m_kind) {
    case Kind::Null:
    case Kind::Bytes:
        return std::nullopt;
    case Kind::Timestamp: {
        // Milliseconds as a rule; all six digits when the value is finer than that, since an
        // equality filter on a cut value would match no row.
        const Instant at = timestampValue();
        const int us = at.subsecondMicroseconds();
        // 120000 microseconds give "120" and 5000 give "005", while 123456 keeps all six digits.
        // The zero padding matters: without it 5000 would read as half a second.
        const QString fraction = us % 1000 == 0 ? QStringLiteral("%1").arg(us / 1000, 3, 10, QLatin1Char('0'))
                                                : QStringLiteral("%1").arg(us, 6, 10, QLatin1Char('0'));
        // The seconds are rounded down, so the fraction counts forward from them even before 1970:
        // half a second before the epoch is second -1 plus 500000, written
        // 1969-12-31T23:59:59.500Z.
        return QDateTime::fromSecsSinceEpoch(at.floorSeconds(), QTimeZone::utc())
                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
               + QLatin1Char('.') + fraction + QLatin1Char('Z');
    }
    case Kind::Unsupported:
        // Passes on a missing text as none, where displayString would give "?" and the filter
        // would look for a question mark.
        return unsupportedText();
    case Kind::Bool:
    case Kind::Int:
    case Kind::Double:
    case Kind::Decimal:
    case Kind::String:
    case Kind::Date:
    case Kind::Uuid:
    case Kind::Json:
        return displayString();
    }
    Q_UNREACHABLE();
}

bool operator==(const DBValue &a, const DBValue &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case DBValue::Kind::Null:
        return true;
    case DBValue::Kind::Bool:
        return a.boolValue() == b.boolValue();
    case DBValue::Kind::Int:
        return a.intValue() == b.intValue();
    case DBValue::Kind::Double: {
        const double x = a.doubleValue(), y = b.doubleValue();
        // Unlike the built-in comparison, NaN equals NaN here, so a value always equals its own
        // copy; the sign test below keeps 0.0 and -0.0 apart.
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case DBValue::Kind::Decimal:
    case DBValue::Kind::String:
    case DBValue::Kind::Date:
    case DBValue::Kind::Json:
        return a.text() == b.text();
    case DBValue::Kind::Timestamp:
        return a.timestampValue() == b.timestampValue();
    case DBValue::Kind::Uuid:
        return a.uuidValue() == b.uuidValue();
    case DBValue::Kind::Bytes:
        return a.bytesValue() == b.bytesValue();
    case DBValue::Kind::Unsupported: {
        const auto &ta = a.unsupportedText();
        const auto &tb = b.unsupportedText();
        // A missing text and an empty one are different values, and so are equal texts under
        // different type names.
        return a.unsupportedTypeName() == b.unsupportedTypeName() && ta == tb;
    }
    }
    Q_UNREACHABLE();
}

size_t qHash(const DBValue &value, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    // The kind goes in first, so the same text held as a string and as JSON, which are unequal,
    // starts from different seeds.
    seed = combine(seed, int(value.m_kind));
    switch (value.m_kind) {
    case DBValue::Kind::Null:
        return seed;
    case DBValue::Kind::Bool:
        return combine(seed, value.boolValue());
    case DBValue::Kind::Int:
        return combine(seed, value.intValue());
    case DBValue::Kind::Double: {
        const double d = value.doubleValue();
        // NaNs can differ in their bits yet compare equal, so they share one number. Any other two
        // equal doubles have the same bits, as the two zeros count as different.
        return combine(seed, std::isnan(d) ? quint64(0) : std::bit_cast<quint64>(d)); // every NaN alike
    }
    case DBValue::Kind::Decimal:
    case DBValue::Kind::String:
    case DBValue::Kind::Date:
    case DBValue::Kind::Json:
        return combine(seed, value.text());
    case DBValue::Kind::Timestamp:
        return combine(seed, value.timestampValue().microsecondsSinceEpoch());
    case DBValue::Kind::Uuid:
        return combine(seed, value.uuidValue());
    case DBValue::Kind::Bytes:
        return combine(seed, value.bytesValue());
    case DBValue::Kind::Unsupported: {
        seed = combine(seed, value.unsupportedTypeName());
        const auto &text = value.unsupportedText();
        // The flag keeps a missing text apart from an empty one, in line with equality.
        seed = combine(seed, text.has_value() ? 1 : 0);
        return text ? combine(seed, *text) : seed;
    }
    }
    Q_UNREACHABLE();
}

} // namespace pelidor
