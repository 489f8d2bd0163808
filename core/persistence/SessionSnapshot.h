#pragma once

#include "core/persistence/ConnectionSessionState.h"
#include "core/util/JsonReader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace pelidor {

// The whole session file: the open tabs of every saved connection that has any, so the next
// launch reopens them.
struct SessionSnapshot {
    // Keyed by the connection's id as upper-case UUID text. The reader keeps every member name
    // as it stands; one that names no saved connection is simply not restored.
    QMap<QString, ConnectionSessionState> connections{};

    // {"connections":{…}}; "connections" is required.
    QJsonObject toJson() const;
    static SessionSnapshot fromJson(const JsonReader &reader);

    // The file's bytes: compact JSON, "/" escaped.
    QByteArray toJsonData() const;
    // All or nothing: any fault anywhere in the document throws DecodingError. No tab limit
    // is applied here.
    static SessionSnapshot fromJsonData(const QByteArray &data);

    friend bool operator==(const SessionSnapshot &, const SessionSnapshot &) = default;
};

} // namespace pelidor
