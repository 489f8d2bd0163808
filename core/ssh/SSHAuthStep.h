#pragma once

#include <QHashFunctions>
#include <QString>

#include <variant>

namespace pelidor {

// One credential source of an SSH login, in the order the plan tries them.
class SSHAuthStep
{
public:
    enum class Kind { Agent, KeyFile, Password };

    static SSHAuthStep agent(QString socketPath) { return SSHAuthStep(Agent{std::move(socketPath)}); }
    static SSHAuthStep keyFile(QString path) { return SSHAuthStep(KeyFile{std::move(path)}); }
    static SSHAuthStep password() { return SSHAuthStep(Password{}); }

    Kind kind() const { return Kind(m_payload.index()); }
    // Valid for Kind::Agent only.
    const QString &socketPath() const { return std::get<Agent>(m_payload).socketPath; }
    // Valid for Kind::KeyFile only; already expanded.
    const QString &path() const { return std::get<KeyFile>(m_payload).path; }

    // "ssh-agent" (the socket is not shown), "key file " + path, "password".
    QString displayName() const;

    friend bool operator==(const SSHAuthStep &, const SSHAuthStep &) = default;

private:
    struct Agent {
        QString socketPath;
        friend bool operator==(const Agent &, const Agent &) = default;
    };
    struct KeyFile {
        QString path;
        friend bool operator==(const KeyFile &, const KeyFile &) = default;
    };
    struct Password {
        friend bool operator==(const Password &, const Password &) = default;
    };
    using Payload = std::variant<Agent, KeyFile, Password>;

    explicit SSHAuthStep(Payload payload) : m_payload(std::move(payload)) {}

    Payload m_payload;
};

size_t qHash(const SSHAuthStep &step, size_t seed = 0) noexcept;

} // namespace pelidor
