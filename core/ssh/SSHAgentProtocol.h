#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <exception>
#include <optional>

namespace pelidor::SSHAgentProtocol {

// Message types of the ssh-agent protocol that the program speaks.
inline constexpr quint8 failureType = 5;
inline constexpr quint8 requestIdentitiesType = 11;
inline constexpr quint8 identitiesAnswerType = 12;
inline constexpr quint8 signRequestType = 13;
inline constexpr quint8 signResponseType = 14;

// One key that the agent holds.
struct Identity {
    // The public-key blob exactly as the agent sent it, starting with the algorithm name.
    QByteArray keyBlob;
    QString comment;

    // The blob's first string as UTF-8 ("ssh-ed25519"); none when it is too short for that
    // string or is not valid UTF-8.
    std::optional<QString> algorithm() const;

    friend bool operator==(const Identity &, const Identity &) = default;
};

size_t qHash(const Identity &identity, size_t seed = 0) noexcept;

// A reply that was not what the request asked for. Carries no text of its own; what() is the
// generic description of an error value.
class AgentError : public std::exception
{
public:
    enum class Kind { UnexpectedMessage, Truncated, AgentFailure };

    static AgentError unexpectedMessage(quint8 type) { return AgentError(Kind::UnexpectedMessage, type); }
    // The reply was empty, shorter than its own fields say, or its length was out of range.
    static AgentError truncated() { return AgentError(Kind::Truncated, 0); }
    // The agent answered with the failure message.
    static AgentError agentFailure() { return AgentError(Kind::AgentFailure, 0); }

    Kind kind() const { return m_kind; }
    // The type byte received, for UnexpectedMessage; 0 otherwise.
    quint8 messageType() const { return m_messageType; }
    const char *what() const noexcept override;

    friend bool operator==(const AgentError &a, const AgentError &b)
    {
        return a.m_kind == b.m_kind && a.m_messageType == b.m_messageType;
    }

private:
    AgentError(Kind kind, quint8 type) : m_kind(kind), m_messageType(type) {}

    Kind m_kind;
    quint8 m_messageType;
};

// A message's frame: the payload's length as a 32-bit integer, then the payload.
QByteArray framed(QByteArrayView payload);

// Whole frames, length prefix included, ready to send.
QByteArray requestIdentitiesMessage();
QByteArray signRequestMessage(QByteArrayView keyBlob, QByteArrayView data, quint32 flags);

// These take a reply's payload, without its length prefix. A wire error never leaves them: every
// shortfall is AgentError::truncated(), and no partial list is returned.
QList<Identity> parseIdentitiesAnswer(QByteArrayView payload);
// The signature blob as the agent wrote it (algorithm name and signature, not yet split).
QByteArray parseSignResponse(QByteArrayView payload);

} // namespace pelidor::SSHAgentProtocol
