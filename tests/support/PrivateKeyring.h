#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace pelidor::test {

// A D-Bus session bus of one test's own, with a keyring on it or none, for tests that lock the
// keyring or do without one: doing that to the keyring of scripts/test-services.sh would break
// the tests sharing it under ctest -j. Made as that script makes its keyring (gnome-keyring's
// Secret Service, unlocked with a random password), except that the bus starts no service by
// itself: nothing answers for a keyring that is not running, and the keyring has no prompter
// to show (it answers its unlock prompts as dismissed).
//
// A process reaches the Secret Service only through its own session bus, so what uses the
// keyring runs in a child process with environment(); lock() and unlock() work from any
// process, given the bus's address. The destructor ends the keyring and the bus and removes the
// directory.
// What the keyring of this process's session bus holds for the program, secret name to secret,
// as secret-tool reads it: it prints each item's secret on its output and its attributes on its
// error output, the items in the same order on both. A listing that items deleted meanwhile by
// other tests broke is read again; secret-tool failing otherwise fails the test.
QMap<QString, QString> keyringItems();

class PrivateKeyring
{
public:
    enum class Service { Keyring, None };

    explicit PrivateKeyring(Service service = Service::Keyring);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring &) = delete;
    PrivateKeyring &operator=(const PrivateKeyring &) = delete;

    // Whether the bus (and the keyring) started; error() tells why not.
    bool isRunning() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    const QString &busAddress() const { return m_address; }
    const QString &password() const { return m_password; }
    // The system environment with this bus as the session bus, and the keyring's password in
    // PELIDOR_TEST_KEYRING_PASSWORD, the folder of its files in PELIDOR_TEST_KEYRING_HOME.
    QProcessEnvironment environment() const;
    QString home() const;

    // Locks the keyring's default collection, as its owner can without a prompt.
    static bool lock(const QString &busAddress);
    // Unlocks it with its password, past the prompt (gnome-keyring's own interface for that).
    static bool unlock(const QString &busAddress, const QString &password);
    // Ends the keyring's program and starts it again over the same files, unlocked: its
    // service changes hands, as when gnome-keyring restarts or the program serving the keyring
    // is quit and started again. From any process, given the bus, the folder and the password.
    static bool restart(const QString &busAddress, const QString &home, const QString &password);

private:
    bool startBus();
    bool startKeyring();

    QTemporaryDir m_dir;
    QString m_address;
    QString m_password;
    qint64 m_busPid = 0;
    qint64 m_keyringPid = 0;
    QString m_error;
};

} // namespace pelidor::test
