// A private-key file is outside input. Feeds arbitrary text to the key loader, with and without
// a passphrase, and signs with whatever it accepts. The first byte picks the passphrase; the
// rest is the file. Seeds of every key kind: fuzz/ssh-seeds.sh DIR, then
// DIR/SSHPrivateKeyFileFuzz as the corpus. libssh loses a few bytes on some of its own error
// paths, so run with LSAN_OPTIONS=suppressions=fuzz/lsan.supp.
#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/MinimalDERReader.h"
#include "core/ssh/SSHKeyFileError.h"
#include "core/ssh/SSHPrivateKeyLoader.h"
#include "core/ssh/SSHWire.h"

#include <cstddef>
#include <cstdint>

using namespace pelidor;

namespace {

// bcrypt's work grows with the rounds named in the file itself; a fuzzed file asking for millions
// of rounds is slow by design, not a fault, so such files are only loaded without a passphrase.
bool cheapToDecrypt(const QString &text)
{
    const std::optional<QByteArray> body = decodeArmouredBody(text);
    if (!body || !body->startsWith(QByteArrayView("openssh-key-v1\0", 15)))
        return true;
    try {
        qsizetype position = 15;
        SSHWire::readString(*body, position); // cipher
        SSHWire::readString(*body, position); // KDF
        const QByteArray options = SSHWire::readString(*body, position);
        qsizetype optionPosition = 0;
        SSHWire::readString(options, optionPosition); // salt
        return SSHWire::readUInt32(options, optionPosition) <= 16;
    } catch (const SSHWire::WireError &) {
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    std::optional<QString> passphrase;
    if (data[0] & 1)
        passphrase = QStringLiteral("pass");
    if (passphrase && !cheapToDecrypt(text))
        passphrase.reset();

    (void)SSHPrivateKeyLoader::isEncryptedOpenSSHKey(text);
    try {
        const auto key = SSHPrivateKeyLoader::load(text, QStringLiteral("/fuzz/key"), passphrase);
        const SSHClientKey clientKey = SSHPrivateKeyLoader::sshClientKey(key);
        (void)key.typeDescription();
        (void)clientKey.publicKeyBlob();
        if (const auto custom = clientKey.customKey())
            (void)custom->signatureBlob(QByteArrayView("data"), 4);
    } catch (const SSHKeyFileError &error) {
        (void)error.errorDescription();
    }

    MinimalDERReader reader(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    try {
        for (int i = 0; i < 8; ++i) {
            reader.readTag();
            if (data[0] & 2)
                reader.offset += reader.pendingValueLength;
        }
    } catch (const MinimalDERReader::DERError &) {
    }
    return 0;
}
