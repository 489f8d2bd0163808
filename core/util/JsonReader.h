#pragma once

#include "core/util/DecodingError.h"
#include "core/util/Instant.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

#include <optional>
#include <span>

namespace pelidor {

// Reads typed values out of a JSON object, throwing DecodingError with the key path on every
// fault. Absent optional keys and null read alike as none; unknown keys are ignored.
class JsonReader
{
public:
    explicit JsonReader(QJsonObject object, QStringList path = {});

    // Parses a whole document whose top level must be an object.
    static JsonReader parseObject(const QByteArray &json);
    // Parses a whole document whose top level must be an array.
    static QJsonArray parseArray(const QByteArray &json);

    const QJsonObject &object() const { return m_object; }
    const QStringList &path() const { return m_path; }
    bool contains(const QString &key) const; // present and not null

    QString string(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    bool boolean(const QString &key) const;
    std::optional<bool> optionalBoolean(const QString &key) const;
    qint64 integer(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;
    double number(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;
    QUuid uuid(const QString &key) const;
    std::optional<QUuid> optionalUuid(const QString &key) const;
    // An instant stored as seconds since 2001-01-01T00:00:00Z.
    Instant referenceDate(const QString &key) const;
    JsonReader nested(const QString &key) const;
    std::optional<JsonReader> optionalNested(const QString &key) const;
    QJsonArray array(const QString &key) const;
    std::optional<QJsonArray> optionalArray(const QString &key) const;
    // The element of an array as an object, with the index on the path.
    JsonReader element(const QJsonArray &array, qsizetype index, const QString &arrayKey) const;

    // For a value with cases stored as an object with one key per case ({"keyFile": {...}}):
    // the index of the one case key present, other keys ignored; fails when there is not
    // exactly one. `payload` receives that key's value, which must be an object.
    std::size_t singleCaseKey(std::span<const QString> caseKeys, std::optional<JsonReader> *payload) const;

    [[noreturn]] void fail(DecodingError::Kind kind, const QString &key, const QString &message) const;

private:
    QJsonValue required(const QString &key) const;
    QStringList pathTo(const QString &key) const;

    QJsonObject m_object;
    QStringList m_path;
};

// The stored forms of identifiers and dates in our JSON files.
QString uuidToJson(const QUuid &uuid); // upper case, no braces
double instantToJson(Instant instant); // seconds since 2001-01-01T00:00:00Z

} // namespace pelidor
