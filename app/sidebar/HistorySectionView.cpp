#include "app/sidebar/HistorySectionView.h"

#include "app/connections/TextStyles.h"
#include "app/sidebar/HistoryListModel.h"
#include "app/sidebar/SaveQueryPrompt.h"
#include "app/sidebar/SectionListView.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/workspace/ConnectionWorkspace.h"

#include <QListView>
#include <QMenu>
#include <QVBoxLayout>

namespace pelidor {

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
                                                                        : TextStyles::secondaryText(palette);
          },
          QStringLiteral("No history yet"), fonts, this))
{
    setObjectName(QStringLiteral("historyList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    connect(m_list->list(), &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const std::optional<QueryHistoryEntry> entry = m_model->entry(index.row()))
            insert(*entry);
    });
    connect(m_list->list(), &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        QListView *list = m_list->list();
        QMenu *menu = makeContextMenu(list->indexAt(position).row(), this);
        if (!menu)
            return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list->viewport()->mapToGlobal(position));
    });
}

QMenu *HistorySectionView::makeContextMenu(int row, QWidget *parent)
{
    const std::optional<QueryHistoryEntry> entry = m_model->entry(row);
    if (!entry)
        return nullptr;
    auto *menu = new QMenu(parent);
    const QPointer<HistorySectionView> self = this;
    menu->addAction(QStringLiteral("Insert into Editor"), menu, [self, entry = *entry] {
        if (self)
            self->insert(entry);
    });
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
    if (m_workspace)
        m_workspace->insertSQL(entry.sql);
}

void HistorySectionView::saveAsQuery(const QueryHistoryEntry &entry)
{
    auto *prompt = new SaveQueryPrompt(window());
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    connect(prompt, &QDialog::accepted, prompt,
            [prompt, savedQueries = m_savedQueries, beeper = m_seams.beeper, sql = entry.sql] {
                save(savedQueries, beeper, prompt->name(), sql);
            });
    prompt->open();
}

QCoro::Task<> HistorySectionView::save(QPointer<SavedQueriesModel> savedQueries, std::shared_ptr<Beeper> beeper,
                                       QString name, QString sql)
{
    std::optional<QUrl> saved;
    if (savedQueries)
        saved = co_await savedQueries->saveAsNew(std::move(name), std::move(sql));
    if (!saved)
        beeper->beep();
}

} // namespace pelidor
