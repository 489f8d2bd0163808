#pragma once

#include "core/util/Instant.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace pelidor {

// One database value. The kinds are declared in a fixed order that also numbers them for
// hashing. Two values are equal when they are the same stored value: the same kind and the same
// payload, texts code unit by code unit (the server holds "é" written as one code point and as
// e + U+0301 apart), doubles by their value and sign (-0.0 differs from 0.0, as the server keeps
// it; every NaN equals every NaN, as the server compares them). Row keys and staged edits rest
// on this; a typed value is compared with the loaded one in its column's form (ColumnValueForm).
class DBValue
{
public:
    enum class Kind {
        Null,
        Bool,
        Int,
        Double,
        Decimal,
        String,
        Date,
        Timestamp,
        Uuid,
        Json,
        Bytes,
        Unsupported,
    };

    DBValue() = default; // null

    static DBValue null() { return {}; }
    static DBValue boolean(bool value) { return DBValue(Kind::Bool, value); }
    static DBValue integer(qint64 value) { return DBValue(Kind::Int, value); }
    static DBValue floating(double value) { return DBValue(Kind::Double, value); }
    static DBValue decimal(QString text) { return DBValue(Kind::Decimal, std::move(text)); }
    static DBValue string(QString text) { return DBValue(Kind::String, std::move(text)); }
    static DBValue date(QString text) { return DBValue(Kind::Date, std::move(text)); }
    static DBValue timestamp(Instant instant) { return DBValue(Kind::Timestamp, instant); }
    static DBValue uuid(QUuid uuid) { return DBValue(Kind::Uuid, uuid); }
    static DBValue json(QString text) { return DBValue(Kind::Json, std::move(text)); }
    static DBValue bytes(QByteArray data) { return DBValue(Kind::Bytes, std::move(data)); }
    static DBValue unsupported(QString typeName, std::optional<QString> text)
    {
        return DBValue(Kind::Unsupported, Unsupported{std::move(typeName), std::move(text)});
    }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }

    // Payload accessors; each is valid only for its own kind(s).
    bool boolValue() const { return std::get<bool>(m_payload); }
    qint64 intValue() const { return std::get<qint64>(m_payload); }
    double doubleValue() const { return std::get<double>(m_payload); }
    // The text of a decimal, string, date or json value.
    const QString &text() const { return std::get<QString>(m_payload); }
    Instant timestampValue() const { return std::get<Instant>(m_payload); }
    QUuid uuidValue() const { return std::get<QUuid>(m_payload); }
    const QByteArray &bytesValue() const { return std::get<QByteArray>(m_payload); }
    const QString &unsupportedTypeName() const { return std::get<Unsupported>(m_payload).typeName; }
    const std::optional<QString> &unsupportedText() const { return std::get<Unsupported>(m_payload).text; }

    // The value as plain text for grids, row details and TSV copies.
    QString displayString() const;
    // The text an editor of the value starts from: the display text, but a timestamp keeps its
    // fraction of a second, so that an edit of another character (typed back through
    // DBValueInput::parse) keeps the rest of the value as it was.
    QString editText() const;
    // The text a filter compares with ("Filter by This Value", foreign-key jumps), so that both
    // find the same rows; none for NULL, bytes and an unsupported value without text.
    // Timestamps keep their fraction, which displayString drops.
    std::optional<QString> filterText() const;

    friend bool operator==(const DBValue &a, const DBValue &b);
    friend size_t qHash(const DBValue &value, size_t seed) noexcept;

    // The shortest text that reads back as the same double ("1.0", "0.1", "1e-05", "1e+16").
    static QString doubleText(double value);

private:
    struct Unsupported {
        QString typeName;
        std::optional<QString> text;
    };
    using Payload = std::variant<std::monostate, bool, qint64, double, QString, Instant, QUuid, QByteArray, Unsupported>;

    template <typename T>
    DBValue(Kind kind, T &&payload) : m_kind(kind)
                                    , m_payload(std::forward<T>(payload))
    {}

    Kind m_kind = Kind::Null;
    Payload m_payload;
};

size_t qHash(const DBValue &value, size_t seed = 0) noexcept;

// Text equality as canonical equivalence (NFC), with a fast path for text that cannot change.
bool canonicallyEqual(const QString &a, const QString &b);
// The NFC form of a text, used wherever text is hashed or ordered canonically.
QString canonicalText(const QString &text);

} // namespace pelidor

template <>
struct std::hash<pelidor::DBValue> {
    size_t operator()(const pelidor::DBValue &value) const noexcept { return qHash(value); }
};
