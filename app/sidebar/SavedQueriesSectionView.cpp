/*
 * Joins the list of saved queries to what can be done with one of them. A row number from the list
 * becomes a node through the list model, and the actions then work on a copy of that node, its URL
 * or its path. A double-click and the menu's first item both lead to open(), which hands the text
 * on once it has been read.
 */
#include "app/sidebar/SavedQueriesSectionView.h"

#include "app/base/WhenDone.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"
#include "app/sidebar/SavedQueriesListModel.h"
#include "app/sidebar/SectionListView.h"
#include "core/persistence/SavedQueriesModel.h"

#include <QMenu>

namespace pelidor {

// Members are initialised in declaration order and m_list is given m_model, so m_model must stay
// declared before it.
SavedQueriesSectionView::SavedQueriesSectionView(SavedQueriesModel *savedQueries, OpenFile openFile, AppSeams seams,
                                                 const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_savedQueries(savedQueries)
    , m_openFile(std::move(openFile))
    , m_seams(std::move(seams))
    , m_model(new SavedQueriesListModel(savedQueries, this))
    , m_list(new SectionListView(
          m_model, SavedQueriesListModel::SymbolRole,
          [](const QModelIndex &, const QPalette &palette) { return kit::toneColor(palette, kit::Tone::Secondary); },
          QStringLiteral("No saved queries"),
          {.doubleClicked =
               [this](int row) {
                   if (const std::optional<SavedQueryNode> node = m_model->node(row))
                       open(*node);
               },
           .contextMenu = [this](int row, QWidget *parent) { return makeContextMenu(row, parent); }},
          fonts, this))
{
    setObjectName(QStringLiteral("savedQueriesList"));
    kit::Column{m_list}.attachTo(this);
}

QMenu *SavedQueriesSectionView::makeContextMenu(int row, QWidget *parent)
{
    const std::optional<SavedQueryNode> node = m_model->node(row);
    if (!node)
        return nullptr;
    auto *menu = new QMenu(parent);
    // The caller owns the menu, which may outlive this view; the guard then makes "Open" do
    // nothing.
    const QPointer<SavedQueriesSectionView> self = this;
    menu->addAction(QStringLiteral("Open"), menu, [self, node = *node] {
        if (self)
            self->open(node);
    });
    // Holds its own revealer and path, so it needs neither the view nor the model.
    menu->addAction(QStringLiteral("Show in Folder"), menu,
                    [revealer = m_seams.folderRevealer, path = node->url.toLocalFile()] { revealer->reveal(path); });
    menu->addSeparator();
    // Bound to the URL and not to the row, so a reload while the menu is open cannot turn it to
    // another query.
    menu->addAction(QStringLiteral("Delete"), menu, [savedQueries = m_savedQueries, url = node->url] {
        if (savedQueries)
            savedQueries->deleteItem(url);
    });
    return menu;
}

void SavedQueriesSectionView::open(const SavedQueryNode &node)
{
    if (node.kind != SavedQueryNode::Kind::Query)
        return;
    if (!m_savedQueries) {
        m_seams.beeper->beep();
        return;
    }
    // The query opens even when the sidebar has gone meanwhile; one that cannot be read beeps.
    whenDone(m_savedQueries.data(), m_savedQueries->read(node.url),
             [openFile = m_openFile, beeper = m_seams.beeper,
              path = node.url.toLocalFile()](SavedQueriesModel &, const std::optional<QString> &text) {
                 // The lambda holds the callback, beeper and path instead of the view. Only a
                 // missing text beeps; one that is present but empty still opens.
                 if (!text)
                     beeper->beep();
                 else if (openFile)
                     openFile(path, *text);
             });
}

} // namespace pelidor
