#include "core/util/CoreResourceBundle.h"

#include <QFile>
#include <QFileInfo>

namespace pelidor {

CoreResourceBundle::CoreResourceBundle()
{
    // Only a broken build can get here without the bundle; nothing in the core works without
    // its resources, so stop at once with the place that was looked at.
    if (!QFileInfo(QString::fromLatin1(root)).isDir())
        qFatal("could not load resource bundle: from %s", root);
}

const CoreResourceBundle &CoreResourceBundle::shared()
{
    static const CoreResourceBundle bundle;
    return bundle;
}

QString CoreResourceBundle::path(const QString &name) const
{
    return QString::fromLatin1(root) + QLatin1Char('/') + name;
}

std::optional<QByteArray> CoreResourceBundle::contents(const QString &name) const
{
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace pelidor
