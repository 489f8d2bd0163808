/*
 * Judges a server's host key by OpenSSH known_hosts files and appends newly accepted keys to them.
 * read() passes each file through add() to parseLine(), which collects entries in file order;
 * check() and hostKeyAlgorithms() then walk those entries and select by host pattern. Lookups and
 * new lines both take their name from hostName(), whose lower-case form the pattern matching
 * depends on. record() writes to disk only, so an object read earlier does not know the new key.
 */
#include "core/ssh/KnownHosts.h"

#include "core/util/FileDescriptor.h"
#include "core/util/FileSystemError.h"
#include "core/util/RegularFile.h"
#include "core/util/RetryingOnSignal.h"
#include "core/util/SystemErrorText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelidor {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView skipBlanks(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return text.sliced(i);
}

// The text up to the first blank; `text` goes on after it.
QByteArrayView takeWord(QByteArrayView &text)
{
    // Text that begins with a blank gives an empty word, which is why parseLine() skips blanks
    // between fields.
    qsizetype i = 0;
    while (i < text.size() && !isBlank(text[i]))
        ++i;
    const QByteArrayView word = text.first(i);
    text = text.sliced(i);
    return word;
}

// ASCII letters only: the other bytes of a UTF-8 name stay as they are, whatever the locale.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// OpenSSH's glob: "*" any run of characters, "?" any one, case-insensitive.
bool matchesGlob(QByteArrayView name, QByteArrayView pattern)
{
    // Only the pattern is lowered, so `name` must already be lower case. On a mismatch the latest
    // "*" takes one more character and matching resumes behind it. With "a*bd" and "abcbd", "b"
    // fits at offset 1 but "d" fails on "c"; the star grows over "b" and "c", and "bd" fits at
    // offset 3.
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starPattern = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == name[n])) {
            ++p;
            ++n;
        } else if (starPattern >= 0) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "db*" names "db".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Whether a hashed host field ("|1|salt|hash") names `name`: as OpenSSH does, the salt is decoded
// and the field compared with the one that name would have with that salt.
bool matchesHashed(QByteArrayView field, QByteArrayView name)
{
    static constexpr QByteArrayView magic = "|1|";
    if (!field.startsWith(magic))
        return false;
    const QByteArrayView rest = field.sliced(magic.size());
    const qsizetype bar = rest.indexOf('|');
    if (bar < 0)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(rest.first(bar).toByteArray(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // 20 bytes is the length of a SHA-1 digest, the hash of the HMAC below.
    if (!salt || salt.decoded.size() != 20)
        return false;
    const QByteArray hash = QMessageAuthenticationCode::hash(name.toByteArray(), salt.decoded, QCryptographicHash::Sha1);
    // The whole field is compared as text, so a shortened hash or anything after it makes the
    // match fail.
    return field == QByteArray(magic.toByteArray() + salt.decoded.toBase64() + '|' + hash.toBase64());
}

// Whether a host field names `name` (lower case): a comma-separated pattern list, in which a
// matching negated pattern refuses the name whatever else matches, or a hashed name.
bool matchesHosts(QByteArrayView field, QByteArrayView name)
{
    if (field.startsWith('|'))
        return matchesHashed(field, name);
    bool matched = false;
    qsizetype start = 0;
    // "<=" lets an empty field or a trailing comma yield one last empty pattern, which matches
    // only an empty name. The loop ends because `start` then becomes one more than the size.
    while (start <= field.size()) {
        qsizetype end = field.indexOf(',', start);
        if (end < 0)
            end = field.size();
        QByteArrayView pattern = field.sliced(start, end - start);
        const bool negated = pattern.startsWith('!');
        if (negated)
            pattern = pattern.sliced(1);
        if (matchesGlob(name, pattern)) {
            // "*.example.com,!db.example.com" refuses "db.example.com" although the first pattern
            // matched it. A list of negated patterns alone names nothing, since only a plain
            // pattern sets `matched`.
            if (negated)
                return false;
            matched = true;
        }
        start = end + 1;
    }
    return matched;
}

const QStringList &defaultAlgorithms()
{
    // ssh's own order, without certificates and without ssh-rsa (SHA-1), which it no longer offers.
    static const QStringList algorithms{
        QStringLiteral("ssh-ed25519"),
        QStringLiteral("ecdsa-sha2-nistp256"),
        QStringLiteral("ecdsa-sha2-nistp384"),
        QStringLiteral("ecdsa-sha2-nistp521"),
        QStringLiteral("sk-ssh-ed25519@openssh.com"),
        QStringLiteral("sk-ecdsa-sha2-nistp256@openssh.com"),
        QStringLiteral("rsa-sha2-512"),
        QStringLiteral("rsa-sha2-256"),
    };
    return algorithms;
}

// An RSA key has the type "ssh-rsa" whichever SHA-2 signature algorithm is used with it, so both
// rsa-sha2 names lead to the same entries.
QByteArray keyTypeOf(const QString &algorithm)
{
    if (algorithm.startsWith(QLatin1StringView("rsa-sha2-")))
        return QByteArrayLiteral("ssh-rsa");
    return algorithm.toLatin1();
}

[[noreturn]] void failToRecord(const QString &path, const QString &reason)
{
    throw FileSystemError(QStringLiteral("Could not write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason),
                          reason);
}

} // namespace

// The message is built from the members because the parameters have been moved from; this needs
// m_path and m_reason to be declared before m_what.
KnownHosts::UnreadableFile::UnreadableFile(QString path, QString reason)
    : m_path(std::move(path))
    , m_reason(std::move(reason))
    , m_what(QStringLiteral("\"%1\" cannot be read (%2)").arg(m_path, m_reason).toUtf8())
{}

KnownHosts KnownHosts::read(const QStringList &paths)
{
    KnownHosts known;
    for (const QString &path : paths) {
        std::optional<QByteArray> content;
        try {
            content = readRegularFile(path);
        } catch (const FileSystemError &error) {
            // One unreadable file fails the whole read, so that no verdict rests on part of the
            // entries: a revocation could be in the file that was left out.
            throw UnreadableFile(path, error.reason().isEmpty() ? error.description() : error.reason());
        }
        known.add(path, content.value_or(QByteArray()));
    }
    return known;
}

void KnownHosts::add(const QString &path, const QByteArray &content)
{
    // Entries keep this index, and check() uses it to name the file of a revoked key, so m_files
    // must keep its order. A file without content takes an index too.
    const qsizetype file = m_files.size();
    m_files.append(path);
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        QByteArrayView line = QByteArrayView(content).sliced(start, end - start);
        // Read as C text, which a NUL byte ends.
        if (const qsizetype nul = line.indexOf('\0'); nul >= 0)
            line = line.first(nul);
        parseLine(line, file);
        start = end + 1;
    }
}

// A line that does not parse is skipped without an error, and the lines after it still count.
void KnownHosts::parseLine(QByteArrayView line, qsizetype file)
{
    line = skipBlanks(line);
    if (line.isEmpty() || line.startsWith('#'))
        return;
    Marker marker = Marker::None;
    if (line.startsWith('@')) {
        const QByteArrayView word = takeWord(line);
        if (line.isEmpty())
            return;
        if (word == "@revoked")
            marker = Marker::Revoked;
        else if (word == "@cert-authority")
            marker = Marker::CertificateAuthority;
        else
            return;
        line = skipBlanks(line);
        if (line.startsWith('@')) // one marker only
            return;
    }
    const QByteArrayView hosts = takeWord(line);
    line = skipBlanks(line);
    const QByteArrayView type = takeWord(line);
    line = skipBlanks(line);
    const QByteArrayView base64 = takeWord(line);
    if (hosts.isEmpty() || type.isEmpty() || base64.isEmpty())
        return;
    if (type.endsWith("-cert-v01@openssh.com")) {
        // The views point into the file's content, so the hosts are copied for the entry to
        // outlive it.
        if (auto key = SSHPublicKeyBlob::certifiedKeyFromText(type, base64))
            m_entries.push_back(Entry{marker, hosts.toByteArray(), std::move(*key), true, file});
    } else if (auto key = SSHPublicKeyBlob::fromText(type, base64)) {
        m_entries.push_back(Entry{marker, hosts.toByteArray(), std::move(*key), false, file});
    }
}

// Port 22 gives the bare name, any other port the bracketed form: "DB.example.com" becomes
// "db.example.com" or, for port 2222, "[db.example.com]:2222". The glob takes brackets literally.
QByteArray KnownHosts::hostName(const QString &host, int port)
{
    QByteArray name = host.toUtf8();
    for (char &c : name)
        c = lower(c);
    if (port == 22)
        return name;
    return '[' + name + "]:" + QByteArray::number(port);
}

// Only a revoked key ends the walk early. The other verdicts wait until every entry has been seen,
// so a revocation wins even when it stands after a plain entry for the same key.
KnownHosts::Verdict KnownHosts::check(const QString &host, int port, const SSHPublicKeyBlob &key) const
{
    const QByteArray name = hostName(host, port);
    const QByteArray plainName = hostName(host, 22);
    bool hostOnFile = false;
    bool keyOnFile = false;
    bool keyOnFileForPlainName = false;
    for (const Entry &entry : m_entries) {
        const bool forName = matchesHosts(entry.hosts, name);
        // On another port, entries for the bare name count as well: they can revoke the key or
        // make it known, but a different key there does not make it changed.
        const bool forPlainName = port != 22 && matchesHosts(entry.hosts, plainName);
        if (!forName && !forPlainName)
            continue;
        switch (entry.marker) {
        case Marker::Revoked:
            if (entry.key == key)
                return Verdict{Verdict::Kind::Revoked, m_files[entry.file]};
            break;
        case Marker::CertificateAuthority:
            // An authority's key signs certificates, so it is not compared with a plain host key
            // and does not put the host on file.
            break;
        case Marker::None:
            // A certificate is never the plain key a server presents: it only names the host.
            if (entry.certificate) {
                hostOnFile = hostOnFile || forName;
            } else if (forName) {
                hostOnFile = true;
                keyOnFile = keyOnFile || entry.key == key;
            } else {
                keyOnFileForPlainName = keyOnFileForPlainName || entry.key == key;
            }
            break;
        }
    }
    // The order matters. One matching key is enough among several for the name; without one, an
    // entry for the exact name and port outweighs a match under the bare name.
    if (keyOnFile)
        return Verdict{Verdict::Kind::Known, {}};
    if (hostOnFile)
        return Verdict{Verdict::Kind::Changed, {}};
    if (keyOnFileForPlainName)
        return Verdict{Verdict::Kind::Known, {}};
    return Verdict{Verdict::Kind::Unknown, {}};
}

// Algorithms whose key type is on file for this name come first, so that a server with several
// keys presents one that check() can compare. With only an ecdsa-sha2-nistp256 key on file, that
// algorithm moves ahead of ssh-ed25519; with nothing on file the default order stays.
QStringList KnownHosts::hostKeyAlgorithms(const QString &host, int port) const
{
    const QByteArray name = hostName(host, port);
    QList<QByteArray> types;
    for (const Entry &entry : m_entries) {
        // Marked entries and certificates cannot make a plain key known, so they do not steer the
        // order.
        if (entry.marker == Marker::None && !entry.certificate && matchesHosts(entry.hosts, name))
            types.append(entry.key.type());
    }
    QStringList preferred;
    QStringList others;
    for (const QString &algorithm : defaultAlgorithms())
        (types.contains(keyTypeOf(algorithm)) ? preferred : others).append(algorithm);
    return preferred + others;
}

void KnownHosts::record(const QString &path, const QString &host, int port, const SSHPublicKeyBlob &key)
{
    const QByteArray native = QFile::encodeName(path);
    // Looked at before it is opened: opening a pipe may wait, and opening a device may act on it.
    struct stat status = {};
    // A failing stat is passed over: a missing file is created by the open below, which reports
    // its own errors.
    if (::stat(native.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        failToRecord(path, S_ISDIR(status.st_mode) ? QStringLiteral("it is a folder")
                                                   : QStringLiteral("it is not a regular file"));
    const FileDescriptor file(retryingOnSignal([&] {
        // O_NONBLOCK keeps the open from waiting should a pipe have taken the path since the
        // check, and O_NOCTTY keeps a terminal from becoming the controlling one. The mode applies
        // only to a file created here.
        return ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    }));
    if (!file.isOpen())
        failToRecord(path, systemErrorText(errno));
    // Asked again of the open file, because the path may have come to name something else. This
    // also supplies the size used below.
    if (::fstat(file.get(), &status) != 0)
        failToRecord(path, systemErrorText(errno));
    if (!S_ISREG(status.st_mode))
        failToRecord(path, QStringLiteral("it is not a regular file"));
    QByteArray line = hostName(host, port) + ' ' + key.text() + '\n';
    // A last line without its line end would run into the new one.
    char last = '\n';
    // The missing line end goes into the same buffer, so one appending write carries both.
    if (status.st_size > 0 && ::pread(file.get(), &last, 1, status.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    const ssize_t written = retryingOnSignal([&] { return ::write(file.get(), line.constData(), size_t(line.size())); });
    if (written < 0)
        failToRecord(path, systemErrorText(errno));
    // A short write sets no errno, so it needs a reason of its own.
    if (written != line.size())
        failToRecord(path, QStringLiteral("the disk took only part of the line"));
}

} // namespace pelidor
