#pragma once

#include "core/ssh/SSHPublicKeyBlob.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

namespace pelidor {

// Host keys on file, read from OpenSSH known_hosts files as OpenSSH's ssh reads them. Each line
// stands alone: one that cannot be read (a key of an unknown type, broken base64, a bad marker)
// is passed over and never hides the lines after it; a NUL byte ends its line. Host fields are
// comma-separated patterns ("*" and "?" wildcards, "!" negation that vetoes the whole line,
// case-insensitive) or one hashed name ("|1|salt|hash", HMAC-SHA1); a host on another port than
// 22 is named "[host]:port". "@revoked" lines revoke their key; "@cert-authority" lines name
// certificate authorities, never a host key. A certificate on a line names the host with a key
// no plain host key equals, and on a "@revoked" line revokes the key it certifies.
class KnownHosts
{
public:
    // A file that is there but cannot be read whole: not a regular file, unreadable, too large.
    class UnreadableFile : public std::exception
    {
    public:
        UnreadableFile(QString path, QString reason);
        const QString &path() const { return m_path; }
        // The system's words or the check that refused ("it is not a regular file").
        const QString &reason() const { return m_reason; }
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        QString m_path;
        QString m_reason;
        QByteArray m_what;
    };

    struct Verdict {
        enum class Kind {
            Known,
            // The host has entries on file, none of them with this key.
            Changed,
            // A "@revoked" line for the host names this key.
            Revoked,
            // No entry names the host: first contact.
            Unknown,
        };
        Kind kind = Kind::Unknown;
        // The file of the "@revoked" line.
        QString file;

        friend bool operator==(const Verdict &, const Verdict &) = default;
    };

    // The files, in order. An absent one (a dangling link included) holds nothing; any other
    // that cannot be read throws UnreadableFile. Nothing blocks: a pipe is refused unopened.
    static KnownHosts read(const QStringList &paths);
    // Adds the lines of a file already read.
    void add(const QString &path, const QByteArray &content);

    // The verdict on the key a server at host:port presents. As ssh does, a host on another
    // port than 22 is also known by an entry for the host alone that names this very key (and
    // only then); a key revoked under either name is revoked.
    Verdict check(const QString &host, int port, const SSHPublicKeyBlob &key) const;

    // ssh's host-key algorithms, those of the key types on file for host:port first.
    QStringList hostKeyAlgorithms(const QString &host, int port) const;

    // The name host:port is filed under: "[host]:port", or the host alone for port 22, in lower case.
    static QByteArray hostName(const QString &host, int port);

    // Appends "NAME TYPE BASE64" to the file at `path` (a link to one followed), created 0600
    // when absent; anything but a regular file is refused unopened. Throws FileSystemError.
    static void record(const QString &path, const QString &host, int port, const SSHPublicKeyBlob &key);

private:
    enum class Marker { None, Revoked, CertificateAuthority };
    struct Entry {
        Marker marker;
        QByteArray hosts;
        // The key, or the key a certificate certifies.
        SSHPublicKeyBlob key;
        bool certificate;
        qsizetype file;
    };

    void parseLine(QByteArrayView line, qsizetype file);

    QStringList m_files;
    std::vector<Entry> m_entries;
};

} // namespace pelidor
