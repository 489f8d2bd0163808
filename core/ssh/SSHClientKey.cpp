/*
 * Holds one of two kinds of private key in a variant and answers for whichever is present. The
 * accessors return null for the other kind, and that is how callers tell them apart.
 */
#include "core/ssh/SSHClientKey.h"

namespace pelidor {

SSHClientKey::SSHClientKey(std::variant<std::shared_ptr<const SSHCustomPrivateKey>, SSHLibraryKey> key)
    : m_key(std::move(key))
{}

SSHClientKey SSHClientKey::custom(std::shared_ptr<const SSHCustomPrivateKey> key)
{
    Q_ASSERT(key);
    return SSHClientKey(std::move(key));
}

SSHClientKey SSHClientKey::library(SSHLibraryKey key)
{
    return SSHClientKey(std::move(key));
}

QByteArray SSHClientKey::publicKeyBlob() const
{
    if (const auto custom = customKey())
        return custom->publicKeyBlob();
    // The pointer cannot be null here: custom() asserts a non-null key in debug builds, so a null
    // customKey() means that the variant holds a library key.
    return libraryKey()->publicKeyBlob();
}

std::shared_ptr<const SSHCustomPrivateKey> SSHClientKey::customKey() const
{
    const auto *custom = std::get_if<std::shared_ptr<const SSHCustomPrivateKey>>(&m_key);
    return custom ? *custom : nullptr;
}

const SSHLibraryKey *SSHClientKey::libraryKey() const
{
    return std::get_if<SSHLibraryKey>(&m_key);
}

} // namespace pelidor
