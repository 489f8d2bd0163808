#include "core/persistence/ConnectionsStore.h"

#include "core/models/DBError.h"
#include "core/util/AtomicFile.h"
#include "core/util/DecodingError.h"
#include "core/util/FileSystemError.h"
#include "core/util/JsonReader.h"
#include "core/util/JsonWriter.h"
#include "core/util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <filesystem>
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

void ConnectionsStore::upsertNow(const ConnectionConfig &config)
{
    auto &list = m_document.connections;
    const auto it = std::find_if(list.begin(), list.end(), [&](const ConnectionConfig &c) { return c.id == config.id; });
    if (it != list.end())
        *it = config;
    else
        list.append(config);
    save();
}

void ConnectionsStore::deleteNow(const QUuid &id)
{
    m_document.connections.removeIf([&](const ConnectionConfig &c) { return c.id == id; });
    m_secrets->deleteAllSecrets(id);
    save();
}

void ConnectionsStore::replaceAllNow(const QList<ConnectionConfig> &connections)
{
    m_document.connections = connections;
    save();
}

// Each operation names its lambda before handing it to the actor: GCC 12 destroys a lambda's
// captures twice when the lambda is a temporary inside a co_await expression.

QCoro::Task<QList<ConnectionConfig>> ConnectionsStore::connections() const
{
    auto read = [this] { return m_document.connections; };
    co_return co_await m_actor->call(std::move(read));
}

QCoro::Task<> ConnectionsStore::upsert(ConnectionConfig config)
{
    auto work = [this, config = std::move(config)] { upsertNow(config); };
    co_await m_actor->call(std::move(work));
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
