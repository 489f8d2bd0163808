#pragma once

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"
#include "app/sidebar/DestructiveAction.h"
#include "app/sidebar/SavedQueriesSectionView.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace pelidor {

namespace kit {
class SearchField;
}

class AppRoot;
class BrowserTabSelection;
class ConnectionWorkspace;
class DatabasePickerButton;
class HistorySectionView;
class ObjectBrowserModel;
class ObjectTreeView;
class SavedQueriesModel;

// The panel beside a connection's tabs: the database picker, the refresh button and (in the
// objects mode) the search field above the content of the window's browser mode: the schemas
// and their objects ("Loading objects…" while the catalog loads, "Objects unavailable" when it
// failed), the saved queries, or the query history. The objects' menus open tabs, the export
// and import sheets, and the typed confirmation of a drop or truncation, whose failure shows
// "Destructive Action Failed". Thin over the parts of ObjectBrowserModel.
class ObjectBrowserView final : public QWidget
{
    Q_OBJECT
public:
    using DestructiveAction = pelidor::DestructiveAction;

    ObjectBrowserView(ConnectionWorkspace *workspace, BrowserTabSelection *browserTab, SavedQueriesModel *savedQueries,
                      SavedQueriesSectionView::OpenFile openSavedQuery, AppSeams seams, const AppFonts &fonts,
                      QWidget *parent = nullptr);
    ~ObjectBrowserView() override;

    // The shell's object browser of a connection with a workspace: saved queries open as SQL
    // tabs of that workspace, and every request to focus the database picker reaches it.
    static QWidget *make(AppRoot *root, const QUuid &connectionID, BrowserTabSelection *browserTab,
                         const AppSeams &seams, QWidget *parent);

    // Gives the database picker the keyboard focus.
    void focusDatabasePicker();

    ObjectBrowserModel *model() const { return m_model; }
    DatabasePickerButton *databasePicker() const { return m_picker; }
    QToolButton *refreshButton() const { return m_refresh; }
    QLineEdit *searchField() const;
    ObjectTreeView *objectList() const { return m_tree; }
    QCheckBox *systemSchemasCheckBox() const { return m_systemSchemas; }
    HistorySectionView *historyView() const { return m_history; }
    SavedQueriesSectionView *savedQueriesView() const { return m_saved; }
    // The page the content area shows now.
    QWidget *currentContent() const;
    // The open typed confirmation; null when none.
    QDialog *confirmationSheet() const { return m_confirmation; }

private:
    QWidget *makeHeader(const AppFonts &fonts);
    QWidget *makeObjectsPage(const AppFonts &fonts);
    void updateHeader();
    void updateMode();
    void updatePickerMenu();
    void pendingDestructiveChanged();
    void destructiveErrorChanged();

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<BrowserTabSelection> m_browserTab;
    AppSeams m_seams;
    AppFonts m_fonts;
    ObjectBrowserModel *m_model;
    DatabasePickerButton *m_picker = nullptr;
    QToolButton *m_refresh = nullptr;
    kit::SearchField *m_search = nullptr;
    QStackedWidget *m_modes = nullptr;
    QStackedWidget *m_objectsContent = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_unavailable = nullptr;
    QWidget *m_listPage = nullptr;
    ObjectTreeView *m_tree = nullptr;
    QCheckBox *m_systemSchemas = nullptr;
    SavedQueriesSectionView *m_saved = nullptr;
    HistorySectionView *m_history = nullptr;
    QPointer<QDialog> m_confirmation;
    QString m_confirmationID;
    bool m_showingError = false;
};

} // namespace pelidor
