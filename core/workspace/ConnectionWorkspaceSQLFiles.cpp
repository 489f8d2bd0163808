// Saving SQL tabs to files and saved queries, and opening SQL files.

#include "core/workspace/ConnectionWorkspace.h"

#include "core/models/ErrorDescription.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/ssh/KeyTextDecoding.h"
#include "core/util/AtomicFile.h"
#include "core/util/Background.h"
#include "core/util/NulCharacter.h"
#include "core/util/RegularFile.h"
#include "core/workspace/SQLEditorStore.h"

#include <QFileInfo>

namespace pelidor {

namespace {

// The file's whole text when it is a regular file holding valid UTF-8; none otherwise.
std::optional<QString> readSQLFile(const QString &path)
{
    // A throw from the path check, the read or the decoding ends in the catch below, so a caller
    // sees one answer for each kind of failure: no text.
    try {
        requireNoNulCharacter(path);
        const std::optional<QByteArray> bytes = readRegularFile(path);
        if (!bytes)
            return std::nullopt;
        return decodeStrictUtf8(*bytes);
    } catch (...) {
        return std::nullopt;
    }
}

// Wraps an answer known at once in a task, for the branch of saveSQLTab() that has no write to
// wait for.
QCoro::Task<bool> answered(bool done)
{
    co_return done;
}

} // namespace

QString ConnectionWorkspace::tabTitle(const QUuid &tabID) const
{
    const std::optional<WorkspaceTab> tab = m_tabs.tab(tabID);
    // A tab that is gone still gets a title, so proposedFileName() then yields "query.sql".
    return tab ? tab->title : QStringLiteral("query");
}

QString ConnectionWorkspace::proposedFileName(const QUuid &tabID) const
{
    // A tab bound to /home/a/report.sql proposes "report.sql"; an unbound one titled "Users"
    // proposes "Users.sql".
    const SQLEditorStore *store = m_sqlStores.value(tabID);
    if (store && store->boundFileURL())
        return QFileInfo(*store->boundFileURL()).fileName();
    return tabTitle(tabID) + QStringLiteral(".sql");
}

// An empty optional means that no save was started, because the tab has no SQL store or no file is
// bound to it. That differs from a task answering false, which is a save that was tried and did
// not complete. A bound definition takes precedence over a bound file.
std::optional<QCoro::Task<bool>> ConnectionWorkspace::saveSQLTab(const QUuid &tabID, QObject *origin)
{
    SQLEditorStore *store = m_sqlStores.value(tabID);
    if (!store)
        return std::nullopt;
    // A definition tab's buffer is its CREATE OR REPLACE statement: running it saves it.
    if (store->boundDefinitionName()) {
        store->runAll(origin);
        // True says only that the run was asked for; its outcome is not waited for here.
        return answered(true);
    }
    if (const std::optional<QString> &file = store->boundFileURL())
        return saveSQLTabToFile(tabID, *file);
    return std::nullopt;
}

QCoro::Task<bool> ConnectionWorkspace::saveSQLTabToFile(QUuid tabID, QString path)
{
    SQLEditorStore *store = m_sqlStores.value(tabID);
    // The text as it is when saving is asked for; edits made while it is written stay unsaved.
    const QString text = store ? store->text() : QString();
    // This function is not a coroutine itself, so the text above is read during the call. A
    // missing store goes on as null, and runSaveToFile() answers false for it.
    return runSaveToFile(this, store, tabID, std::move(path), text);
}

QCoro::Task<bool> ConnectionWorkspace::runSaveToFile(QPointer<ConnectionWorkspace> self, QPointer<SQLEditorStore> store,
                                                     QUuid tabID, QString path, QString text)
{
    if (!store)
        co_return false;
    std::optional<QString> failure;
    try {
        // The background work gets its own copies of the path and bytes and never touches the
        // store, which may be destroyed meanwhile.
        failure = co_await runInBackground([path, bytes = text.toUtf8()] {
            requireNoNulCharacter(path);
            return writeFileAtomically(path, bytes);
        });
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    // The tab's store may have gone during the write. The answer is then false even if the file
    // was written, and a failure has nowhere to be shown.
    if (!store)
        co_return false;
    if (failure) {
        store->noteInfo(QStringLiteral("save failed: ") + *failure);
        co_return false;
    }
    // Bound with the text that was written, not with what the editor holds by now.
    store->bindSavedFile(path, text);
    if (self)
        self->retitleTab(tabID, QFileInfo(path).fileName());
    co_return true;
}

// The answer is an error message or nothing. Nothing covers success, but also a tab or saved
// queries model that is gone, so it does not prove that a query was saved.
QCoro::Task<std::optional<QString>> ConnectionWorkspace::saveSQLTabAsQuery(QUuid tabID, QString name,
                                                                           QPointer<SavedQueriesModel> savedQueries)
{
    SQLEditorStore *store = m_sqlStores.value(tabID);
    const QString text = store ? store->text() : QString();
    return runSaveAsQuery(this, store, tabID, std::move(name), std::move(savedQueries), text);
}

QCoro::Task<std::optional<QString>> ConnectionWorkspace::runSaveAsQuery(QPointer<ConnectionWorkspace> self,
                                                                        QPointer<SQLEditorStore> store, QUuid tabID,
                                                                        QString name,
                                                                        QPointer<SavedQueriesModel> savedQueries,
                                                                        QString text)
{
    if (!store || !savedQueries)
        co_return std::nullopt;
    const Result<QUrl, QString> saved = co_await savedQueries->saveAsNew(std::move(name), text);
    // Checked before the result is read: once the store is gone, even a failed save is answered
    // with nothing.
    if (!store)
        co_return std::nullopt;
    if (saved.isFailure())
        co_return saved.error();
    const QString path = saved.value().toLocalFile();
    store->bindSavedFile(path, text);
    // Only the last suffix is dropped: "daily.report.sql" gives the title "daily.report". A save
    // to a plain file keeps the suffix in its title.
    if (self)
        self->retitleTab(tabID, QFileInfo(path).completeBaseName());
    co_return std::nullopt;
}

QCoro::Task<bool> ConnectionWorkspace::openSQLFileAt(QString path)
{
    // Taken before the suspension, since the workspace may be destroyed while the file is read;
    // afterwards it is reached only through this pointer.
    const QPointer<ConnectionWorkspace> self(this);
    const std::optional<QString> text = co_await runInBackground([path] { return readSQLFile(path); });
    if (!self || !text)
        co_return false;
    // A null id from openSQLFile() counts as not opened.
    co_return !self->openSQLFile(path, *text).isNull();
}

} // namespace pelidor
