/*
 * Checks how KnownHosts judges a server key against known_hosts contents, which host-key
 * algorithms it puts first, and how it reads and extends files on disk. Most keys are assembled
 * from wire fields with a repeated fill byte, so they are cheap and differ by one character: 's'
 * is mostly the server's key and 'w' a wrong one. Hashed names and certificates come from
 * ssh-keygen itself, so the expectations rest on real OpenSSH output. The verdicts are driven by
 * one table of cases, run in a loop with a fresh KnownHosts for each.
 */
#include "SSHTestTools.h"

#include "core/ssh/KnownHosts.h"
#include "core/util/FileSystemError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pelidor;

namespace {

using Kind = KnownHosts::Verdict::Kind;

// Throws when the blob does not parse, so a mistake in a helper below shows up as a test failure
// and not as a read of an empty optional.
SSHPublicKeyBlob key(const QByteArray &blob)
{
    const auto parsed = SSHPublicKeyBlob::fromBlob(blob);
    if (!parsed)
        throw std::logic_error("not a key blob");
    return *parsed;
}

// The 32 fill bytes have the length of an Ed25519 public key but need not be a real point; these
// keys are compared, never used to verify.
SSHPublicKeyBlob ed25519(char fill)
{
    return key(sshtest::sshString("ssh-ed25519") + sshtest::sshString(QByteArray(32, fill)));
}

// The point is 65 bytes: 0x04 for the uncompressed form, then 32 bytes each for x and y.
SSHPublicKeyBlob ecdsa(char fill)
{
    return key(sshtest::sshString("ecdsa-sha2-nistp256") + sshtest::sshString("nistp256")
               + sshtest::sshString('\x04' + QByteArray(64, fill)));
}

// Like ecdsa(), with the application string that security-key blobs carry at the end.
SSHPublicKeyBlob securityKeyEcdsa(char fill)
{
    return key(sshtest::sshString("sk-ecdsa-sha2-nistp256@openssh.com") + sshtest::sshString("nistp256")
               + sshtest::sshString('\x04' + QByteArray(64, fill)) + sshtest::sshString("ssh:"));
}

// The zero byte ahead of the 256 modulus bytes keeps the number positive in SSH's signed integer
// format, whatever the fill.
SSHPublicKeyBlob rsa(char fill)
{
    return key(sshtest::sshString("ssh-rsa") + sshtest::sshString("\x01\x00\x01")
               + sshtest::sshString('\0' + QByteArray(256, fill)));
}

// A host certificate of `subject` ("TYPE BASE64"), signed by ssh-keygen with a new authority.
QByteArray certificateOf(const SSHPublicKeyBlob &subject)
{
    // Holds the authority's key and the certificate until the return; the result is a copy, so it
    // outlives the directory.
    QTemporaryDir dir;
    sshtest::runTool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", dir.filePath("ca")});
    sshtest::writeText(dir.filePath("host.pub"), subject.text() + '\n');
    // With -h this makes a host certificate. ssh-keygen derives the output name from the input,
    // host.pub giving host-cert.pub, which is read next.
    sshtest::runTool("ssh-keygen", {"-q", "-s", dir.filePath("ca"), "-I", "host", "-h", dir.filePath("host.pub")});
    const QList<QByteArray> fields = sshtest::readText(dir.filePath("host-cert.pub")).toUtf8().split(' ');
    // Drops the trailing comment field, leaving "TYPE BASE64" like text() of a plain key.
    return fields.value(0) + ' ' + fields.value(1);
}

// The hashed forms of names, made by ssh-keygen itself.
QList<QByteArray> hashedNames(const QList<QByteArray> &names)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("hashed");
    QByteArray text;
    // The key is filler to make each line valid. One name per line gives one hash per name.
    for (const QByteArray &name : names)
        text += name + ' ' + ed25519('x').text() + '\n';
    sshtest::writeText(path, text);
    // -H rewrites the file in place, so the same path is read back.
    sshtest::runTool("ssh-keygen", {"-q", "-H", "-f", path});
    QList<QByteArray> hashed;
    // The order of lines is kept, so hashed[i] belongs to names[i]. The final line end yields an
    // empty piece, which is skipped.
    for (const QByteArray &line : sshtest::readText(path).toUtf8().split('\n')) {
        if (!line.isEmpty())
            hashed.append(line.split(' ').first());
    }
    return hashed;
}

// One row of the verdict table. The members with defaults come last, so a row that uses the usual
// host, port and server key stops after the expected verdict.
struct Case {
    std::string what;
    QByteArray userFile;
    QByteArray applicationFile;
    Kind expected;
    QString host = "127.0.0.1";
    int port = 2222;
    // The server's key, when not `server`.
    std::optional<SSHPublicKeyBlob> presented = {};
};

} // namespace

TEST(KnownHostsTest, VerdictsFollowOpenSSHsReadingOfEachLine)
{
    const SSHPublicKeyBlob server = ed25519('s');
    const QByteArray right = server.text();
    const QByteArray wrong = ed25519('w').text();
    const QByteArray wrongOtherType = ecdsa('w').text();
    const QByteArray name = "[127.0.0.1]:2222";
    // Index 0 is the exact name, 1 the host without a port and 2 the same host on another port.
    // The size check guards the indexing in the table.
    const QList<QByteArray> hashed = hashedNames({name, "127.0.0.1", "[127.0.0.1]:2223"});
    ASSERT_EQ(hashed.size(), 3);

    // The same modulus as rsa('s') with three leading zero bytes where rsa() puts one, so 259
    // bytes against 257. The exponent gets a leading zero as well.
    const QByteArray longerRsa = (sshtest::sshString("ssh-rsa") + sshtest::sshString(QByteArray("\0\x01", 2))
                                  + sshtest::sshString(QByteArray(3, '\0') + QByteArray(256, 's')))
                                     .toBase64();
    const QByteArray serverCertificate = certificateOf(server);
    const QByteArray rsaCertificate = certificateOf(rsa('w'));

    // Repeatable noise: 7919 is odd, so the values run through all 256 bytes before repeating,
    // starting 13, 252, 235. The data therefore contains line ends and NULs and is read as several
    // bad lines.
    QByteArray binary;
    for (int i = 0; i < 4000; ++i)
        binary.append(char((i * 7919 + 13) % 256));
    const QByteArray rightBase64 = right.split(' ')[1];
    // Lines OpenSSH cannot read, each naming the host with the wrong key where it names a key.
    const QList<std::pair<std::string, QByteArray>> unreadable{
        {"overlong", QByteArray(9000, 'x')},
        {"NUL inside the key", name + ' ' + wrong.left(40) + '\0' + wrong.mid(40)},
        {"binary", binary},
        {"truncated base64", name + ' ' + wrong.left(wrong.size() - 6)},
        {"invalid base64", name + " ssh-ed25519 AAAA$$$$" + wrong.mid(20)},
        {"unknown key type", name + " ssh-foo " + wrong.split(' ')[1]},
        {"type and blob differ", name + " ecdsa-sha2-nistp256 " + wrong.split(' ')[1]},
        {"unknown marker", "@trusted " + name + ' ' + wrong},
        {"two markers", "@revoked @revoked " + name + ' ' + right},
        {"no key", name},
        {"comment", "# " + name + ' ' + wrong},
        {"broken hash", "|1|AAAA|" + rightBase64 + ' ' + wrong},
        {"truncated certificate", name + ' ' + serverCertificate.chopped(8)},
    };

    // The rows together fix an order of precedence. A matching @revoked line wins over everything;
    // then a right key under the exact name gives Known, then a wrong key there gives Changed, and
    // last a right key under the host alone gives Known. On port 22 the plain host is the exact
    // name and the bracketed form does not match. Lines for certificate authorities give no
    // verdict.
    std::vector<Case> cases{
        {"empty", "", "", Kind::Unknown},
        {"right", name + ' ' + right, "", Kind::Known},
        {"wrong", name + ' ' + wrong, "", Kind::Changed},
        {"wrong, of another type only", name + ' ' + wrongOtherType, "", Kind::Changed},
        {"wrong and right", name + ' ' + wrong + '\n' + name + ' ' + right, "", Kind::Known},
        // ssh compares keys by their numbers: leading zero bytes of an integer change no key.
        {"RSA key in a longer encoding", name + " ssh-rsa " + longerRsa, "", Kind::Known, "127.0.0.1", 2222, rsa('s')},
        {"RSA key revoked in a longer encoding", "@revoked * ssh-rsa " + longerRsa + '\n' + name + ' ' + rsa('s').text(),
         "", Kind::Revoked, "127.0.0.1", 2222, rsa('s')},
        // Key types named by a signature algorithm, as OpenSSH reads them.
        {"RSA key named rsa-sha2-256", name + " rsa-sha2-256 " + rsa('w').text().split(' ')[1], "", Kind::Changed},
        {"RSA key named rsa-sha2-512", name + " rsa-sha2-512 " + rsa('w').text().split(' ')[1], "", Kind::Changed},
        {"security-key ECDSA key named webauthn-sk-ecdsa-sha2-nistp256@openssh.com",
         name + " webauthn-sk-ecdsa-sha2-nistp256@openssh.com " + securityKeyEcdsa('w').text().split(' ')[1], "",
         Kind::Changed},
        {"security-key ECDSA key", name + ' ' + securityKeyEcdsa('w').text(), "", Kind::Changed},
        {"CRLF and tabs", name + '\t' + right + " comment\r\n", "", Kind::Known},
        {"in the application's file", "", name + ' ' + wrong, Kind::Changed},
        {"right in one file, wrong in the other", name + ' ' + right, name + ' ' + wrong, Kind::Known},
        {"comma list", "db.example," + name + ' ' + wrong, "", Kind::Changed},
        {"wildcard *", "* " + wrong, "", Kind::Changed},
        {"wildcard ?", "[127.0.0.?]:222? " + wrong, "", Kind::Changed},
        {"upper-case pattern", "[LOCALHOST]:2222 " + wrong, "", Kind::Changed, "localhost"},
        {"upper-case host", "[localhost]:2222 " + wrong, "", Kind::Changed, "LocalHost"},
        {"IPv6 literal", "[::1]:2222 " + wrong, "", Kind::Changed, "::1"},
        {"IPv6 literal on port 22", "::1 " + wrong, "", Kind::Changed, "::1", 22},
        {"IPv6 literal in upper case", "[::FFFF:7F00:1]:2222 " + wrong, "", Kind::Changed, "::ffff:7f00:1"},
        {"negated pattern vetoes the line", "*,!" + name + ' ' + wrong, "", Kind::Unknown},
        {"negated pattern vetoes a right key", "!" + name + ',' + name + ' ' + right, "", Kind::Unknown},
        {"negation of another host", "*,!10.0.0.1 " + wrong, "", Kind::Changed},
        {"other port", "[127.0.0.1]:2223 " + wrong, "", Kind::Unknown},
        {"hashed, wrong", hashed[0] + ' ' + wrong, "", Kind::Changed},
        {"hashed, right", hashed[0] + ' ' + right, "", Kind::Known},
        {"hashed, other port", hashed[2] + ' ' + wrong, "", Kind::Unknown},
        // As ssh: the host alone vouches for its right key on any port, refuses none.
        {"plain host, right", "127.0.0.1 " + right, "", Kind::Known},
        {"plain host, wrong", "127.0.0.1 " + wrong, "", Kind::Unknown},
        {"hashed plain host, right", hashed[1] + ' ' + right, "", Kind::Known},
        {"plain host, right, bracketed wrong", "127.0.0.1 " + right + '\n' + name + ' ' + wrong, "", Kind::Changed},
        {"port 22, plain host", "127.0.0.1 " + wrong, "", Kind::Changed, "127.0.0.1", 22},
        {"port 22, bracketed", "[127.0.0.1]:22 " + wrong, "", Kind::Unknown, "127.0.0.1", 22},
        {"revoked", "@revoked " + name + ' ' + right, "", Kind::Revoked},
        {"revoked beside the right key", name + ' ' + right, "@revoked * " + right, Kind::Revoked},
        {"revoked under the host alone", "@revoked 127.0.0.1 " + right, "", Kind::Revoked},
        {"revoked hashed", "@revoked\t" + hashed[0] + ' ' + right, "", Kind::Revoked},
        {"another key revoked", "@revoked " + name + ' ' + wrong + '\n' + name + ' ' + right, "", Kind::Known},
        {"only another key revoked", "@revoked " + name + ' ' + wrong, "", Kind::Unknown},
        {"certificate of the server's key", name + ' ' + serverCertificate, "", Kind::Changed},
        {"certificate of the server's key beside it", name + ' ' + serverCertificate + '\n' + name + ' ' + right, "",
         Kind::Known},
        {"RSA certificate named rsa-sha2-512-cert-v01@openssh.com",
         name + " rsa-sha2-512-cert-v01@openssh.com " + rsaCertificate.split(' ')[1], "", Kind::Changed},
        {"certificate under the host alone", "127.0.0.1 " + serverCertificate, "", Kind::Unknown},
        {"revoked certificate of the server's key", name + ' ' + right, "@revoked * " + serverCertificate,
         Kind::Revoked},
        {"revoked certificate of another key", "@revoked " + name + ' ' + certificateOf(ed25519('w')), "",
         Kind::Unknown},
        {"certificate authority, the server's key", "@cert-authority " + name + ' ' + right, "", Kind::Unknown},
        {"certificate authority, another key", "@cert-authority " + name + ' ' + wrong, "", Kind::Unknown},
        {"certificate authority beside the right key",
         "@cert-authority " + name + ' ' + wrong + '\n' + name + ' ' + right, "", Kind::Known},
    };
    // Each unreadable line becomes five cases: alone, then before and after a wrong key and a
    // right key. It must add no verdict of its own and must not hide the readable line next to it,
    // on either side.
    for (const auto &[what, line] : unreadable) {
        cases.push_back({what + " alone", line, "", Kind::Unknown});
        for (const auto &[entry, verdict] : {std::pair{wrong, Kind::Changed}, std::pair{right, Kind::Known}}) {
            const std::string suffix = verdict == Kind::Known ? ", right key" : ", wrong key";
            cases.push_back({what + " before" + suffix, line + '\n' + name + ' ' + entry, "", verdict});
            cases.push_back({what + " after" + suffix, name + ' ' + entry + '\n' + line, "", verdict});
        }
    }

    for (const Case &c : cases) {
        // The contents are passed in directly, so these paths need not exist; they serve to tell
        // the two files apart in the verdict.
        KnownHosts known;
        known.add("/home/u/.ssh/known_hosts", c.userFile);
        known.add("/data/known_hosts", c.applicationFile);
        const KnownHosts::Verdict verdict = known.check(c.host, c.port, c.presented.value_or(server));
        // Compared as integers so that a failure prints readable values.
        EXPECT_EQ(int(verdict.kind), int(c.expected)) << c.what;
        if (verdict.kind == Kind::Revoked) {
            // Looking for the marker in the user's file is enough, as no row has @revoked in both
            // files.
            const bool inUserFile = c.userFile.contains("@revoked");
            EXPECT_EQ(verdict.file, inUserFile ? "/home/u/.ssh/known_hosts" : "/data/known_hosts") << c.what;
        }
    }
}

TEST(KnownHostsTest, TheKeyTypesOnFileForTheHostComeFirst)
{
    KnownHosts known;
    // Just the RSA line should count for port 2222. The ECDSA keys are there as decoys: one
    // revoked, one under the host without its port, one for a certificate authority.
    known.add("f", "[h]:2222 " + rsa('r').text() + "\n@revoked [h]:2222 " + ecdsa('e').text() + "\nh "
                       + ecdsa('e').text() + "\n@cert-authority * " + ecdsa('c').text() + '\n');
    const QStringList defaults = KnownHosts().hostKeyAlgorithms("h", 2222);
    // The defaults must not start with RSA, or the reordering below would prove nothing.
    EXPECT_EQ(defaults.first(), "ssh-ed25519");
    // One ssh-rsa key on file stands for two signature algorithms. The remaining defaults follow
    // in their own order, without repeats.
    QStringList expected{"rsa-sha2-512", "rsa-sha2-256"};
    for (const QString &algorithm : defaults) {
        if (!expected.contains(algorithm))
            expected.append(algorithm);
    }
    EXPECT_EQ(known.hostKeyAlgorithms("h", 2222), expected);
    // On port 2223 the bracketed line no longer matches, and what still matches is the plain host
    // and the authority, so the order stays at the defaults.
    EXPECT_EQ(known.hostKeyAlgorithms("H", 2223), defaults);
}

TEST(KnownHostsTest, FilesAreReadAndWrittenOnlyWhenRegular)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("known_hosts");
    // Absent: nothing on file, and the first record creates it, private.
    EXPECT_EQ(int(KnownHosts::read({file}).check("h", 22, ed25519('s')).kind), int(Kind::Unknown));
    // The upper-case host is written in lower case, as the comparison of the whole file below
    // shows.
    KnownHosts::record(file, "H", 2222, ed25519('s'));
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    // The mask drops the file-type bits and keeps the permissions, including setuid, setgid and
    // sticky.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Leaves the last line unterminated, so the next record has to add a line end first or its
    // entry would become part of the comment.
    sshtest::writeText(file, sshtest::readText(file).toUtf8() + "# no line end");
    KnownHosts::record(file, "h", 22, ed25519('t'));
    EXPECT_EQ(sshtest::readText(file).toUtf8(),
              "[h]:2222 " + ed25519('s').text() + "\n# no line end\nh " + ed25519('t').text() + '\n');
    EXPECT_EQ(int(KnownHosts::read({file}).check("h", 2222, ed25519('s')).kind), int(Kind::Known));

    // Opening a FIFO that has no writer normally blocks, so a reader that did not check the file
    // type could hang here instead of failing.
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString loop = dir.filePath("loop");
    // A link to itself can never be resolved; the system reports ELOOP, whose text is the expected
    // reason.
    ASSERT_TRUE(QFile::link(loop, loop));
    for (const auto &[path, reason] : {std::pair{fifo, QString("it is not a regular file")},
                                       {dir.path(), QString("it is a folder")},
                                       {loop, QString("Too many levels of symbolic links")}}) {
        try {
            // The readable file comes first, so the error has to name the second path and not just
            // the first one given.
            KnownHosts::read({file, path});
            ADD_FAILURE() << path.toStdString() << " was read";
        } catch (const KnownHosts::UnreadableFile &error) {
            EXPECT_EQ(error.path(), path);
            EXPECT_EQ(error.reason(), reason);
        }
        // Recording must refuse the same three paths, with a different exception type from
        // reading.
        EXPECT_THROW(KnownHosts::record(path, "h", 22, ed25519('s')), FileSystemError) << path.toStdString();
    }
}
