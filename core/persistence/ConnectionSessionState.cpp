/*
 * Converts the open tabs of a connection and its active tab to and from JSON, and cuts the tab
 * list to its limit. Reading does not apply that limit; clampedToTabLimit() is a separate step.
 */
#include "core/persistence/ConnectionSessionState.h"

#include <QJsonArray>

#include <algorithm>

namespace pelidor {

namespace {

const QString kTabs = QStringLiteral("tabs");
const QString kActiveTabID = QStringLiteral("activeTabID");

} // namespace

ConnectionSessionState ConnectionSessionState::clampedToTabLimit() const
{
    // Within the limit nothing is checked, not even whether activeTabID names one of the tabs.
    if (tabs.size() <= maxTabsPerConnection)
        return *this;
    ConnectionSessionState clamped{tabs.first(maxTabsPerConnection), activeTabID};
    if (clamped.activeTabID) {
        const bool kept = std::any_of(clamped.tabs.cbegin(), clamped.tabs.cend(),
                                      [&](const SessionTabState &tab) { return tab.id == *clamped.activeTabID; });
        // When the active tab was among those cut off, the first tab takes over, so the id still
        // names a kept tab.
        if (!kept)
            clamped.activeTabID = clamped.tabs.first().id;
    }
    return clamped;
}

QJsonObject ConnectionSessionState::toJson() const
{
    QJsonArray tabList;
    for (const SessionTabState &tab : tabs)
        tabList.append(tab.toJson());
    QJsonObject object{{kTabs, tabList}};
    // Without an active tab the key is left out; fromJson reads it as optional, unlike the tab
    // list.
    if (activeTabID)
        object.insert(kActiveTabID, uuidToJson(*activeTabID));
    return object;
}

ConnectionSessionState ConnectionSessionState::fromJson(const JsonReader &reader)
{
    ConnectionSessionState state;
    const QJsonArray tabList = reader.array(kTabs);
    // Appending by index keeps the stored tab order, which decides what a later cut keeps.
    for (qsizetype i = 0; i < tabList.size(); ++i)
        state.tabs.append(SessionTabState::fromJson(reader.element(tabList, i, kTabs)));
    state.activeTabID = reader.optionalUuid(kActiveTabID);
    return state;
}

} // namespace pelidor
