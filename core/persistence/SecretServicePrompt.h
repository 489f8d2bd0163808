#pragma once

#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QString>

#include <functional>

namespace pelidor {

// The Secret Service's own prompt that unlocks a locked collection. unlock() asks the service
// to unlock it; when the service answers with a prompt, the prompt is shown (by the service's
// prompter, which asks the user for the keyring's password) and `done` learns whether it was
// answered: false when it was dismissed, could not be shown (the service reports that as
// dismissed too) or the service went away. `done` runs once, on the calling thread, whose
// event loop carries the wait; the prompt object deletes itself after it.
class SecretServicePrompt : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(bool answered)>;

    static void unlock(const QString &collection, Done done);

private Q_SLOTS:
    void completed(bool dismissed, const QDBusVariant &result);

private:
    SecretServicePrompt(QString path, Done done);
    void finish(bool answered);

    QString m_path;
    Done m_done;
    QDBusServiceWatcher m_watcher;
};

} // namespace pelidor
