#include "core/persistence/ConnectionsStore.h"

#include "core/models/ConnectionSections.h"
#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/SecretsChange.h"
#include "core/util/AtomicFile.h"
#include "core/util/DecodingError.h"
#include "core/util/FileSystemError.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "core/util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

namespace pelidor {

namespace {

const QString kFileName = QStringLiteral("connections.json");
const QString kConnectionsKey = QStringLiteral("connections");
const QString kVersionKey = QStringLiteral("version");

DBError unreadable(const QString &reason)
{
    return DBError(DBError::Stage::Persistence, QStringLiteral("connections.json is unreadable: ") + reason);
}

// What a failed change of a record and its secrets tells: the failure, then that nothing was
// changed, or else (`notPutBack`: why secrets it had changed could not be put back) what was
// left.
struct ChangeOutcomeTexts {
    QString nothingChanged;
    QString secretsLeft;
};

const ChangeOutcomeTexts savingTexts{
    QStringLiteral("Nothing was saved."),
    QStringLiteral("The connection was not saved, but its secrets could not all be put back"),
};
const ChangeOutcomeTexts duplicatingTexts{
    QStringLiteral("Nothing was saved."),
    QStringLiteral("No copy was saved, but secrets copied for it could not all be removed"),
};
const ChangeOutcomeTexts deletingTexts{
    QStringLiteral("Nothing was deleted."),
    QStringLiteral("The connection was not deleted, but its secrets could not all be put back"),
};

DBError failedChange(const std::exception_ptr &failure, const std::optional<QString> &notPutBack,
                     const ChangeOutcomeTexts &texts)
{
    QString message = errorMessage(failure);
    if (!message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    message += QLatin1Char(' ');
    message += notPutBack ? texts.secretsLeft + QStringLiteral(": ") + *notPutBack + QLatin1Char('.')
                          : texts.nothingChanged;
    return DBError(DBError::Stage::Persistence, message);
}

// Runs a change of a connection's secrets and then of the document as one change, all or nothing:
// when it throws, the secrets it changed (through the SecretsChange it made) are put back, and
// the failure is told with what became of it.
template <typename Change>
void changeWithSecrets(const ChangeOutcomeTexts &texts, Change &&change)
{
    std::optional<SecretsChange> secrets;
    try {
        change(secrets);
    } catch (...) {
        throw failedChange(std::current_exception(), secrets ? secrets->putBack() : std::nullopt, texts);
    }
}

} // namespace

QJsonObject ConnectionsStore::Document::toJson() const
{
    QJsonArray list;
    for (const ConnectionConfig &config : connections)
        list.append(config.toJson());
    return QJsonObject{{kConnectionsKey, list}, {kVersionKey, version}};
}

ConnectionsStore::Document ConnectionsStore::Document::fromJson(const JsonReader &reader)
{
    Document document;
    document.version = reader.integer(kVersionKey);
    const QJsonArray list = reader.array(kConnectionsKey);
    for (qsizetype i = 0; i < list.size(); ++i)
        document.connections.append(ConnectionConfig::fromJson(reader.element(list, i, kConnectionsKey)));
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
    try {
        content = readRegularFile(m_fileURL);
    } catch (const FileSystemError &failure) {
        throw unreadable(failure.description());
    }
    if (!content)
        return; // no connections yet; the first change creates the file
    try {
        m_document = Document::fromJson(JsonReader::parseObject(*content));
    } catch (const DecodingError &decoding) {
        throw unreadable(decoding.description());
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
        change(m_document.connections);
        save();
    } catch (...) {
        m_document = before;
        throw;
    }
}

const ConnectionConfig *ConnectionsStore::recordNow(const QUuid &id) const
{
    const auto &list = m_document.connections;
    const auto it = std::find_if(list.begin(), list.end(), [&](const ConnectionConfig &c) { return c.id == id; });
    return it == list.end() ? nullptr : &*it;
}

std::optional<ConnectionsStore::StoredConnection> ConnectionsStore::storedConnectionNow(const QUuid &id) const
{
    const ConnectionConfig *record = recordNow(id);
    if (!record)
        return std::nullopt;
    StoredConnection stored{*record, {}};
    for (const SecretKind kind : allSecretKinds) {
        if (!stored.unread.isEmpty()) {
            stored.unread.push_back(kind);
            continue;
        }
        try {
            stored.secrets.*SecretsChange::field(kind) = m_secrets->readSecret(kind, id);
        } catch (...) {
            // Absent: a connect then fails with the server's own refusal if it needs the secret.
            stored.unread.push_back(kind);
            stored.unreadReason = errorMessage(std::current_exception());
        }
    }
    return stored;
}

void ConnectionsStore::upsertNow(const ConnectionConfig &config)
{
    changeDocument([&](QList<ConnectionConfig> &list) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const ConnectionConfig &c) { return c.id == config.id; });
        if (it != list.end())
            *it = config;
        else
            list.append(config);
    });
}

// The secrets first and the file last: the record goes out only with its secrets stored, and
// either failing puts the secrets back, so no reader pairs a record with another's secrets.
void ConnectionsStore::upsertWithSecretsNow(ConnectionConfig config, const ConnectionSecrets &secrets,
                                            const QList<SecretKind> &unread)
{
    const ConnectionConfig *stored = recordNow(config.id);
    // The secrets it may change, read first: those it is given, and those it is to delete
    // except where its caller never saw them or (a record new to the list) none is stored.
    QList<SecretKind> changed;
    for (const SecretKind kind : allSecretKinds)
        if (secrets.*SecretsChange::field(kind) || (stored && !unread.contains(kind)))
            changed.push_back(kind);
    if (stored)
        config.isPinned = stored->isPinned;
    changeWithSecrets(savingTexts, [&](std::optional<SecretsChange> &change) {
        change.emplace(*m_secrets, config.id, changed);
        change->apply(secrets);
        upsertNow(config);
    });
}

std::optional<ConnectionConfig> ConnectionsStore::duplicateNow(const QUuid &id)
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

    changeWithSecrets(duplicatingTexts, [&](std::optional<SecretsChange> &change) {
        const ConnectionSecrets secrets = SecretsChange::stored(*m_secrets, id);
        change.emplace(*m_secrets, copy.id, ConnectionSecrets{}); // a new id has none
        change->apply(secrets);
        changeDocument([&](QList<ConnectionConfig> &connections) { connections.insert(position + 1, copy); });
    });
    return copy;
}

void ConnectionsStore::deleteNow(const QUuid &id)
{
    changeWithSecrets(deletingTexts, [&](std::optional<SecretsChange> &change) {
        change.emplace(*m_secrets, id);
        change->apply({});
        changeDocument([&](QList<ConnectionConfig> &list) {
            list.removeIf([&](const ConnectionConfig &c) { return c.id == id; });
        });
    });
}

void ConnectionsStore::replaceAllNow(const QList<ConnectionConfig> &connections)
{
    changeDocument([&](QList<ConnectionConfig> &list) { list = connections; });
}

// Each operation names its lambda before handing it to the actor: GCC 12 destroys a lambda's
// captures twice when the lambda is a temporary inside a co_await expression.

QCoro::Task<QList<ConnectionConfig>> ConnectionsStore::connections() const
{
    auto read = [this] { return m_document.connections; };
    co_return co_await m_actor->call(std::move(read));
}

QCoro::Task<std::optional<ConnectionsStore::StoredConnection>> ConnectionsStore::storedConnection(QUuid id) const
{
    auto read = [this, id] { return storedConnectionNow(id); };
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
    auto work = [this, change = std::move(change)] { changeDocument(change); };
    co_await m_actor->call(std::move(work));
}

QCoro::Task<std::optional<ConnectionConfig>> ConnectionsStore::duplicate(QUuid id)
{
    auto work = [this, id] { return duplicateNow(id); };
    co_return co_await m_actor->call(std::move(work));
}

QCoro::Task<> ConnectionsStore::deleteConnection(QUuid id)
{
    auto work = [this, id] { deleteNow(id); };
    co_await m_actor->call(std::move(work));
}

QCoro::Task<> ConnectionsStore::replaceAll(QList<ConnectionConfig> connections)
{
    auto work = [this, connections = std::move(connections)] { replaceAllNow(connections); };
    co_await m_actor->call(std::move(work));
}

} // namespace pelidor
