#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace pelidor {

// Writes a whole file atomically: a temporary file beside it, flushed, then renamed over the
// target, so a reader sees the old content or the new one, never a part. New files get the
// given permissions (owner read/write by default: our files hold history and queries).
// Returns nothing on success, or the reason for the failure.
std::optional<QString> writeFileAtomically(
    const QString &path, const QByteArray &content,
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

} // namespace pelidor
