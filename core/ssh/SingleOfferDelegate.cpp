/*
 * Logs a session in with a single stored credential. authenticate() asks the session which methods
 * it accepts, lets nextOffer() check and release the credential, then sends it by the call that
 * fits its type.
 */
#include "core/ssh/SingleOfferDelegate.h"

#include "core/ssh/GenericErrorDescription.h"

namespace pelidor {

const char *SingleOfferDelegate::Rejected::what() const noexcept
{
    static const QByteArray text = genericErrorDescription("SingleOfferDelegate.Rejected", 0);
    return text.constData();
}

SingleOfferDelegate::SingleOfferDelegate(QString username, Offer offer)
    : m_username(std::move(username))
    , m_offer(std::move(offer))
{}

const SingleOfferDelegate::Offer &SingleOfferDelegate::nextOffer(SSHSession::AuthMethods accepted)
{
    if (m_hasOffered)
        throw Rejected();
    const bool isKey = std::holds_alternative<SSHClientKey>(m_offer);
    if (isKey && !accepted.testFlag(SSHSession::AuthMethod::PublicKey))
        throw Rejected();
    if (!isKey && !accepted.testFlag(SSHSession::AuthMethod::Password))
        throw Rejected();
    // Set before the credential is sent, so a login that fails or throws still uses up the offer.
    m_hasOffered = true;
    return m_offer;
}

void SingleOfferDelegate::authenticate(SSHSession &session)
{
    const SSHSession::AuthMethods accepted = session.acceptedAuthMethods();
    // A server that lets the user in without any credential needs no offer.
    if (session.isAuthenticated())
        return;
    const Offer &offer = nextOffer(accepted);
    // Tests the same variant that nextOffer() checked, so std::get finds the type it asks for.
    const SSHSession::AuthResult result = std::holds_alternative<SSHClientKey>(offer)
                                              ? session.authenticateWithKey(std::get<SSHClientKey>(offer))
                                              : session.authenticateWithPassword(std::get<QString>(offer));
    if (result != SSHSession::AuthResult::Success)
        throw Rejected();
}

} // namespace pelidor
