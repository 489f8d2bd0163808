#include "core/ssh/SSHLibraryKey.h"

#include <libssh/libssh.h>

namespace pelidor {

SSHLibraryKey::SSHLibraryKey(ssh_key_struct *key) : m_key(key, ssh_key_free) {}

QByteArray SSHLibraryKey::publicKeyBlob() const
{
    char *base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(m_key.get(), &base64) != SSH_OK || !base64)
        return {};
    QByteArray blob = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    return blob;
}

} // namespace pelidor
