#pragma once

#include "core/models/EnvironmentTag.h"
#include "core/models/SSHConfig.h"
#include "core/models/TLSMode.h"
#include "core/util/JsonReader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelidor {

// One saved connection profile, an element of "connections" in "connections.json". It holds no
// secrets: those live in the keyring under `id`. The record validates nothing; ranges and
// required fields are the connection form's concern.
struct ConnectionConfig {
    QUuid id{}; // identity in lists and look-ups; the key of the keyring entries
    QString name{};
    QString host{};
    // Kept exactly as stored, even outside 0–65535; whoever uses it checks the range.
    qint64 port = 0;
    QString database{};
    QString user{};
    TLSMode tlsMode = TLSMode::Disable;
    // Colour text as the form set it ("#E5484D"); absent means no colour.
    std::optional<QString> colorHex{};
    EnvironmentTag environmentTag = EnvironmentTag::Local;
    bool isPinned = false;
    std::optional<SSHConfig> ssh{}; // absent: a direct connection

    // How lists, titles and questions name the connection: its name, or its host when unnamed.
    QString nameOrHost() const { return name.isEmpty() ? host : name; }

    QJsonObject toJson() const;
    static ConnectionConfig fromJson(const JsonReader &reader);

    friend bool operator==(const ConnectionConfig &, const ConnectionConfig &) = default;
};

size_t qHash(const ConnectionConfig &config, size_t seed = 0) noexcept;

} // namespace pelidor
