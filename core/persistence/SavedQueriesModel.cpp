/*
 * Turns the saved-query store's throwing coroutines into results a view can use without a catch.
 * Operations that return a value are coroutines the caller awaits; the others start a detached
 * lambda coroutine and return at once. Saving, creating, renaming and deleting end in reload(),
 * the one place that sets m_tree. That scan is not awaited, so a result can reach the caller
 * before the tree shows it.
 */
#include "core/persistence/SavedQueriesModel.h"

#include "core/models/ErrorDescription.h"

#include <QPointer>

namespace pelidor {

// The coroutines below outlive neither the model's state nor its store by accident: after
// every suspension they go through a weak pointer, never through `this`.

SavedQueriesModel::SavedQueriesModel(const QString &root, QObject *parent)
    : ObservableStore(parent)
    , m_store(std::make_unique<SavedQueriesStore>(root))
{}

SavedQueriesModel::~SavedQueriesModel() = default;

void SavedQueriesModel::reload()
{
    const KeptTask::Ticket ticket = m_reload.start();
    // The lambda captures nothing: parameters are kept in the coroutine's frame, while captures
    // would die with the temporary lambda at the first suspension.
    [](QPointer<SavedQueriesModel> self, KeptTask::Ticket ticket) -> QCoro::Task<> {
        QList<SavedQueryNode> scanned;
        try {
            scanned = co_await self->m_store->tree();
        } catch (...) {
            // A scan that fails empties the tree.
        }
        // With two quick reloads the first ticket is no longer current, so its scan is dropped
        // even if it ends last.
        if (!self || !self->m_reload.isCurrent(ticket))
            co_return;
        self->m_reload.finish(ticket);
        self->assign(self->m_tree, std::move(scanned));
    }(QPointer(this), ticket);
}

QCoro::Task<std::optional<QString>> SavedQueriesModel::read(QUrl file)
{
    try {
        co_return co_await m_store->read(file);
    } catch (...) {
        co_return std::nullopt;
    }
}

void SavedQueriesModel::writeBack(QString text, QUrl file)
{
    // Nothing touches the model after the wait, so self needs no check.
    [](QPointer<SavedQueriesModel> self, QString text, QUrl file) -> QCoro::Task<> {
        try {
            co_await self->m_store->write(text, file);
        } catch (...) {
        }
    }(QPointer(this), std::move(text), std::move(file));
}

QCoro::Task<Result<QUrl, QString>> SavedQueriesModel::saveAsNew(QString name, QString contents,
                                                                std::optional<QUrl> folder)
{
    QPointer self(this);
    std::optional<QUrl> url;
    QString failure;
    try {
        url = co_await m_store->saveAsNew(name, contents, folder);
    } catch (...) {
        // The text is taken here because the current exception exists only inside the handler.
        failure = errorDescription(std::current_exception());
    }
    if (self)
        self->reload();
    co_return url ? Result<QUrl, QString>::success(*url) : Result<QUrl, QString>::failure(failure);
}

void SavedQueriesModel::createFolder(QString name, std::optional<QUrl> parent)
{
    [](QPointer<SavedQueriesModel> self, QString name, std::optional<QUrl> parent) -> QCoro::Task<> {
        try {
            co_await self->m_store->createFolder(name, parent);
        } catch (...) {
        }
        // Also reached after a failure, so the tree follows whatever is on disk.
        if (self)
            self->reload();
    }(QPointer(this), std::move(name), std::move(parent));
}

QCoro::Task<std::optional<QUrl>> SavedQueriesModel::rename(QUrl item, QString newName)
{
    QPointer self(this);
    std::optional<QUrl> url;
    try {
        url = co_await m_store->rename(item, newName);
    } catch (...) {
    }
    if (self)
        self->reload();
    co_return url;
}

void SavedQueriesModel::deleteItem(QUrl item)
{
    [](QPointer<SavedQueriesModel> self, QUrl item) -> QCoro::Task<> {
        try {
            co_await self->m_store->deleteItem(item);
        } catch (...) {
        }
        // A folder's deletion can fail halfway; the rescan then shows what is left.
        if (self)
            self->reload();
    }(QPointer(this), std::move(item));
}

QCoro::Task<QList<SavedQueryNode>> SavedQueriesModel::flatQueries()
{
    try {
        // Awaited inside the try, so that the scan's exception is caught here. No ticket is taken,
        // so a running reload() is not superseded.
        co_return co_await m_store->flatQueries();
    } catch (...) {
        co_return QList<SavedQueryNode>{};
    }
}

} // namespace pelidor
