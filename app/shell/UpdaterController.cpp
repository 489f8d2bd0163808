/*
 * Hands the feed address to the desktop only if the controller was made started; it does not ask
 * isEnabled() itself, so whoever constructs it decides. Without the macro the address is empty.
 */
#include "app/shell/UpdaterController.h"

#include <QDesktopServices>

namespace pelidor {

QUrl UpdaterAvailability::feedURL()
{
#ifdef PELIDOR_UPDATE_FEED_URL
    return QUrl(QStringLiteral(PELIDOR_UPDATE_FEED_URL));
#else
    return {};
#endif
}

bool UpdaterAvailability::isEnabled()
{
    const QUrl feed = feedURL();
    return feed.isValid() && !feed.isEmpty();
}

UpdaterController::UpdaterController(bool startUpdater) : m_started(startUpdater) {}

void UpdaterController::checkForUpdates() const
{
    if (m_started)
        QDesktopServices::openUrl(UpdaterAvailability::feedURL());
}

} // namespace pelidor
