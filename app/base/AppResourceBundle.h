#pragma once

#include <QIcon>
#include <QString>

#include <optional>

namespace pelidor {

// The application's resource folder "pelidor_Pelidor.bundle" on disk, for files that are not
// compiled in. Looked for in the installed resource directory beside the program
// (<bin>/../share/pelidor) first, then directly beside the program (a build tree).
namespace AppResourceBundle {

inline constexpr QLatin1StringView folderName{"pelidor_Pelidor.bundle"};

// The first candidate folder that exists for a program in `applicationDirectory`.
std::optional<QString> locate(const QString &applicationDirectory);
// locate() for the running program, looked up once and kept for the life of the process.
const std::optional<QString> &bundle();
// The file "<name>.<extension>" in bundle(); none without a bundle or such a file.
std::optional<QString> url(const QString &name, const QString &extension);

} // namespace AppResourceBundle

// The database engine's icon, drawn in the palette's text colour (a mask): the compiled-in
// resource first, else the resource folder's copy; none when neither loads (views then show
// their own fallback symbol). Looked up once.
const std::optional<QIcon> &postgresElephant();
// The same look-up over given places, for tests.
std::optional<QIcon> loadPostgresElephant(const QString &mainResource, const std::optional<QString> &bundleFile);

} // namespace pelidor
