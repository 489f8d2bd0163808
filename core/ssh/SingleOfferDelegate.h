#pragma once

#include "core/ssh/SSHClientKey.h"
#include "core/ssh/SSHSession.h"

#include <QString>

#include <exception>
#include <variant>

namespace pelidor {

// Offers exactly one credential, exactly once, on one SSH connection. Keyboard-interactive and
// host-based authentication are never offered.
class SingleOfferDelegate
{
public:
    // The server refused the offer, or does not accept its kind of method. No text of its own.
    class Rejected : public std::exception
    {
    public:
        const char *what() const noexcept override;
    };

    // A private key (with its public key inside) or a password.
    using Offer = std::variant<SSHClientKey, QString>;

    SingleOfferDelegate(QString username, Offer offer);

    const QString &username() const { return m_username; }
    const Offer &offer() const { return m_offer; }
    bool hasOffered() const { return m_hasOffered; }

    // The offer for a server that still accepts `accepted`. Throws Rejected when it was made
    // before, or when the server does not accept its kind (then nothing counts as offered).
    const Offer &nextOffer(SSHSession::AuthMethods accepted);

    // Logs in on a connected session with the one offer. Throws Rejected when the server
    // refuses it or its kind, and the session's own errors (SSHLibraryError) unchanged.
    void authenticate(SSHSession &session);

private:
    QString m_username;
    Offer m_offer;
    bool m_hasOffered = false;
};

} // namespace pelidor
