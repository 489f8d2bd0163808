#pragma once

#include "core/util/JsonReader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <variant>

namespace pelidor {

// How the SSH tunnel authenticates. Stored as an object with exactly one key naming the case:
// {"agent":{}}, {"keyFile":{"path":"…"}}, {"password":{}}, {"automatic":{}}.
class SSHAuthMode
{
public:
    enum class Kind {
        Agent,     // keys offered by the user's ssh-agent
        KeyFile,   // one private-key file, with the stored passphrase if any
        Password,  // the stored SSH password
        Automatic, // agent, configured identities, default key files, then the password
    };

    SSHAuthMode() = default; // agent

    static SSHAuthMode agent() { return SSHAuthMode(Agent{}); }
    static SSHAuthMode keyFile(QString path) { return SSHAuthMode(KeyFile{std::move(path)}); }
    static SSHAuthMode password() { return SSHAuthMode(Password{}); }
    static SSHAuthMode automatic() { return SSHAuthMode(Automatic{}); }

    Kind kind() const { return Kind(m_payload.index()); }
    // The key file's path as entered; valid only for Kind::KeyFile.
    const QString &keyFilePath() const { return std::get<KeyFile>(m_payload).path; }

    QJsonObject toJson() const;
    // Reads the "auth" object; exactly one of the four case keys must be present.
    static SSHAuthMode fromJson(const JsonReader &reader);

    friend bool operator==(const SSHAuthMode &, const SSHAuthMode &) = default;

private:
    struct Agent {
        friend bool operator==(const Agent &, const Agent &) = default;
    };
    struct KeyFile {
        QString path;
        friend bool operator==(const KeyFile &, const KeyFile &) = default;
    };
    struct Password {
        friend bool operator==(const Password &, const Password &) = default;
    };
    struct Automatic {
        friend bool operator==(const Automatic &, const Automatic &) = default;
    };
    // Alternatives in the order of Kind, so the index is the kind.
    using Payload = std::variant<Agent, KeyFile, Password, Automatic>;

    explicit SSHAuthMode(Payload payload) : m_payload(std::move(payload)) {}

    Payload m_payload;
};

size_t qHash(const SSHAuthMode &mode, size_t seed = 0) noexcept;

} // namespace pelidor
