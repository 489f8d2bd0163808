/*
 * Converts a connection profile to and from its JSON object and hashes it. The two directions must
 * agree on every key and on the raw text of the enums, since what toJson writes is what fromJson
 * later reads. Optional parts are left out when absent and read back as absent, and the SSH part
 * is handed to SSHConfig both ways.
 */
#include "core/models/ConnectionConfig.h"

#include "core/util/HashOptional.h"

namespace pelidor {

namespace {

// Reads the raw text under the key and maps it with fromRaw; a text that names no enumerator is
// reported as corrupted data instead of falling back to a default.
template <typename Enum, typename FromRaw>
Enum readEnum(const JsonReader &reader, const QString &key, const char *typeName, FromRaw fromRaw)
{
    const QString raw = reader.string(key);
    const std::optional<Enum> value = fromRaw(raw);
    if (!value)
        reader.fail(DecodingError::Kind::DataCorrupted, key,
                    QStringLiteral("Cannot initialize %1 from invalid String value %2")
                        .arg(QLatin1String(typeName), raw));
    // Relies on the failure call above not returning: with no value, this would read an empty
    // optional.
    return *value;
}

} // namespace

QJsonObject ConnectionConfig::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), uuidToJson(id)},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("host"), host},
                     {QStringLiteral("port"), port},
                     {QStringLiteral("database"), database},
                     {QStringLiteral("user"), user},
                     {QStringLiteral("tlsMode"), rawValue(tlsMode)},
                     {QStringLiteral("environmentTag"), rawValue(environmentTag)},
                     {QStringLiteral("isPinned"), isPinned}};
    // The key is omitted rather than written as null, and the same goes for "ssh" below.
    if (colorHex)
        json.insert(QStringLiteral("colorHex"), *colorHex);
    if (ssh)
        json.insert(QStringLiteral("ssh"), ssh->toJson());
    return json;
}

ConnectionConfig ConnectionConfig::fromJson(const JsonReader &reader)
{
    ConnectionConfig config;
    config.id = reader.uuid(QStringLiteral("id"));
    config.name = reader.string(QStringLiteral("name"));
    config.host = reader.string(QStringLiteral("host"));
    config.port = reader.integer(QStringLiteral("port"));
    config.database = reader.string(QStringLiteral("database"));
    config.user = reader.string(QStringLiteral("user"));
    config.tlsMode = readEnum<TLSMode>(reader, QStringLiteral("tlsMode"), "TLSMode", tlsModeFromRawValue);
    config.colorHex = reader.optionalString(QStringLiteral("colorHex"));
    config.environmentTag = readEnum<EnvironmentTag>(reader, QStringLiteral("environmentTag"), "EnvironmentTag",
                                                     environmentTagFromRawValue);
    config.isPinned = reader.boolean(QStringLiteral("isPinned"));
    // Without the key the field stays empty, which means a direct connection.
    if (const auto ssh = reader.optionalNested(QStringLiteral("ssh")))
        config.ssh = SSHConfig::fromJson(*ssh);
    return config;
}

size_t qHash(const ConnectionConfig &config, size_t seed) noexcept
{
    seed = qHashMulti(seed, config.id, config.name, config.host, config.port, config.database, config.user,
                      config.tlsMode);
    seed = qHashOptional(config.colorHex, seed);
    seed = qHashMulti(seed, config.environmentTag, config.isPinned);
    // Equality compares the same fields, so a field added to the record belongs in this chain too.
    return qHashOptional(config.ssh, seed);
}

} // namespace pelidor
