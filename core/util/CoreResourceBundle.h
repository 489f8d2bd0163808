#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelidor {

// The core module's resources (the SQL formatter script, the grammar's highlight query). They
// are compiled into the library as a Qt resource, so no installation can lack them; the look-up
// is checked once, on first use, and shared after that.
class CoreResourceBundle
{
public:
    static const CoreResourceBundle &shared();

    // The resource path of a file in the bundle, for QFile and friends.
    QString path(const QString &name) const;
    // The file's bytes, or none when the bundle has no such file.
    std::optional<QByteArray> contents(const QString &name) const;

    static constexpr char root[] = ":/pelidor_PelidorCore.bundle";

private:
    CoreResourceBundle();
};

} // namespace pelidor
