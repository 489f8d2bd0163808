#include "core/persistence/ConnectionsStore.h"

#include "core/models/ConnectionSections.h"
#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/SecretsChange.h"
#include "core/persistence/UnreachableSecretsError.h"
#include "core/util/AtomicFile.h"
#include "core/util/DecodingError.h"
#include "core/util/FileSystemError.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "core/util/LineBreaks.h"
#include "core/util/LongText.h"
#include "core/util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace pelidor {

namespace {

const QString kFileName = QStringLiteral("connections.json");
const QString kConnectionsKey = QStringLiteral("connections");
const QString kVersionKey = QStringLiteral("version");
const QString kSavedSecretsKey = QStringLiteral("savedSecrets");

DBError unreadable(const QString &reason)
{
    return DBError(DBError::Stage::Persistence, QStringLiteral("connections.json is unreadable: ") + reason);
}

// What a failed change of a record and its secrets tells: the failure, then that nothing was
// changed, or else (`notPutBack`: why secrets it had changed could not be put back) what was
// left.
struct ChangeTexts {
    QString nothingChanged;
    QString secretsLeft;
};

const ChangeTexts savingTexts{
    QStringLiteral("Nothing was saved."),
    QStringLiteral("The connection was not saved, but its secrets could not all be put back"),
};
const ChangeTexts duplicatingTexts{
    QStringLiteral("Nothing was saved."),
    QStringLiteral("No copy was saved, but secrets copied for it could not all be removed"),
};
const ChangeTexts deletingTexts{
    QStringLiteral("Nothing was deleted."),
    QStringLiteral("The connection was not deleted, but its secrets could not all be put back"),
};

// The failure's message told with what became of the change.
QString changeOutcome(QString message, const std::optional<QString> &notPutBack, const ChangeTexts &texts)
{
    if (!message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    message += QLatin1Char(' ');
    message += notPutBack ? texts.secretsLeft + QStringLiteral(": ") + *notPutBack + QLatin1Char('.')
                          : texts.nothingChanged;
    return message;
}

// “A”, “B” and “C”; past three, “A”, “B”, “C” and 4 more. A file may list any number of
// records under one id, and a name of any length: each name is cut and put on one line, and a
// long list would bury the sentence.
QString quotedNames(const QList<ConnectionConfig> &records)
{
    constexpr qsizetype named = 3;
    QStringList names;
    for (qsizetype i = 0; i < records.size() && i < named; ++i)
        names.push_back(QStringLiteral("“%1”").arg(lineBreaksAsSpaces(shownLine(records[i].nameOrHost()))));
    if (records.size() > named)
        return names.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(records.size() - named);
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString withoutFullStop(QString text)
{
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

void upsertInto(QList<ConnectionConfig> &list, const ConnectionConfig &config)
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const ConnectionConfig &c) { return c.id == config.id; });
    if (it != list.end())
        *it = config;
    else
        list.append(config);
}

} // namespace

void ConnectionsStore::Document::setSavedSecrets(const QUuid &id, const SavedSecrets &saved)
{
    savedSecrets.insert(id, saved);
}

QJsonObject ConnectionsStore::Document::toJson() const
{
    QJsonArray list;
    for (const ConnectionConfig &config : connections) {
        QJsonObject record = config.toJson();
        if (const SavedSecrets saved = savedSecretsOf(config.id); saved.isKnown())
            record.insert(kSavedSecretsKey, saved.toJson());
        list.append(record);
    }
    return QJsonObject{{kConnectionsKey, list}, {kVersionKey, version}};
}

ConnectionsStore::Document ConnectionsStore::Document::fromJson(const JsonReader &reader, QList<SavedSecrets> *listed)
{
    Document document;
    document.version = reader.integer(kVersionKey);
    const QJsonArray list = reader.array(kConnectionsKey);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const JsonReader element = reader.element(list, i, kConnectionsKey);
        const ConnectionConfig config = ConnectionConfig::fromJson(element);
        const SavedSecrets saved = SavedSecrets::fromJson(element.object().value(kSavedSecretsKey));
        // An id listed again keeps what its first record says: the others' words are their own.
        if (!document.savedSecrets.contains(config.id))
            document.setSavedSecrets(config.id, saved);
        if (listed)
            listed->push_back(saved);
        document.connections.append(config);
    }
    return document;
}

ConnectionsStore::ConnectionsStore(const QString &directory, std::shared_ptr<SecretsStore> secrets)
    : ConnectionsStore(directory, std::move(secrets), Deferred{})
{
    load();
}

ConnectionsStore::ConnectionsStore(const QString &directory, std::shared_ptr<SecretsStore> secrets, Deferred)
    : m_directory(directory)
    , m_fileURL(QDir(directory).filePath(kFileName))
    , m_secrets(std::move(secrets))
    , m_actor(std::make_unique<ActorThread>(QStringLiteral("pelidor connections")))
{}

ConnectionsStore::~ConnectionsStore() = default;

QCoro::Task<std::unique_ptr<ConnectionsStore>> ConnectionsStore::open(QString directory,
                                                                      std::shared_ptr<SecretsStore> secrets)
{
    std::unique_ptr<ConnectionsStore> store(new ConnectionsStore(directory, std::move(secrets), Deferred{}));
    auto load = [raw = store.get()] { raw->load(); };
    co_await store->m_actor->call(std::move(load));
    co_return store;
}

void ConnectionsStore::load()
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(m_directory).toStdString()), error);
    if (error)
        throw FileSystemError(QStringLiteral("Could not create the folder \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(m_directory), QString::fromLocal8Bit(error.message())));

    // A file that is there but cannot be read (a pipe or a device in its place included) is
    // not an empty list: taking it for one would overwrite the user's connections with the
    // next save.
    std::optional<QByteArray> content;
    QList<SavedSecrets> listed;
    try {
        content = readRegularFile(m_fileURL);
    } catch (const FileSystemError &failure) {
        throw unreadable(failure.description());
    }
    if (!content)
        return; // no connections yet; the first change creates the file
    try {
        m_document = Document::fromJson(JsonReader::parseObject(*content), &listed);
    } catch (const DecodingError &decoding) {
        throw unreadable(decoding.description());
    }
    giveRepeatsIDsOfTheirOwn(listed);
}

// A record copied by hand keeps the id of its original, and with it every look-up, change and
// delete of either would reach the first of them. Ids are compared as UUIDs: two spellings of
// one (upper and lower case) are one id, as they are one name in the keyring.
//
// The keyring holds one secret of each kind under the id, which the records with it share; a
// record may have only what its own entry in the file lists as saved, since a password goes only
// to the server and user of a record that saved it. Each later record gets an id of its own with
// copies of the secrets its own entry lists, and no other: one whose entry lists none, or says
// nothing of them, gets none. The first keeps the id and what is filed under it for the kinds it
// lists; when it says nothing of its secrets (a record of an older file), those of the kinds no
// later record lists, which are read for it to be known. A secret that only later records list
// is theirs alone: once copied, it is deleted under the id.
//
// The copies come first, then those deletes, then the file: a process ended before the file
// leaves the file as it was, and the next start gives the records the same ids and copies again
// over the same names. A secret already deleted under the id is not there to copy then, and the
// copies made of it stay as they are. So at no point does a record have a secret its entry does
// not list, and none is lost.
void ConnectionsStore::giveRepeatsIDsOfTheirOwn(const QList<SavedSecrets> &listed)
{
    QList<ConnectionConfig> &list = m_document.connections;
    QSet<QUuid> taken;
    for (const ConnectionConfig &config : std::as_const(list))
        taken.insert(config.id);
    // In the order of the file: the record's position, the id it repeats, and its own, made
    // from that id and the record's count among those with it (taken ones skipped).
    struct Repeat {
        qsizetype position;
        QUuid id;
        QUuid fresh;
    };
    QList<Repeat> repeats;
    QList<QUuid> repeated; // each id repeated once, in the order of the file
    QHash<QUuid, int> counts;
    for (qsizetype position = 0; position < list.size(); ++position) {
        const QUuid id = list[position].id;
        int &count = counts[id];
        if (count++ == 0)
            continue;
        QUuid fresh = QUuid::createUuidV5(id, QString::number(count));
        while (taken.contains(fresh))
            fresh = QUuid::createUuidV5(id, QString::number(++count));
        taken.insert(fresh);
        if (!repeated.contains(id))
            repeated.push_back(id);
        repeats.push_back({position, id, fresh});
    }
    if (repeats.isEmpty())
        return;

    // What a later record's own entry lists as saved: nothing when it says nothing of it.
    const auto ownKinds = [&](const Repeat &repeat) {
        const SavedSecrets &own = listed.at(repeat.position);
        return own.isKnown() ? own.kinds() : QList<SecretKind>();
    };
    std::vector<SecretsChange> copies;
    std::vector<SecretsChange> moves;  // the deletes under the id of what only copies keep
    QHash<QUuid, SavedSecrets> learnt; // what a first record that said nothing keeps
    QUuid failing;
    std::optional<QString> failure;
    try {
        for (const QUuid &id : std::as_const(repeated)) {
            failing = id;
            // What later records list; only that is read, unless the first says nothing of its
            // secrets: it may have any but those, and what it keeps is read to be known.
            QList<SecretKind> claimed;
            for (const Repeat &repeat : std::as_const(repeats)) {
                if (repeat.id != id)
                    continue;
                for (const SecretKind kind : ownKinds(repeat))
                    if (!claimed.contains(kind))
                        claimed.push_back(kind);
            }
            if (claimed.isEmpty())
                continue; // the keyring is not asked
            const SavedSecrets first = m_document.savedSecretsOf(id);
            const auto keeps = [&](SecretKind kind) {
                return first.isKnown() ? first.mayHave(kind) : !claimed.contains(kind);
            };
            const StoredConnection read = readSecretsNow(id, first.isKnown() ? claimed : first.kinds());
            if (!read.unread.isEmpty()) {
                failure = read.unreadReason;
                break;
            }
            const QList<SecretKind> held = SecretsChange::kindsIn(read.secrets);
            if (!first.isKnown()) {
                QList<SecretKind> kept;
                for (const SecretKind kind : held)
                    if (keeps(kind))
                        kept.push_back(kind);
                learnt.insert(id, SavedSecrets::known(kept));
            }
            for (const Repeat &repeat : std::as_const(repeats)) {
                if (repeat.id != id)
                    continue;
                QList<SecretKind> copied;
                for (const SecretKind kind : ownKinds(repeat))
                    if (held.contains(kind))
                        copied.push_back(kind);
                if (copied.isEmpty())
                    continue;
                copies.emplace_back(*m_secrets, repeat.fresh, copied);
                copies.back().apply(read.secrets);
            }
            ConnectionSecrets moved;
            for (const SecretKind kind : held)
                if (!keeps(kind))
                    moved.*SecretsChange::field(kind) = read.secrets.*SecretsChange::field(kind);
            if (SecretsChange::kindsIn(moved).isEmpty())
                continue;
            moves.emplace_back(*m_secrets, id, moved);
            moves.back().apply({});
        }
    } catch (...) {
        failure = errorMessage(std::current_exception());
    }
    if (failure) {
        // The deletes are put back first; where one cannot be, the copies of what it deleted are
        // the only ones left, and stay (the next start keeps them). Copies left behind lie under
        // ids the file does not list (the next start copies again under the same names): the
        // refusal says so.
        QStringList notRestored;
        for (auto move = moves.rbegin(); move != moves.rend(); ++move)
            if (const std::optional<QString> notPutBack = move->putBack())
                notRestored.push_back(*notPutBack);
        QStringList left;
        if (notRestored.isEmpty()) {
            for (SecretsChange &copy : copies)
                if (const std::optional<QString> notPutBack = copy.putBack())
                    left.push_back(*notPutBack);
        }
        notRestored.removeDuplicates();
        left.removeDuplicates();
        QList<ConnectionConfig> records;
        for (const ConnectionConfig &config : std::as_const(list))
            if (config.id == failing)
                records.push_back(config);
        QString outcome = QStringLiteral(".");
        if (!notRestored.isEmpty())
            outcome = QStringLiteral(", but secrets moved from it to them could not all be put back: %1. They are "
                                     "kept for them all the same.")
                          .arg(withoutFullStop(notRestored.join(QStringLiteral("; "))));
        else if (!left.isEmpty())
            outcome = QStringLiteral(", but secrets copied for them could not all be removed: %1.")
                          .arg(withoutFullStop(left.join(QStringLiteral("; "))));
        throw DBError(DBError::Stage::Persistence,
                      QStringLiteral("connections.json lists %1 under one id (%2), and the secrets saved under it "
                                     "could not be copied for each to have an id of its own: %3. The file is left "
                                     "as it is%4")
                          .arg(quotedNames(records), uuidToJson(failing), withoutFullStop(*failure), outcome));
    }

    for (auto first = learnt.cbegin(); first != learnt.cend(); ++first)
        m_document.setSavedSecrets(first.key(), first.value());
    QList<ConnectionConfig> given;
    for (const Repeat &repeat : std::as_const(repeats)) {
        ConnectionConfig &config = list[repeat.position];
        config.id = repeat.fresh;
        const SavedSecrets &own = listed.at(repeat.position);
        m_document.setSavedSecrets(repeat.fresh, own.isKnown() ? own : SavedSecrets::none());
        given.push_back(config);
    }
    const QString file = QDir::toNativeSeparators(m_fileURL);
    try {
        save();
        m_openingNotice = QStringLiteral("\"%1\" gave %2 the id of a connection listed before: each has an id of "
                                         "its own now, with only the saved secrets its own entry lists.")
                              .arg(file, quotedNames(given));
    } catch (const FileSystemError &failure) {
        // The records are their own for this run all the same; the file keeps what it had.
        m_openingNotice = QStringLiteral("\"%1\" gives %2 the id of a connection listed before. Each has an id of "
                                         "its own in this run, with only the saved secrets its own entry lists, but "
                                         "the file is left as it is: %3. Nothing is lost.")
                              .arg(file, quotedNames(given), withoutFullStop(failure.description()));
    }
}

void ConnectionsStore::save() const
{
    if (const auto failure = writeFileAtomically(m_fileURL, writeJson(m_document.toJson(), JsonStyle::Pretty)))
        throw FileSystemError(
            QStringLiteral("Could not save \"%1\": %2").arg(QDir::toNativeSeparators(m_fileURL), *failure));
}

template <typename Change>
void ConnectionsStore::changeDocument(Change &&change)
{
    const Document before = m_document;
    try {
        change(m_document);
        save();
    } catch (...) {
        m_document = before;
        throw;
    }
}

// Runs a change of a connection's secrets (`secrets`, making the SecretsChange) and then of the
// document (`document`) as one change, all or nothing: when either throws, the secrets changed
// are put back, and the failure is told with what became of it. Secrets that could not be put
// back leave the keyring holding who knows what under the id: it is unknown from then on. A
// keyring failure that changed nothing is an UnreachableSecretsError naming `unreached` (the
// secrets the connection may have there), when there are such.
template <typename Texts, typename SecretsStep, typename DocumentStep>
void ConnectionsStore::changeWithSecrets(const QUuid &id, const Texts &texts, SecretsStep &&secrets,
                                         DocumentStep &&document, const SavedSecrets &unreached)
{
    std::optional<SecretsChange> change;
    bool inKeyring = true;
    try {
        secrets(change);
        inKeyring = false;
        document();
    } catch (...) {
        const QString failure = errorMessage(std::current_exception());
        const std::optional<QString> notPutBack = change ? change->putBack() : std::nullopt;
        const QString message = changeOutcome(failure, notPutBack, texts);
        if (notPutBack)
            m_document.setSavedSecrets(id, SavedSecrets::unknown());
        else if (inKeyring && !unreached.kinds().isEmpty() && !unreached.isNone())
            throw UnreachableSecretsError(message, unreached.kinds(), unreached.isKnown(), failure);
        throw DBError(DBError::Stage::Persistence, message);
    }
}

const ConnectionConfig *ConnectionsStore::recordNow(const QUuid &id) const
{
    const auto &list = m_document.connections;
    const auto it = std::find_if(list.begin(), list.end(), [&](const ConnectionConfig &c) { return c.id == id; });
    return it == list.end() ? nullptr : &*it;
}

ConnectionsStore::StoredConnection ConnectionsStore::readSecretsNow(const QUuid &id,
                                                                    const QList<SecretKind> &kinds) const
{
    StoredConnection read;
    for (const SecretKind kind : allSecretKinds) {
        if (!kinds.contains(kind))
            continue;
        if (!read.unread.isEmpty()) {
            read.unread.push_back(kind);
            continue;
        }
        try {
            read.secrets.*SecretsChange::field(kind) = m_secrets->readSecret(kind, id);
        } catch (...) {
            // Absent: a connect then fails with the server's own refusal if it needs the secret.
            read.unread.push_back(kind);
            read.unreadReason = errorMessage(std::current_exception());
        }
    }
    return read;
}

std::optional<ConnectionsStore::StoredConnection> ConnectionsStore::storedConnectionNow(
    const QUuid &id, SecretsRead read, const QList<SecretKind> &given) const
{
    const ConnectionConfig *record = recordNow(id);
    if (!record)
        return std::nullopt;
    const SavedSecrets saved = m_document.savedSecretsOf(id);
    const QList<SecretKind> wanted = read == SecretsRead::ToConnect ? secretKindsUsedToConnect(*record) : saved.kinds();
    QList<SecretKind> kinds;
    for (const SecretKind kind : wanted) {
        if (saved.mayHave(kind) && !given.contains(kind))
            kinds.push_back(kind);
    }
    StoredConnection stored = readSecretsNow(id, kinds);
    stored.config = *record;
    stored.unreadKnown = saved.isKnown();
    for (const SecretKind kind : kinds) {
        if (stored.unreadKnown && !stored.unread.contains(kind) && !(stored.secrets.*SecretsChange::field(kind)))
            stored.missing.push_back(kind);
    }
    return stored;
}

void ConnectionsStore::upsertNow(const ConnectionConfig &config)
{
    changeDocument([&](Document &document) { upsertInto(document.connections, config); });
}

// The secrets first and the file last: the record goes out only with its secrets stored, and
// either failing puts the secrets back, so no reader pairs a record with another's secrets.
void ConnectionsStore::upsertWithSecretsNow(ConnectionConfig config, const ConnectionSecrets &secrets,
                                            const QList<SecretKind> &unread)
{
    const ConnectionConfig *stored = recordNow(config.id);
    // A record new to the list has a fresh id, with nothing under it, unless a change of it
    // failed and left secrets there.
    const SavedSecrets saved = stored || m_document.savedSecrets.contains(config.id)
                                   ? m_document.savedSecretsOf(config.id)
                                   : SavedSecrets::none();
    // The secrets it may change, read first: those it is given, and those it is to delete
    // where the keyring may hold one, except where its caller never saw it.
    QList<SecretKind> changed;
    for (const SecretKind kind : allSecretKinds)
        if (secrets.*SecretsChange::field(kind) || (saved.mayHave(kind) && !unread.contains(kind)))
            changed.push_back(kind);
    // Which are saved after it: those it changed as given, the others as they were; unknown
    // while one it left may be there unknown.
    QList<SecretKind> savedAfter;
    bool knownAfter = true;
    for (const SecretKind kind : allSecretKinds) {
        if (changed.contains(kind) ? (secrets.*SecretsChange::field(kind)).has_value() : saved.mayHave(kind))
            savedAfter.push_back(kind);
        knownAfter &= changed.contains(kind) || saved.isKnown();
    }
    // The file never says less than the keyring may hold: secrets of kinds it does not list for
    // the stored record are listed before they are written, so a process ended between the
    // keyring and the file leaves a record that may have them (asked of the keyring, and deleted
    // with it), not a secret no record owns.
    QList<SecretKind> announced = saved.kinds();
    for (const SecretKind kind : allSecretKinds)
        if ((secrets.*SecretsChange::field(kind)).has_value() && !saved.mayHave(kind))
            announced.push_back(kind);
    const bool announces = stored && announced.size() > saved.kinds().size();
    if (stored)
        config.isPinned = stored->isPinned;
    try {
        changeWithSecrets(
            config.id, savingTexts,
            [&](std::optional<SecretsChange> &change) {
                if (announces)
                    changeDocument([&](Document &document) {
                        document.setSavedSecrets(config.id, SavedSecrets::known(announced));
                    });
                change.emplace(*m_secrets, config.id, changed);
                change->apply(secrets);
            },
            [&] {
                changeDocument([&](Document &document) {
                    upsertInto(document.connections, config);
                    document.setSavedSecrets(config.id,
                                             knownAfter ? SavedSecrets::known(savedAfter) : SavedSecrets::unknown());
                });
            });
    } catch (...) {
        // The secrets put back, the file says again what it said; if it cannot, it goes on
        // saying the record may have them, which is no less true.
        if (announces && m_document.savedSecretsOf(config.id) == SavedSecrets::known(announced)) {
            try {
                changeDocument([&](Document &document) { document.setSavedSecrets(config.id, saved); });
            } catch (...) {
            }
        }
        throw;
    }
}

std::optional<ConnectionConfig> ConnectionsStore::duplicateNow(const QUuid &id, UnreachableSecrets unreachable)
{
    const ConnectionConfig *source = recordNow(id);
    if (!source)
        return std::nullopt;
    const auto &list = m_document.connections;
    const qsizetype position = source - list.constData();
    QStringList names;
    for (const ConnectionConfig &config : list)
        names.push_back(config.name);
    ConnectionConfig copy = *source;
    copy.id = QUuid::createUuid();
    copy.isPinned = false;
    copy.name = ConnectionSections::duplicateName(copy.name, names);

    // The source's secrets, those it may have; reading changes nothing, so a refusal here is told
    // before anything is tried. Told to go without them, it asks the keyring nothing (which would
    // show its unlock prompt again, after the user chose the copy without).
    const SavedSecrets saved = m_document.savedSecretsOf(id);
    const bool leaves = unreachable == UnreachableSecrets::Leave;
    const StoredConnection read = leaves ? StoredConnection{} : readSecretsNow(id, saved.kinds());
    if (!read.unread.isEmpty())
        throw UnreachableSecretsError(changeOutcome(read.unreadReason, std::nullopt, duplicatingTexts), read.unread,
                                      saved.isKnown(), read.unreadReason);
    const QList<SecretKind> copied = SecretsChange::kindsIn(read.secrets);

    changeWithSecrets(
        copy.id, duplicatingTexts,
        [&](std::optional<SecretsChange> &change) {
            change.emplace(*m_secrets, copy.id, ConnectionSecrets{}); // a new id has none
            change->apply(read.secrets);
        },
        [&] {
            changeDocument([&](Document &document) {
                document.connections.insert(position + 1, copy);
                document.setSavedSecrets(copy.id, SavedSecrets::known(copied));
                // Every secret of the source read: what it has is known now.
                if (!leaves)
                    document.setSavedSecrets(id, SavedSecrets::known(copied));
            });
        });
    return copy;
}

void ConnectionsStore::deleteNow(const QUuid &id, UnreachableSecrets unreachable)
{
    const auto removeRecord = [&](Document &document) {
        document.connections.removeIf([&](const ConnectionConfig &c) { return c.id == id; });
        document.savedSecrets.remove(id);
    };
    if (unreachable == UnreachableSecrets::Leave) {
        changeDocument(removeRecord);
        return;
    }
    const SavedSecrets saved = m_document.savedSecretsOf(id);
    changeWithSecrets(
        id, deletingTexts,
        [&](std::optional<SecretsChange> &change) {
            change.emplace(*m_secrets, id, saved.kinds());
            change->apply({});
        },
        [&] { changeDocument(removeRecord); }, saved);
}

void ConnectionsStore::checkDeletableNow(const QUuid &id) const
{
    const SavedSecrets saved = m_document.savedSecretsOf(id);
    const StoredConnection read = readSecretsNow(id, saved.kinds());
    if (!read.unread.isEmpty())
        throw UnreachableSecretsError(changeOutcome(read.unreadReason, std::nullopt, deletingTexts), saved.kinds(),
                                      saved.isKnown(), read.unreadReason);
}

void ConnectionsStore::replaceAllNow(const QList<ConnectionConfig> &connections)
{
    changeDocument([&](Document &document) { document.connections = connections; });
}

// Each operation names its lambda before handing it to the actor: GCC 12 destroys a lambda's
// captures twice when the lambda is a temporary inside a co_await expression.

QCoro::Task<QList<ConnectionConfig>> ConnectionsStore::connections() const
{
    auto read = [this] { return m_document.connections; };
    co_return co_await m_actor->call(std::move(read));
}

QCoro::Task<std::optional<ConnectionsStore::StoredConnection>> ConnectionsStore::storedConnection(
    QUuid id, SecretsRead read, QList<SecretKind> given) const
{
    auto work = [this, id, read, given = std::move(given)] { return storedConnectionNow(id, read, given); };
    co_return co_await m_actor->call(std::move(work));
}

QCoro::Task<SavedSecrets> ConnectionsStore::savedSecrets(QUuid id) const
{
    auto read = [this, id] { return m_document.savedSecretsOf(id); };
    co_return co_await m_actor->call(std::move(read));
}

QCoro::Task<> ConnectionsStore::upsert(ConnectionConfig config)
{
    auto work = [this, config = std::move(config)] { upsertNow(config); };
    co_await m_actor->call(std::move(work));
}

QCoro::Task<> ConnectionsStore::upsert(ConnectionConfig config, ConnectionSecrets secrets, QList<SecretKind> unread)
{
    auto work = [this, config = std::move(config), secrets = std::move(secrets), unread = std::move(unread)] {
        upsertWithSecretsNow(config, secrets, unread);
    };
    co_await m_actor->call(std::move(work));
}

QCoro::Task<> ConnectionsStore::changeConnections(std::function<void(QList<ConnectionConfig> &)> change)
{
    auto work = [this, change = std::move(change)] {
        changeDocument([&](Document &document) { change(document.connections); });
    };
    co_await m_actor->call(std::move(work));
}

QCoro::Task<std::optional<ConnectionConfig>> ConnectionsStore::duplicate(QUuid id, UnreachableSecrets unreachable)
{
    auto work = [this, id, unreachable] { return duplicateNow(id, unreachable); };
    co_return co_await m_actor->call(std::move(work));
}

QCoro::Task<> ConnectionsStore::deleteConnection(QUuid id, UnreachableSecrets unreachable)
{
    auto work = [this, id, unreachable] { deleteNow(id, unreachable); };
    co_await m_actor->call(std::move(work));
}

QCoro::Task<> ConnectionsStore::checkDeletable(QUuid id) const
{
    auto work = [this, id] { checkDeletableNow(id); };
    co_await m_actor->call(std::move(work));
}

QCoro::Task<> ConnectionsStore::replaceAll(QList<ConnectionConfig> connections)
{
    auto work = [this, connections = std::move(connections)] { replaceAllNow(connections); };
    co_await m_actor->call(std::move(work));
}

} // namespace pelidor
