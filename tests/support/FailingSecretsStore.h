#pragma once

#include "core/models/DBError.h"
#include "core/persistence/SecretsStore.h"

#include <QMap>
#include <QString>

#include <functional>

namespace pelidor::test {

// Secrets in memory whose store stops answering at a given call (reads, writes and deletes
// counted from 1): that call fails with `failure`, and with `staysGone` every later one too.
// For the logic of what a change of a connection reads and writes around a keyring that
// refuses; the keyring's own refusals are tested against the real one.
class FailingSecretsStore final : public SecretsStore
{
public:
    int failingCall = 0; // none
    bool staysGone = false;
    QString failure = QStringLiteral("Keyring write failed: the keyring is locked");
    QMap<QString, QString> items; // by secret name
    // Called after each write or delete that changed `items`: what a process ended right there
    // would leave.
    std::function<void()> afterChange;

    // The calls made so far, failed ones included.
    int calls() const { return m_calls; }

    std::optional<QString> readSecret(SecretKind kind, const QUuid &id) override
    {
        answer();
        const auto item = items.constFind(secretName(kind, id));
        return item == items.cend() ? std::nullopt : std::optional<QString>(*item);
    }
    void writeSecret(SecretKind kind, const QUuid &id, const QString &value) override
    {
        answer();
        items.insert(secretName(kind, id), value);
        changed();
    }
    void deleteSecret(SecretKind kind, const QUuid &id) override
    {
        answer();
        items.remove(secretName(kind, id));
        changed();
    }

private:
    void changed()
    {
        if (afterChange)
            afterChange();
    }
    void answer()
    {
        ++m_calls;
        if (failingCall != 0 && (m_calls == failingCall || (staysGone && m_calls > failingCall)))
            throw DBError(DBError::Stage::Persistence, failure);
    }
    int m_calls = 0;
};

} // namespace pelidor::test
