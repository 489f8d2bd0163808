#pragma once

#include "core/driver/ConnectionSecrets.h"
#include "core/models/ConnectionConfig.h"
#include "core/persistence/SavedSecrets.h"
#include "core/persistence/SecretsStore.h"
#include "core/util/ActorThread.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

class JsonReader;

// The saved connections, kept in "connections.json" in the given directory: one pretty-printed
// JSON object with sorted keys, {"connections": [...], "version": 1}, rewritten whole and
// atomically after every change. Secrets never enter the file; deleting a connection deletes
// its secrets from the secrets store.
//
// The store is an actor: its document is touched only on its own thread, one operation at a
// time, and the GUI thread awaits the operations. Once open, the document in memory is what
// counts; the file is not read again. A change whose write fails is taken back in memory too,
// so no later write carries it.
//
// A change of a record together with its secrets (saving, duplicating, deleting) is one
// operation, all or nothing: the secrets are read first, changed, and the file written last;
// when anything fails, the secrets changed are put back and the document is as it was. Reading
// a record with its secrets is one operation too, so a reader sees the record and secrets of one
// change, never the record of one and the secrets of another. Such a failure is a DBError of
// stage persistence that tells what failed and that nothing was changed, or which secrets could
// not be put back.
//
// Beside each record the file tells which secrets the program saved for it ("savedSecrets",
// SavedSecrets), kept by these changes as they change the keyring: the keyring is asked only of
// secrets a record may have there, so a connection without any needs no keyring at all. A
// record the file does not tell it of (an older file) may have any, and is asked of all.
//
// Every record has an id of its own: a file that lists one id for several records (one copied
// by hand) is read with the first of them keeping it and each later one given an id of its own,
// with copies of those secrets saved under the id that its own entry lists (see the
// constructor). So no action on one record ever reaches another, no record is given a secret
// another saved, and the first keeps what refers to the id elsewhere (the session's tabs).
class ConnectionsStore
{
public:
    struct Document {
        // 1 in every document this program creates; another number is kept as read.
        qint64 version = 1;
        QList<ConnectionConfig> connections;
        // What is known of the secrets saved under an id, written in the object of its record
        // when known; a listed id not here is unknown (and an id new to the list, a fresh one,
        // has none). Of an id that a file lists more than once, what its first record says.
        QHash<QUuid, SavedSecrets> savedSecrets{};

        SavedSecrets savedSecretsOf(const QUuid &id) const { return savedSecrets.value(id); }
        void setSavedSecrets(const QUuid &id, const SavedSecrets &saved);

        QJsonObject toJson() const;
        // Both keys required; throws DecodingError. `listed`, when given, receives what each
        // record's own entry says of its saved secrets, in list order.
        static Document fromJson(const JsonReader &reader, QList<SavedSecrets> *listed = nullptr);

        friend bool operator==(const Document &, const Document &) = default;
    };

    // A saved record with the secrets stored for it, read together.
    struct StoredConnection {
        ConnectionConfig config;
        ConnectionSecrets secrets; // without those unread
        // The secrets the keyring did not give, and why (the failure's message); none when all
        // were read.
        QList<SecretKind> unread{};
        QString unreadReason{};
        // Whether the file says the unread secrets were saved; else the record (of an older
        // file) may have them or not.
        bool unreadKnown = true;
        // Secrets the file says were saved that the keyring does not hold (removed there since,
        // by another program or with the keyring itself).
        QList<SecretKind> missing{};
    };

    // Which secrets a read of a record takes.
    enum class SecretsRead {
        All,       // all it may have (what the connection sheet shows)
        ToConnect, // only those a connect of it uses (secretKindsUsedToConnect)
    };
    // What a duplicate or delete does when the keyring cannot be reached for secrets the
    // connection has (or may have) there.
    enum class UnreachableSecrets {
        Refuse, // nothing: an UnreachableSecretsError
        Leave,  // a duplicate leaves them out of the copy; a delete leaves them in the keyring;
                // neither asks the keyring
    };

    // Creates the directory and reads the file on the calling thread (never the GUI thread).
    // A missing file is an empty list (nothing is written until the first change). A file that
    // exists but cannot be read or decoded is a DBError of stage persistence, "connections.json
    // is unreadable: ...", and is left as it is. A directory that cannot be created is a
    // FileSystemError.
    //
    // A record that repeats the id of one before it gets an id of its own, made from the id and
    // how many came before it with that id, so a file read again before it was written gives it
    // the same one; of the secrets saved under the id, those its own entry lists are copied to it
    // (a secret the first record does not list then leaves the id), and then the file is
    // written. A keyring that refuses (not there, locked) has what was changed put back and is a
    // DBError of stage persistence naming the records (and what could not be put back), the
    // file left as it is; a file that cannot be written keeps the new ids for the run
    // (openingNotice tells it). Without a secret for a later record to copy, the keyring is not
    // asked.
    ConnectionsStore(const QString &directory, std::shared_ptr<SecretsStore> secrets);
    ~ConnectionsStore();

    ConnectionsStore(const ConnectionsStore &) = delete;
    ConnectionsStore &operator=(const ConnectionsStore &) = delete;

    // The same, with the file work on the store's own thread; the caller resumes on its thread.
    static QCoro::Task<std::unique_ptr<ConnectionsStore>> open(QString directory, std::shared_ptr<SecretsStore> secrets);

    const QString &fileURL() const { return m_fileURL; }
    // What the opening did to the file for the user to know: records given ids of their own.
    const std::optional<QString> &openingNotice() const { return m_openingNotice; }

    // The saved connections in stored order.
    QCoro::Task<QList<ConnectionConfig>> connections() const;
    // The first record with the id and its secrets; nothing without a record. Read are the
    // secrets it may have (SavedSecrets) of those `read` takes, but for those `given` (typed by
    // the user for a connect), which are left absent. The first secret that cannot be read ends
    // the reading (what stands in the way of one, a keyring that is locked or not there, stands
    // in the way of the others, and asking again would only show its unlock prompt again): it
    // and those after it are unread.
    QCoro::Task<std::optional<StoredConnection>> storedConnection(QUuid id, SecretsRead read = SecretsRead::All,
                                                                  QList<SecretKind> given = {}) const;
    // Which secrets the program saved for the id; asks no keyring.
    QCoro::Task<SavedSecrets> savedSecrets(QUuid id) const;
    // Replaces the first entry with the record's id in its place, or appends the record; then
    // writes the file.
    QCoro::Task<> upsert(ConnectionConfig config);
    // The same, and the record's stored secrets become these (an absent one is deleted), all or
    // nothing; except that a secret of a kind in `unread` (the caller could not read it) that
    // `secrets` has no value for stays as stored: nothing deletes a secret it never saw. Only
    // the secrets it may change are read first, and a record new to the list has none stored:
    // a new record without secrets, or an edit that leaves them all, touches no keyring. A
    // stored record keeps its pin: pinning is a change of its own (changeConnections).
    QCoro::Task<> upsert(ConnectionConfig config, ConnectionSecrets secrets, QList<SecretKind> unread = {});
    // Changes the list as the operations asked for before left it, then writes the file: for a
    // change of one part of it (a record's pin, the order), which so never brings back a record
    // another change replaced meanwhile.
    QCoro::Task<> changeConnections(std::function<void(QList<ConnectionConfig> &)> change);
    // Saves a copy of the first record with the id right after it, with the record's secrets,
    // all or nothing: a new id, unpinned, named "<name> copy" (or "<name> copy 2", 3 … when
    // taken). Returns the copy; nothing for an unknown id. Secrets the keyring does not give
    // refuse it (UnreachableSecretsError); told to leave them, the copy is saved without the
    // source's secrets and the keyring is not asked.
    QCoro::Task<std::optional<ConnectionConfig>> duplicate(QUuid id,
                                                           UnreachableSecrets unreachable = UnreachableSecrets::Refuse);
    // Removes every entry with that id and deletes the secrets saved under the id, all or
    // nothing; then writes the file. Also when no entry had the id (whose secrets are unknown,
    // so all are deleted). A keyring that cannot be reached for its secrets
    // refuses it (UnreachableSecretsError), or, left, the record goes and they stay in the
    // keyring untouched.
    QCoro::Task<> deleteConnection(QUuid id, UnreachableSecrets unreachable = UnreachableSecrets::Refuse);
    // Reads the secrets saved under the id, changing nothing, and refuses as deleteConnection
    // would (UnreachableSecretsError) when the keyring does not give them: for a delete to learn
    // so before it ends what cannot be had back (the connection's sessions).
    QCoro::Task<> checkDeletable(QUuid id) const;
    // The list becomes the given one, order included; then writes the file.
    QCoro::Task<> replaceAll(QList<ConnectionConfig> connections);

private:
    struct Deferred {};
    ConnectionsStore(const QString &directory, std::shared_ptr<SecretsStore> secrets, Deferred);

    void load();
    // Gives every record that repeats an earlier record's id an id of its own (see the
    // constructor); `listed`: what each record's entry says of its saved secrets.
    void giveRepeatsIDsOfTheirOwn(const QList<SavedSecrets> &listed);
    void save() const;
    // Runs a change of the document: when it throws, the document is as it was.
    template <typename Change>
    void changeDocument(Change &&change);
    // `texts`: what the failure tells of the outcome.
    template <typename Texts, typename SecretsStep, typename DocumentStep>
    void changeWithSecrets(const QUuid &id, const Texts &texts, SecretsStep &&secrets, DocumentStep &&document,
                           const SavedSecrets &unreached = SavedSecrets::none());
    // The first record with the id, or null.
    const ConnectionConfig *recordNow(const QUuid &id) const;
    // Reads the id's secrets of the kinds, in the order of allSecretKinds, until the first the
    // keyring refuses; that one and those after it are unread.
    StoredConnection readSecretsNow(const QUuid &id, const QList<SecretKind> &kinds) const;
    std::optional<StoredConnection> storedConnectionNow(const QUuid &id, SecretsRead read,
                                                        const QList<SecretKind> &given) const;
    void upsertNow(const ConnectionConfig &config);
    void upsertWithSecretsNow(ConnectionConfig config, const ConnectionSecrets &secrets,
                              const QList<SecretKind> &unread);
    std::optional<ConnectionConfig> duplicateNow(const QUuid &id, UnreachableSecrets unreachable);
    void deleteNow(const QUuid &id, UnreachableSecrets unreachable);
    void checkDeletableNow(const QUuid &id) const;
    void replaceAllNow(const QList<ConnectionConfig> &connections);

    QString m_directory;
    QString m_fileURL;
    std::shared_ptr<SecretsStore> m_secrets;
    Document m_document;
    std::optional<QString> m_openingNotice;
    // Last, so it is joined (finishing the calls already posted) before the fields go.
    std::unique_ptr<ActorThread> m_actor;
};

} // namespace pelidor
