#pragma once

#include <QString>
#include <QUrl>

namespace pelidor {

// Whether this installation takes updates: only when it was built with an update feed
// (PELIDOR_UPDATE_FEED_URL). Read afresh on every call.
namespace UpdaterAvailability {
QUrl feedURL();
bool isEnabled();
} // namespace UpdaterAvailability

// The program's update checker: made at every launch, started only when updates are enabled.
// A check opens the feed in the desktop's browser, where the available release is described.
class UpdaterController
{
public:
    explicit UpdaterController(bool startUpdater);

    bool isStarted() const { return m_started; }
    void checkForUpdates() const;

private:
    bool m_started;
};

} // namespace pelidor
