// The save commands of a SQL tab: Save, Save As…, writing a file and saving a new saved query.

#include "app/sqleditor/SQLTabView.h"

#include "app/base/SavedQueryNameDialog.h"
#include "app/sqleditor/SQLEditorView.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/util/AtomicFile.h"
#include "core/util/Background.h"
#include "core/util/FileSystemError.h"
#include "core/util/NulCharacter.h"
#include "core/util/Promise.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/SQLEditorStore.h"

#include <QFileInfo>
#include <QScopeGuard>

namespace pelidor {

QString SQLTabView::currentTabTitle() const
{
    if (m_workspace) {
        for (const WorkspaceTab &tab : m_workspace->tabs().tabs()) {
            if (tab.id == m_tabID)
                return tab.title;
        }
    }
    return QStringLiteral("query");
}

void SQLTabView::save()
{
    if (!m_store)
        return;
    // A definition tab's buffer is its CREATE OR REPLACE statement: running it saves it.
    if (m_store->boundDefinitionName()) {
        m_store->runAll();
        return;
    }
    if (const std::optional<QString> &file = m_store->boundFileURL())
        write(*file);
    else
        saveAsSavedQuery();
}

void SQLTabView::saveAs()
{
    if (!m_store)
        return;
    const std::optional<QString> &file = m_store->boundFileURL();
    runSaveAs(this, m_seams, file ? QFileInfo(*file).fileName() : currentTabTitle() + QStringLiteral(".sql"));
}

QCoro::Task<> SQLTabView::runSaveAs(QPointer<SQLTabView> self, AppSeams seams, QString proposedName)
{
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::SaveFile;
    request.nameFilters = {QStringLiteral("SQL files (*.sql)")};
    request.defaultSuffix = QStringLiteral("sql");
    request.suggestedName = proposedName;
    const std::optional<QString> path = co_await seams.fileChooser->choose(self, std::move(request));
    if (self && path)
        self->write(*path);
}

void SQLTabView::write(const QString &path)
{
    if (m_store)
        runWrite(this, m_store, m_workspace, m_tabID, path, m_store->text());
}

QCoro::Task<> SQLTabView::runWrite(QPointer<SQLTabView> self, QPointer<SQLEditorStore> store,
                                   QPointer<ConnectionWorkspace> workspace, QUuid tabID, QString path, QString text)
{
    const auto ended = qScopeGuard([&] {
        if (self)
            Q_EMIT self->saveEnded();
    });
    std::optional<QString> failure;
    try {
        failure = co_await runInBackground([path, bytes = text.toUtf8()] {
            requireNoNulCharacter(path);
            return writeFileAtomically(path, bytes);
        });
    } catch (...) {
        failure = errorDescription(std::current_exception());
    }
    if (!store)
        co_return;
    if (failure) {
        store->noteInfo(QStringLiteral("save failed: ") + *failure);
        co_return;
    }
    store->bindSavedFile(path, text);
    if (workspace)
        workspace->retitleTab(tabID, QFileInfo(path).fileName());
}

void SQLTabView::saveAsSavedQuery()
{
    runSaveAsSavedQuery(this, m_store, m_workspace, m_savedQueries, m_tabID, currentTabTitle());
}

QCoro::Task<> SQLTabView::runSaveAsSavedQuery(QPointer<SQLTabView> self, QPointer<SQLEditorStore> store,
                                              QPointer<ConnectionWorkspace> workspace,
                                              QPointer<SavedQueriesModel> savedQueries, QUuid tabID,
                                              QString proposedName)
{
    // Answered, or gone with its window: either way the save goes on or stops here.
    auto *dialog = new SavedQueryNameDialog(QStringLiteral("Save Query"), QStringLiteral("Name this saved query."),
                                            proposedName, self);
    Promise<std::optional<QString>> answer;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) mutable {
        answer.resolve(result == QDialog::Accepted ? std::optional<QString>(dialog->name()) : std::nullopt);
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.resolve(std::nullopt); });
    dialog->open();
    const std::optional<QString> name = co_await answer;
    if (!name || !store || !savedQueries)
        co_return;
    const QString text = store->text();

    const auto ended = qScopeGuard([&] {
        if (self)
            Q_EMIT self->saveEnded();
    });
    const std::optional<QUrl> file = co_await savedQueries->saveAsNew(*name, text);
    if (!store)
        co_return;
    if (!file) {
        store->noteInfo(QStringLiteral("could not save query"));
        co_return;
    }
    const QString path = file->toLocalFile();
    store->bindSavedFile(path, text);
    if (workspace)
        workspace->retitleTab(tabID, QFileInfo(path).completeBaseName());
}

} // namespace pelidor
