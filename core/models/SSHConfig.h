#pragma once

#include "core/models/SSHAuthMode.h"
#include "core/util/JsonReader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

namespace pelidor {

// The SSH tunnel of a saved connection. Like the record it belongs to, it validates nothing.
struct SSHConfig {
    QString host{};
    // Kept exactly as stored, even outside 0–65535; whoever uses it checks the range.
    qint64 port = 0;
    QString user{};
    SSHAuthMode auth{};

    QJsonObject toJson() const;
    static SSHConfig fromJson(const JsonReader &reader);

    friend bool operator==(const SSHConfig &, const SSHConfig &) = default;
};

size_t qHash(const SSHConfig &ssh, size_t seed = 0) noexcept;

} // namespace pelidor
