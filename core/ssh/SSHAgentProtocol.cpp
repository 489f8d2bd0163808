/*
 * Builds ssh-agent requests as length-prefixed frames and parses replies whose length prefix has
 * already been removed. Both parsers first go through requireType, which strips the type byte and
 * turns an agent's refusal into its own error. When a reply ends inside a field, the wire readers
 * throw WireError, which the parsers pass on as AgentError::truncated.
 */
#include "core/ssh/SSHAgentProtocol.h"

#include "core/ssh/GenericErrorDescription.h"
#include "core/ssh/KeyTextDecoding.h"
#include "core/ssh/SSHWire.h"

#include <array>

namespace pelidor::SSHAgentProtocol {

namespace {

// The payload without its type byte, once the type is the expected one.
QByteArrayView requireType(quint8 expected, QByteArrayView payload)
{
    if (payload.isEmpty())
        throw AgentError::truncated();
    const auto type = quint8(payload.front());
    // Tested before the comparison with the expected type, so a refusal is reported as
    // agentFailure and not as an unexpected message.
    if (type == failureType)
        throw AgentError::agentFailure();
    if (type != expected)
        throw AgentError::unexpectedMessage(type);
    return payload.sliced(1);
}

} // namespace

// A key blob starts with its algorithm name; a blob cut short and a name that is not UTF-8 both
// give none.
std::optional<QString> Identity::algorithm() const
{
    qsizetype position = 0;
    try {
        return decodeStrictUtf8(SSHWire::readString(keyBlob, position));
    } catch (const SSHWire::WireError &) {
        return std::nullopt;
    }
}

size_t qHash(const Identity &identity, size_t seed) noexcept
{
    return qHashMulti(seed, identity.keyBlob, identity.comment);
}

QByteArray framed(QByteArrayView payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 4);
    // The prefix does not count itself: a one-byte payload gives a frame of five bytes.
    SSHWire::appendUInt32(quint32(payload.size()), frame);
    frame.append(payload.data(), payload.size());
    return frame;
}

const char *AgentError::what() const noexcept
{
    static const std::array texts{
        genericErrorDescription("SSHAgentProtocol.AgentError", 0),
        genericErrorDescription("SSHAgentProtocol.AgentError", 1),
        genericErrorDescription("SSHAgentProtocol.AgentError", 2),
    };
    return texts.at(size_t(m_kind)).constData();
}

QByteArray requestIdentitiesMessage()
{
    return framed(QByteArray(1, char(requestIdentitiesType)));
}

QByteArray signRequestMessage(QByteArrayView keyBlob, QByteArrayView data, quint32 flags)
{
    QByteArray payload(1, char(signRequestType));
    SSHWire::appendString(keyBlob, payload);
    SSHWire::appendString(data, payload);
    SSHWire::appendUInt32(flags, payload);
    return framed(payload);
}

QList<Identity> parseIdentitiesAnswer(QByteArrayView payload)
{
    const QByteArrayView body = requireType(identitiesAnswerType, payload);
    QList<Identity> identities;
    try {
        qsizetype position = 0;
        const quint32 count = SSHWire::readUInt32(body, position);
        // The count is the agent's claim and reserves no memory; one larger than the entries
        // present ends as truncated once the body runs out.
        for (quint32 i = 0; i < count; ++i) {
            Identity identity;
            identity.keyBlob = SSHWire::readString(body, position);
            // A comment that is not valid UTF-8 becomes empty, so the identity is still listed.
            identity.comment = decodeStrictUtf8(SSHWire::readString(body, position)).value_or(QString());
            identities.append(std::move(identity));
        }
    } catch (const SSHWire::WireError &) {
        throw AgentError::truncated();
    }
    return identities;
}

QByteArray parseSignResponse(QByteArrayView payload)
{
    const QByteArrayView body = requireType(signResponseType, payload);
    try {
        qsizetype position = 0;
        return SSHWire::readString(body, position);
    } catch (const SSHWire::WireError &) {
        throw AgentError::truncated();
    }
}

} // namespace pelidor::SSHAgentProtocol
