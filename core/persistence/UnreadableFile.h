#pragma once

#include <QString>

#include <optional>

namespace pelidor {

// A stored file that is there but cannot be used (not a regular file, too large, unreadable,
// not the text or JSON it should hold), and where its bytes are now.
//
// Such a file is never written over: a store that starts from nothing in its place would
// destroy whatever the user (or a newer version of the program) could still read in it. So
// before the store writes anything, the file is moved aside with keepAside(), and the user is
// told where it went.
struct UnreadableFile {
    // Moves the file at `path` to the first of its copy names that nothing holds, so an older
    // copy (a file kept at an earlier start) stays as it is. Nothing is opened or read, so a
    // pipe, a device or a huge file is moved as it is. Logs the outcome once under
    // "pelidor.persistence". `reason` says why the file cannot be used and names it.
    static UnreadableFile keepAside(const QString &path, QString reason);
    // The names an unreadable file may be kept under, in the order they are tried: its own
    // name + ".unreadable" (number 1), then + ".unreadable.2", ".unreadable.3", ….
    static QString copyPath(const QString &path, int number = 1);
    // How many copy names are tried before giving up: far more than any folder holds copies of
    // one file, and a bound for a file system that calls every name taken.
    static constexpr int maxCopyNumber = 1000;

    QString path;
    QString reason;
    // Where the bytes are now; none when the file could not be moved and is still at `path`,
    // where its owner must leave it alone.
    std::optional<QString> keptAs;
    // Why it could not be moved (the system's words), when it could not.
    QString keepFailure;

    bool operator==(const UnreadableFile &) const = default;
};

} // namespace pelidor
