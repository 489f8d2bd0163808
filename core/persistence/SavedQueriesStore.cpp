#include "core/persistence/SavedQueriesStore.h"

#include "core/util/AtomicFile.h"
#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace pelidor {

namespace {

namespace fs = std::filesystem;

fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString display(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void fail(const QString &action, const QString &path, const QString &reason)
{
    throw FileSystemError(QStringLiteral("Could not %1 \"%2\": %3").arg(action, display(path), reason));
}

[[noreturn]] void fail(const QString &action, const QString &path, const std::error_code &error)
{
    fail(action, path, QString::fromLocal8Bit(error.message()));
}

// A path with every link on the way resolved, as far as it exists; the missing rest is kept
// as written (it is clean, so it holds no "..").
fs::path physical(const QString &path)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fsPath(path), error);
    if (error)
        fail(QStringLiteral("resolve"), path, error);
    return resolved;
}

// Compares whole components, so "/a/bc" is not within "/a/b".
bool isWithin(const fs::path &path, const fs::path &folder)
{
    auto part = path.begin();
    for (const fs::path &folderPart : folder) {
        if (part == path.end() || *part != folderPart)
            return false;
        ++part;
    }
    return true;
}

// The store's root (absolute and clean) and the checks that keep every path of an operation
// below it.
class Tree
{
public:
    explicit Tree(const QString &root) : m_root(root) { requireNoNulCharacter(root); }

    const QString &root() const { return m_root; }

    // The local path of an item below the root (the root itself only when `rootAllowed`).
    // Refuses anything else, so no caller can reach outside the saved queries.
    QString itemPath(const QUrl &url, bool rootAllowed) const
    {
        // A "%00" in the URL decodes to a NUL, which would cut the path the system sees.
        const QString local = url.isLocalFile() ? url.toLocalFile() : QString();
        requireNoNulCharacter(local);
        const QString path = QDir::cleanPath(local);
        const bool inside = path.startsWith(m_root + QLatin1Char('/')) || (rootAllowed && path == m_root);
        if (!inside)
            fail(QStringLiteral("use"), url.toDisplayString(QUrl::PreferLocalFile),
                 QStringLiteral("it is not inside the saved-queries folder \"%1\"").arg(display(m_root)));
        return path;
    }

    // Throws unless the path, following every link on its way (its own last component
    // included), lands inside the root.
    void requireResolvesInside(const QString &path) const
    {
        if (!isWithin(physical(path), physical(m_root)))
            fail(QStringLiteral("use"), path,
                 QStringLiteral("it leads outside the saved-queries folder \"%1\"").arg(display(m_root)));
    }

private:
    QString m_root;
};

// One scan of the tree: walks the folders from the root within the budget of entries.
class Scanner
{
public:
    explicit Scanner(const QString &root) : m_root(root) { m_collator.setCaseSensitivity(Qt::CaseInsensitive); }

    QList<SavedQueryNode> scan()
    {
        std::error_code error;
        m_physicalRoot = fs::weakly_canonical(fsPath(m_root), error);
        if (error)
            return {};
        int budget = SavedQueriesStore::maxNodes;
        return scan(m_root, 0, budget);
    }

private:
    QList<SavedQueryNode> scan(const QString &folder, int depth, int &budget)
    {
        if (depth >= SavedQueriesStore::maxDepth || budget < 1)
            return {};
        // Hidden entries are skipped; an unreadable or missing folder lists nothing. Without
        // QDir::System, broken links and special files (pipes, sockets) are not listed either.
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
        QList<SavedQueryNode> nodes;
        for (const QFileInfo &entry : entries) {
            if (budget < 1)
                break;
            --budget;
            const QUrl url = QUrl::fromLocalFile(entry.filePath());
            if (entry.isSymLink()) {
                // Links are never folders here: following one could leave the root or loop.
                if (isQueryFile(entry) && linksToFileInside(entry))
                    nodes.append({url, entry.completeBaseName(), SavedQueryNode::Kind::Query, {}});
            } else if (entry.isDir()) {
                nodes.append(
                    {url, entry.fileName(), SavedQueryNode::Kind::Folder, scan(entry.filePath(), depth + 1, budget)});
            } else if (isQueryFile(entry)) {
                nodes.append({url, entry.completeBaseName(), SavedQueryNode::Kind::Query, {}});
            }
        }
        sortNodes(nodes);
        return nodes;
    }

    static bool isQueryFile(const QFileInfo &entry)
    {
        return entry.suffix().compare(QLatin1String("sql"), Qt::CaseInsensitive) == 0;
    }

    bool linksToFileInside(const QFileInfo &link) const
    {
        std::error_code error;
        const fs::path target = fs::canonical(fsPath(link.filePath()), error);
        return !error && fs::is_regular_file(target, error) && !error && isWithin(target, m_physicalRoot);
    }

    // Folders first, then names in the user's locale ignoring case; equal names keep the
    // order of the listing.
    void sortNodes(QList<SavedQueryNode> &nodes) const
    {
        std::stable_sort(nodes.begin(), nodes.end(), [this](const SavedQueryNode &a, const SavedQueryNode &b) {
            if (a.kind != b.kind)
                return a.kind == SavedQueryNode::Kind::Folder;
            return m_collator.compare(a.name, b.name) < 0;
        });
    }

    QString m_root;
    fs::path m_physicalRoot; // set by scan()
    QCollator m_collator{QLocale()};
};

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// A name that stays a single, listed entry of its folder: trimmed, without "/", and without
// leading full stops (nor the blanks between them), which would hide it from the scan and from
// file managers, or make "." or ".." of it.
QString cleanedName(const QString &name)
{
    requireNoNulCharacter(name);
    QString cleaned = name.trimmed();
    cleaned.replace(QLatin1Char('/'), QLatin1Char('-'));
    const auto firstShown = std::find_if(cleaned.cbegin(), cleaned.cend(),
                                         [](QChar c) { return c != u'.' && !c.isSpace(); });
    cleaned = cleaned.sliced(firstShown - cleaned.cbegin());
    if (cleaned.isEmpty())
        return QStringLiteral("Untitled");
    return cleaned;
}

// What follows the last full stop of a name, unless the full stop starts or ends it.
QString extensionOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == fileName.size() - 1)
        return {};
    return fileName.mid(dot + 1);
}

bool occupied(const QString &path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(fsPath(path), error)); // a broken link counts too
}

QString uniquePath(const QString &folder, const QString &name, const QString &extension)
{
    const auto candidate = [&](const QString &base) {
        QString path = folder + QLatin1Char('/') + base;
        if (!extension.isEmpty())
            path += QLatin1Char('.') + extension;
        return path;
    };
    QString path = candidate(name);
    for (qint64 counter = 2; occupied(path); ++counter)
        path = candidate(name + QLatin1Char(' ') + QString::number(counter));
    return path;
}

void createDirectories(const QString &path)
{
    std::error_code error;
    fs::create_directories(fsPath(path), error);
    if (error)
        fail(QStringLiteral("create the folder"), path, error);
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).path();
}

QString readFile(const Tree &tree, const QUrl &url)
{
    const QString path = tree.itemPath(url, false);
    tree.requireResolvesInside(path);
    // Only a regular file: a pipe in its place would block the store for good.
    const std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes)
        fail(QStringLiteral("read"), path, std::make_error_code(std::errc::no_such_file_or_directory));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        fail(QStringLiteral("read"), path, QStringLiteral("the file is not valid UTF-8 text"));
    return text;
}

void writeFile(const Tree &tree, const QString &text, const QUrl &url)
{
    const QString path = tree.itemPath(url, false);
    tree.requireResolvesInside(path);
    if (const auto failure = writeFileAtomically(path, text.toUtf8()))
        fail(QStringLiteral("write"), path, *failure);
}

QUrl createFolderIn(const Tree &tree, const QString &name, const std::optional<QUrl> &parent)
{
    const QString parentPath = parent ? tree.itemPath(*parent, true) : tree.root();
    tree.requireResolvesInside(parentPath);
    const QString path = uniquePath(parentPath, cleanedName(name), {});
    createDirectories(path);
    return QUrl::fromLocalFile(path);
}

QUrl renameItem(const Tree &tree, const QUrl &url, const QString &newName)
{
    const QString path = tree.itemPath(url, false);
    const QString parent = parentOf(path);
    // The item itself may be a link: it is moved as it is, never followed.
    tree.requireResolvesInside(parent);
    const QString target = uniquePath(parent, cleanedName(newName), extensionOf(QFileInfo(path).fileName()));
    std::error_code error;
    fs::rename(fsPath(path), fsPath(target), error);
    if (error)
        fail(QStringLiteral("rename"), path, error);
    return QUrl::fromLocalFile(target);
}

// The longest file name the file systems in use take, in bytes of its encoded form.
constexpr qsizetype maxFileNameBytes = 255;

// A file name longer than the file system takes is refused before anything is written, with the
// reason first: the system's own message would come after a path as long as the name.
void requireFileNameFits(const QString &path)
{
    const qsizetype bytes = QFile::encodeName(QFileInfo(path).fileName()).size();
    if (bytes <= maxFileNameBytes)
        return;
    const QString reason = QStringLiteral("the name is too long");
    throw FileSystemError(QStringLiteral("The name is too long: its file name would take %1 bytes, and a file name "
                                         "can take at most %2.")
                              .arg(bytes)
                              .arg(maxFileNameBytes),
                          reason);
}

QUrl saveNewFile(const Tree &tree, const QString &name, const QString &contents, const std::optional<QUrl> &folder)
{
    const QString folderPath = folder ? tree.itemPath(*folder, true) : tree.root();
    tree.requireResolvesInside(folderPath);
    createDirectories(folderPath);
    const QString path = uniquePath(folderPath, cleanedName(name), QStringLiteral("sql"));
    requireFileNameFits(path);
    if (const auto failure = writeFileAtomically(path, contents.toUtf8()))
        fail(QStringLiteral("write"), path, *failure);
    return QUrl::fromLocalFile(path);
}

void deleteItemAt(const Tree &tree, const QUrl &url)
{
    const QString path = tree.itemPath(url, false);
    tree.requireResolvesInside(parentOf(path));
    if (!occupied(path))
        fail(QStringLiteral("delete"), path, std::make_error_code(std::errc::no_such_file_or_directory));
    // Removes a link itself, and never follows the links inside a folder it empties.
    std::error_code error;
    fs::remove_all(fsPath(path), error);
    if (error)
        fail(QStringLiteral("delete"), path, error);
}

} // namespace

SavedQueriesStore::SavedQueriesStore(const QString &root)
    : m_root(absoluteClean(root))
    , m_actor(std::make_unique<ActorThread>(QStringLiteral("saved-queries")))
{}

SavedQueriesStore::~SavedQueriesStore() = default;

QCoro::Task<QList<SavedQueryNode>> SavedQueriesStore::tree() const
{
    auto job = [this] { return Scanner(m_root).scan(); };
    co_return co_await m_actor->call(std::move(job));
}

QCoro::Task<QList<SavedQueryNode>> SavedQueriesStore::flatQueries() const
{
    auto job = [this] { return SavedQueryNode::flattenedQueries(Scanner(m_root).scan()); };
    co_return co_await m_actor->call(std::move(job));
}

QCoro::Task<QString> SavedQueriesStore::read(QUrl file) const
{
    auto job = [this, file] { return readFile(Tree(m_root), file); };
    co_return co_await m_actor->call(std::move(job));
}

QCoro::Task<> SavedQueriesStore::write(QString text, QUrl file) const
{
    auto job = [this, text, file] { writeFile(Tree(m_root), text, file); };
    co_await m_actor->call(std::move(job));
}

QCoro::Task<QUrl> SavedQueriesStore::createFolder(QString name, std::optional<QUrl> parent)
{
    auto job = [this, name, parent] { return createFolderIn(Tree(m_root), name, parent); };
    co_return co_await m_actor->call(std::move(job));
}

QCoro::Task<QUrl> SavedQueriesStore::rename(QUrl item, QString newName)
{
    auto job = [this, item, newName] { return renameItem(Tree(m_root), item, newName); };
    co_return co_await m_actor->call(std::move(job));
}

QCoro::Task<QUrl> SavedQueriesStore::saveAsNew(QString name, QString contents, std::optional<QUrl> folder)
{
    auto job = [this, name, contents, folder] { return saveNewFile(Tree(m_root), name, contents, folder); };
    co_return co_await m_actor->call(std::move(job));
}

QCoro::Task<> SavedQueriesStore::deleteItem(QUrl item)
{
    auto job = [this, item] { deleteItemAt(Tree(m_root), item); };
    co_await m_actor->call(std::move(job));
}

} // namespace pelidor
