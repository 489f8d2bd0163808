#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace pelidor {

// Why an agent identity cannot be used as an Ed25519 key, or why the agent's signature cannot
// be read. Carries no text of its own; what() is the generic description of an error value.
class SSHAgentKeyError : public std::exception
{
public:
    enum class Kind { NotEd25519, MalformedBlob, MalformedSignature };

    // The key blob names another algorithm: that name, or none when it is not valid UTF-8.
    static SSHAgentKeyError notEd25519(std::optional<QString> algorithm)
    {
        return SSHAgentKeyError(Kind::NotEd25519, std::move(algorithm));
    }
    static SSHAgentKeyError malformedBlob() { return SSHAgentKeyError(Kind::MalformedBlob, {}); }
    static SSHAgentKeyError malformedSignature() { return SSHAgentKeyError(Kind::MalformedSignature, {}); }

    Kind kind() const { return m_kind; }
    const std::optional<QString> &algorithm() const { return m_algorithm; }
    const char *what() const noexcept override;

    friend bool operator==(const SSHAgentKeyError &a, const SSHAgentKeyError &b)
    {
        return a.m_kind == b.m_kind && a.m_algorithm == b.m_algorithm;
    }

private:
    SSHAgentKeyError(Kind kind, std::optional<QString> algorithm) : m_kind(kind), m_algorithm(std::move(algorithm)) {}

    Kind m_kind;
    std::optional<QString> m_algorithm;
};

} // namespace pelidor
