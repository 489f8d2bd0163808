/*
 * Parses JSON text and hands out its values by key, converting each to the type asked for or
 * throwing a DecodingError. The typed getters go through required(), directly or by way of another
 * getter, which settles absence and null before the type is checked. The optional variants ask
 * contains() first and then call the plain getter, so a value that is present but of the wrong
 * type still throws. A nested reader takes its parent's path extended by the step taken, so an
 * error deep down names the whole route from the top.
 */
#include "core/util/JsonReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

namespace pelidor {

namespace {

QString typeMismatch(const char *expected)
{
    return QStringLiteral("Expected to decode %1 but found another type of value instead.").arg(QLatin1String(expected));
}

} // namespace

JsonReader::JsonReader(QJsonObject object, QStringList path) : m_object(std::move(object)), m_path(std::move(path)) {}

JsonReader JsonReader::parseObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Checked before the shape: after a parse error the document is null, and would otherwise be
    // reported as a mere type mismatch.
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, {},
                            QStringLiteral("The given data was not valid JSON: ") + error.errorString());
    if (!doc.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, {}, typeMismatch("Dictionary"));
    return JsonReader(doc.object());
}

QJsonArray JsonReader::parseArray(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::DataCorrupted, {},
                            QStringLiteral("The given data was not valid JSON: ") + error.errorString());
    if (!doc.isArray())
        throw DecodingError(DecodingError::Kind::TypeMismatch, {}, typeMismatch("Array"));
    return doc.array();
}

bool JsonReader::contains(const QString &key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull() && !it->isUndefined();
}

QStringList JsonReader::pathTo(const QString &key) const
{
    QStringList path = m_path;
    path.append(key);
    return path;
}

// An empty key blames this object as a whole, so the path is left without a further step.
void JsonReader::fail(DecodingError::Kind kind, const QString &key, const QString &message) const
{
    throw DecodingError(kind, key.isEmpty() ? m_path : pathTo(key), message);
}

// fail() does not return, so the iterator is dereferenced only when the key was found. A missing
// key and a null value are told apart by the error's kind.
QJsonValue JsonReader::required(const QString &key) const
{
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd())
        fail(DecodingError::Kind::KeyNotFound, key, QStringLiteral("No value associated with key \"%1\".").arg(key));
    if (it->isNull())
        fail(DecodingError::Kind::ValueNotFound, key,
             QStringLiteral("Expected a value for key \"%1\" but found null instead.").arg(key));
    return *it;
}

QString JsonReader::string(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isString())
        fail(DecodingError::Kind::TypeMismatch, key, typeMismatch("String"));
    return v.toString();
}

std::optional<QString> JsonReader::optionalString(const QString &key) const
{
    // Null has been filtered out by contains(), so string() can throw here only for a wrong type.
    // The other optional getters work the same way.
    return contains(key) ? std::optional(string(key)) : std::nullopt;
}

bool JsonReader::boolean(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isBool())
        fail(DecodingError::Kind::TypeMismatch, key, typeMismatch("Bool"));
    return v.toBool();
}

std::optional<bool> JsonReader::optionalBoolean(const QString &key) const
{
    return contains(key) ? std::optional(boolean(key)) : std::nullopt;
}

qint64 JsonReader::integer(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isDouble())
        fail(DecodingError::Kind::TypeMismatch, key, typeMismatch("Int"));
    // A number written without fraction or exponent that fits 64 bits is kept exactly;
    // otherwise it was parsed as a double, which is whole and exact only up to 2^53.
    const QVariant exact = v.toVariant();
    // 9007199254740993 (2^53 + 1) takes this way and comes back unchanged; as a double it would
    // round to 9007199254740992.
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double d = v.toDouble();
    // 2.5 is refused because trunc gives 2. Past the bound, neighbouring integers share one
    // double, so the value might already differ from the one written in the file.
    if (std::trunc(d) != d || std::abs(d) > 9007199254740992.0)
        fail(DecodingError::Kind::TypeMismatch, key, typeMismatch("Int"));
    return qint64(d);
}

std::optional<qint64> JsonReader::optionalInteger(const QString &key) const
{
    return contains(key) ? std::optional(integer(key)) : std::nullopt;
}

double JsonReader::number(const QString &key) const
{
    const QJsonValue v = required(key);
    // isDouble() is true for whole numbers too, so 3 reads as 3.0. An integer beyond 2^53 may be
    // rounded here, unlike in integer().
    if (!v.isDouble())
        fail(DecodingError::Kind::TypeMismatch, key, typeMismatch("Double"));
    return v.toDouble();
}

std::optional<double> JsonReader::optionalNumber(const QString &key) const
{
    return contains(key) ? std::optional(number(key)) : std::nullopt;
}

QUuid JsonReader::uuid(const QString &key) const
{
    const QString text = string(key);
    // Text that cannot be read gives the null id, so a null result is a fault unless the text
    // spells out that very id.
    const QUuid id = QUuid::fromString(text);
    // QUuid also accepts braces; stored identifiers are the bare 36-character form.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        fail(DecodingError::Kind::DataCorrupted, key,
             QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    // A well-formed identifier in braces has 38 characters and is turned away here.
    if (text.size() != 36)
        fail(DecodingError::Kind::DataCorrupted, key,
             QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return id;
}

std::optional<QUuid> JsonReader::optionalUuid(const QString &key) const
{
    return contains(key) ? std::optional(uuid(key)) : std::nullopt;
}

Instant JsonReader::referenceDate(const QString &key) const
{
    // number() has already thrown for an absent, null or non-numeric value, so an empty result can
    // only mean a number out of range.
    const std::optional<Instant> instant = Instant::fromSecondsSinceReferenceDate(number(key));
    if (!instant)
        fail(DecodingError::Kind::DataCorrupted, key,
             QStringLiteral("The date is outside the range of representable dates."));
    return *instant;
}

JsonReader JsonReader::nested(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isObject())
        fail(DecodingError::Kind::TypeMismatch, key, typeMismatch("Dictionary"));
    return JsonReader(v.toObject(), pathTo(key));
}

std::optional<JsonReader> JsonReader::optionalNested(const QString &key) const
{
    return contains(key) ? std::optional(nested(key)) : std::nullopt;
}

QJsonArray JsonReader::array(const QString &key) const
{
    const QJsonValue v = required(key);
    if (!v.isArray())
        fail(DecodingError::Kind::TypeMismatch, key, typeMismatch("Array"));
    return v.toArray();
}

std::optional<QJsonArray> JsonReader::optionalArray(const QString &key) const
{
    return contains(key) ? std::optional(array(key)) : std::nullopt;
}

JsonReader JsonReader::element(const QJsonArray &array, qsizetype index, const QString &arrayKey) const
{
    // For index 2 of "items" in a top-level reader, the error reads "(at items.Index 2)".
    QStringList path = pathTo(arrayKey);
    path.append(QStringLiteral("Index %1").arg(index));
    // An index outside the array gives an undefined value, which then fails the object check.
    const QJsonValue v = array.at(index);
    // Thrown directly, because fail() can add only one key to this reader's path and two steps are
    // needed here.
    if (!v.isObject())
        throw DecodingError(DecodingError::Kind::TypeMismatch, path, typeMismatch("Dictionary"));
    return JsonReader(v.toObject(), path);
}

// `payload` must not be null. It is written only on success: when the count is wrong or nested()
// throws, it keeps what it held.
std::size_t JsonReader::singleCaseKey(std::span<const QString> caseKeys, std::optional<JsonReader> *payload) const
{
    std::optional<std::size_t> found;
    int count = 0;
    for (std::size_t i = 0; i < caseKeys.size(); ++i) {
        // Unlike contains() of this class, this counts a key whose value is null. Two case keys
        // fail even if one is null, and a single null case gets as far as nested(), which reports
        // the missing value.
        if (m_object.contains(caseKeys[i])) {
            found = i;
            ++count;
        }
    }
    if (count != 1)
        fail(DecodingError::Kind::TypeMismatch, QString(),
             QStringLiteral("Invalid number of keys found, expected one."));
    // The case's value must be an object even where nothing is read from it.
    payload->emplace(nested(caseKeys[*found]));
    return *found;
}

QString uuidToJson(const QUuid &uuid)
{
    // QUuid writes lower-case digits, hence the conversion. uuid() reads either case, so the
    // result can be read back.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

double instantToJson(Instant instant)
{
    return instant.secondsSinceReferenceDate();
}

} // namespace pelidor
