/*
 * Supplies the functions that create the view for each kind of tab, so that the caller needs no
 * knowledge of the concrete classes. An SQL tab gets a real SQLTabView, while tables and the
 * structure editor get a centred label on an otherwise empty pane. Every call makes a new widget
 * under the given parent.
 */
#include "app/tabs/TabViews.h"

#include "app/sqleditor/SQLTabView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelidor {

namespace {

// Stands in for a tab view that is not there yet.
QWidget *placeholder(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(objectName);
    // Constructing the layout with the pane installs it there; the pane owns both layout and
    // label, so deleting it frees them.
    auto *layout = new QVBoxLayout(pane);
    auto *label = new QLabel(text, pane);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return pane;
}

} // namespace

TabViews TabViews::standard()
{
    TabViews views;
    // Takes the whole argument list to fit the function type, but uses only the parent.
    views.tableTab = [](ConnectionWorkspace *, TableTabStore *, const QUuid &, const AppSeams &, QWidget *parent) {
        return placeholder(QStringLiteral("tableTabPlaceholder"), QStringLiteral("Table"), parent);
    };
    views.sqlTab = [](ConnectionWorkspace *workspace, SQLEditorStore *store, const QUuid &tabID,
                      SavedQueriesModel *savedQueries, const AppSeams &seams, QWidget *parent) -> QWidget * {
        return new SQLTabView(workspace, store, tabID, savedQueries, seams, parent);
    };
    views.structureEditor = [](ConnectionWorkspace *, StructureEditorStore *, const QUuid &, std::function<void()>,
                               std::function<void()>, const AppSeams &, QWidget *parent) {
        return placeholder(QStringLiteral("structureEditorPlaceholder"), QStringLiteral("Structure"), parent);
    };
    return views;
}

} // namespace pelidor
