/*
 * Puts a HistoryListModel into a SectionListView and gives its rows their actions. A row number is
 * used only to fetch the entry at the moment of the double click or the menu request; from there
 * on the entry itself is passed along, because a history change resets the rows and the same
 * number may then mean another statement. Inserting goes through the workspace, while saving goes
 * through a name dialog that can finish without this view.
 */
#include "app/sidebar/HistorySectionView.h"

#include "app/base/SavedQueryNameDialog.h"
#include "app/base/TextStyles.h"
#include "app/base/WhenDone.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"
#include "app/sidebar/HistoryListModel.h"
#include "app/sidebar/SectionListView.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/workspace/ConnectionWorkspace.h"

#include <QMenu>

namespace pelidor {

// The list is built from m_model and its callbacks use it, so m_model has to be declared before
// m_list in the class.
HistorySectionView::HistorySectionView(ConnectionWorkspace *workspace, SavedQueriesModel *savedQueries, AppSeams seams,
                                       const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_savedQueries(savedQueries)
    , m_seams(std::move(seams))
    , m_model(new HistoryListModel(workspace, this))
    , m_list(new SectionListView(
          m_model, HistoryListModel::SymbolRole,
          [](const QModelIndex &index, const QPalette &palette) {
              return index.data(HistoryListModel::IsErrorRole).toBool() ? TextStyles::red()
                                                                        : kit::toneColor(palette, kit::Tone::Secondary);
          },
          QStringLiteral("No history yet"),
          {.doubleClicked =
               [this](int row) {
                   // A row outside the model gives no entry, and the double click then does
                   // nothing.
                   if (const std::optional<QueryHistoryEntry> entry = m_model->entry(row))
                       insert(*entry);
               },
           .contextMenu = [this](int row, QWidget *parent) { return makeContextMenu(row, parent); }},
          fonts, this))
{
    setObjectName(QStringLiteral("historyList"));
    kit::Column{m_list}.attachTo(this);
}

// Returns null for a row without an entry, so the caller has to check. The menu belongs to the
// given parent, and nothing here deletes it earlier.
QMenu *HistorySectionView::makeContextMenu(int row, QWidget *parent)
{
    const std::optional<QueryHistoryEntry> entry = m_model->entry(row);
    if (!entry)
        return nullptr;
    auto *menu = new QMenu(parent);
    // The menu is the context of its own actions and hangs on a parent that may outlive this view,
    // so the actions that need the view hold it weakly.
    const QPointer<HistorySectionView> self = this;
    menu->addAction(QStringLiteral("Insert into Editor"), menu, [self, entry = *entry] {
        if (self)
            self->insert(entry);
    });
    // Copying takes the clipboard and the statement into the lambda, so it needs neither the view
    // nor the model.
    menu->addAction(QStringLiteral("Copy"), menu,
                    [clipboard = m_seams.clipboard, sql = entry->sql] { clipboard->setText(sql); });
    menu->addAction(QStringLiteral("Save as Query…"), menu, [self, entry = *entry] {
        if (self)
            self->saveAsQuery(entry);
    });
    return menu;
}

void HistorySectionView::insert(const QueryHistoryEntry &entry)
{
    // Without a workspace there is no editor to insert into, and the call does nothing.
    if (m_workspace)
        m_workspace->insertSQL(entry.sql);
}

void HistorySectionView::saveAsQuery(const QueryHistoryEntry &entry)
{
    auto *prompt = new SavedQueryNameDialog(QStringLiteral("Save as Query"), QString(), QStringLiteral("query"),
                                            window());
    prompt->setWindowModality(Qt::ApplicationModal);
    // open() returns at once, so no code here is left to delete the dialog; it deletes itself when
    // closed.
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog, not this view, is the connection's context: it is a child of the window and may
    // be accepted after the view is gone. For the same reason the lambda captures copies and
    // leaves out this.
    connect(prompt, &QDialog::accepted, prompt,
            [prompt, savedQueries = m_savedQueries, seams = m_seams, sql = entry.sql] {
                // The saved queries may have gone while the dialog was open; the beep tells the
                // user that nothing was saved.
                if (!savedQueries) {
                    seams.beeper->beep();
                    return;
                }
                // The save goes on without the view; so does telling why it failed.
                whenDone(savedQueries.data(), savedQueries->saveAsNew(prompt->name(), sql),
                         [seams](SavedQueriesModel &, const Result<QUrl, QString> &saved) {
                             if (saved.isFailure())
                                 SavedQueryNameDialog::tellSaveFailure(seams, saved.error());
                         });
            });
    prompt->open();
}

} // namespace pelidor
