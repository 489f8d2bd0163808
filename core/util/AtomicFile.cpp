#include "core/util/AtomicFile.h"

#include <QSaveFile>

namespace pelidor {

std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &content,
                                           QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.setPermissions(permissions);
    if (file.write(content) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace pelidor
