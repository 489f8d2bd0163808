// The save commands of a SQL tab: Save, Save As… and a new saved query. The workspace saves; the
// view asks for the file or the name.

#include "app/sqleditor/SQLTabView.h"

#include "app/base/DialogAnswer.h"
#include "app/base/SavedQueryNameDialog.h"
#include "app/base/WhenDone.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

namespace {

// The name typed in the "Save Query" dialog; none when it is cancelled or goes with its window.
QCoro::Task<std::optional<QString>> askQueryName(QWidget *parent, QString proposedName)
{
    auto *dialog = new SavedQueryNameDialog(QStringLiteral("Save Query"), QStringLiteral("Name this saved query."),
                                            proposedName, parent);
    co_return co_await openForAnswer(
        dialog,
        [dialog](int result) {
            // The name is read only on acceptance. An empty name that the dialog accepts still
            // counts as an answer here, not as a cancel.
            return result == QDialog::Accepted ? std::optional<QString>(dialog->name()) : std::nullopt;
        },
        std::optional<QString>());
}

} // namespace

void SQLTabView::save()
{
    if (!m_workspace)
        return;
    // The optional tells two cases apart: a task means the workspace has taken on the save, and
    // saveEnded follows when it finishes; no task means the tab has nowhere to be saved yet, so a
    // name is asked for.
    if (std::optional<QCoro::Task<bool>> saving = m_workspace->saveSQLTab(m_tabID, window()))
        announceSaveEnd(std::move(*saving));
    else
        saveAsSavedQuery();
}

void SQLTabView::saveAs()
{
    if (!m_workspace)
        return;
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::SaveFile;
    request.nameFilters = {QStringLiteral("SQL files (*.sql)")};
    request.defaultSuffix = QStringLiteral("sql");
    request.suggestedName = m_workspace->proposedFileName(m_tabID);
    whenDone(this, m_seams.fileChooser->choose(this, std::move(request)),
             [](SQLTabView &view, const std::optional<QString> &path) {
                 // The workspace is checked again because it can be deleted while the panel is
                 // open. Without a path nothing is written and saveEnded is not emitted.
                 if (path && view.m_workspace)
                     view.announceSaveEnd(view.m_workspace->saveSQLTabToFile(view.m_tabID, *path));
             });
}

// Needs a live workspace for the proposed title; save(), which calls this, checks for one first.
void SQLTabView::saveAsSavedQuery()
{
    whenDone(this, askQueryName(this, m_workspace->tabTitle(m_tabID)),
             [](SQLTabView &view, const std::optional<QString> &name) {
                 if (!name || !view.m_workspace)
                     return;
                 // The result is a failure text, absent on success. A failure is passed on to the
                 // user first, and saveEnded is emitted either way; only a cancelled name dialog
                 // or a lost workspace ends without it.
                 whenDone(&view, view.m_workspace->saveSQLTabAsQuery(view.m_tabID, *name, view.m_savedQueries),
                          [](SQLTabView &view, const std::optional<QString> &failure) {
                              if (failure)
                                  SavedQueryNameDialog::tellSaveFailure(view.m_seams, *failure);
                              Q_EMIT view.saveEnded();
                          });
             });
}

// Takes over the task, so callers move it in. The result is ignored: a false still emits
// saveEnded, and no failure is reported from here.
void SQLTabView::announceSaveEnd(QCoro::Task<bool> save)
{
    whenDone(this, std::move(save), [](SQLTabView &view, bool) { Q_EMIT view.saveEnded(); });
}

} // namespace pelidor
