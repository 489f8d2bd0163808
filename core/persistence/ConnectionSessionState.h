#pragma once

#include "core/persistence/SessionTabState.h"
#include "core/util/JsonReader.h"

#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>

namespace pelidor {

// The open tabs of one saved connection and which of them is active.
struct ConnectionSessionState {
    // The most tabs of one connection taken from a session file.
    static constexpr qint64 maxTabsPerConnection = 100;

    QList<SessionTabState> tabs{};      // in display order, left to right
    std::optional<QUuid> activeTabID{}; // none: no active tab

    // A copy with at most maxTabsPerConnection tabs. When tabs are dropped and the active one
    // is among them, the first tab becomes active; no active tab stays none. A state within
    // the limit is returned as it is, whatever its active id.
    ConnectionSessionState clampedToTabLimit() const;

    // "tabs" is required; "activeTabID" is left out when none, and absent or null reads as none.
    QJsonObject toJson() const;
    static ConnectionSessionState fromJson(const JsonReader &reader);

    friend bool operator==(const ConnectionSessionState &, const ConnectionSessionState &) = default;
};

} // namespace pelidor
