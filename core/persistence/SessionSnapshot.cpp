#include "core/persistence/SessionSnapshot.h"

#include "core/util/JsonWriter.h"

namespace pelidor {

namespace {

const QString kConnections = QStringLiteral("connections");

} // namespace

QJsonObject SessionSnapshot::toJson() const
{
    QJsonObject members;
    for (auto it = connections.cbegin(); it != connections.cend(); ++it)
        members.insert(it.key(), it.value().toJson());
    return QJsonObject{{kConnections, members}};
}

SessionSnapshot SessionSnapshot::fromJson(const JsonReader &reader)
{
    SessionSnapshot snapshot;
    const JsonReader members = reader.nested(kConnections);
    const QJsonObject &object = members.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        snapshot.connections.insert(it.key(), ConnectionSessionState::fromJson(members.nested(it.key())));
    return snapshot;
}

QByteArray SessionSnapshot::toJsonData() const
{
    return writeJson(toJson(), JsonStyle::Compact);
}

SessionSnapshot SessionSnapshot::fromJsonData(const QByteArray &data)
{
    return fromJson(JsonReader::parseObject(data));
}

} // namespace pelidor
