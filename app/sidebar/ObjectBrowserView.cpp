/*
 * Builds the browser panel and keeps its widgets in step with the parts of ObjectBrowserModel.
 * Input goes from the widgets to those parts, and their signals come back to update methods that
 * read the state afresh. Two nested stacks choose the content: the outer one follows the browser
 * tab, the inner one the state of the catalog's load. Drops and truncations arrive as a pending
 * action, for which the view opens, replaces or dismisses one confirmation sheet.
 */
#include "app/sidebar/ObjectBrowserView.h"

#include "app/base/AppEnvironment.h"
#include "app/base/AppRoot.h"
#include "app/base/BrowserTab.h"
#include "app/base/CommandDefinition.h"
#include "app/base/SheetPresenter.h"
#include "app/base/WhenDone.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ClearButton.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SearchField.h"
#include "app/kit/ShowText.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/TextTone.h"
#include "app/sidebar/DatabasePickerButton.h"
#include "app/sidebar/DestructiveConfirmation.h"
#include "app/sidebar/HistorySectionView.h"
#include "app/sidebar/ObjectBrowserActions.h"
#include "app/sidebar/ObjectBrowserHeaderModel.h"
#include "app/sidebar/ObjectBrowserModel.h"
#include "app/sidebar/ObjectListRows.h"
#include "app/sidebar/ObjectSearchModel.h"
#include "app/sidebar/ObjectTreeView.h"
#include "app/sidebar/TypedConfirmationSheet.h"
#include "core/persistence/SavedQueriesModel.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

ObjectBrowserView::ObjectBrowserView(ConnectionWorkspace *workspace, BrowserTabSelection *browserTab,
                                     SavedQueriesModel *savedQueries, SavedQueriesSectionView::OpenFile openSavedQuery,
                                     AppSeams seams, const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_browserTab(browserTab)
    , m_seams(std::move(seams))
    , m_fonts(fonts)
    , m_model(new ObjectBrowserModel(workspace, this))
{
    // The parameter seams has been moved from by now, so the body must use m_seams.
    setObjectName(QStringLiteral("objectBrowser"));
    setFont(fonts.ui);
    // The lambdas may hold this because the actions belong to the model, a child of this view, and
    // are deleted with it.
    m_model->actions()->setPresenters({
        .exportTable =
            [this](std::unique_ptr<ExportStore> store) {
                // Without a seam to present it, the store is destroyed on return and no sheet
                // appears.
                if (m_seams.sheets.presentExport)
                    m_seams.sheets.presentExport(std::move(store), m_seams, this);
            },
        .exportTables =
            [this](const QString &schema) {
                if (m_workspace && m_seams.sheets.presentMultiTableExport)
                    m_seams.sheets.presentMultiTableExport(m_workspace, schema, m_seams, this);
            },
        .importTable =
            [this](std::unique_ptr<ImportStore> store) {
                if (m_seams.sheets.presentImport)
                    m_seams.sheets.presentImport(std::move(store), m_workspace, m_seams, this);
            },
    });

    // The stack comes first because makeObjectsPage uses it as the parent of its page.
    m_modes = new QStackedWidget(this);
    m_modes->addWidget(makeObjectsPage(fonts));
    m_saved = new SavedQueriesSectionView(savedQueries, std::move(openSavedQuery), m_seams, fonts, m_modes);
    m_modes->addWidget(m_saved);
    m_history = new HistorySectionView(workspace, savedQueries, m_seams, fonts, m_modes);
    m_modes->addWidget(m_history);

    // makeHeader creates the picker, refresh button and search field, which updateHeader and
    // updateMode use without a null check, so it has to run before them.
    Column{makeHeader(fonts), divider(), grow(m_modes)}.spacing(0).attachTo(this);

    connect(m_model->header(), &ObjectBrowserHeaderModel::changed, this, &ObjectBrowserView::updateHeader);
    // Carries changes made on the model's side back to the field, such as the query being emptied
    // when another database is selected.
    connect(m_model->search(), &ObjectSearchModel::queryChanged, this,
            [this] { kit::showText(m_search->field(), m_model->search()->query()); });
    connect(m_model->destructive(), &DestructiveConfirmation::pendingChanged, this,
            &ObjectBrowserView::pendingDestructiveChanged);
    connect(m_model->destructive(), &DestructiveConfirmation::errorChanged, this,
            &ObjectBrowserView::destructiveErrorChanged);
    if (browserTab)
        connect(browserTab, &BrowserTabSelection::tabChanged, this, &ObjectBrowserView::updateMode);
    // The signals report only later changes, so the first state is applied by hand once all
    // widgets exist.
    updateHeader();
    updateMode();
}

ObjectBrowserView::~ObjectBrowserView()
{
    // The sheet's end cancels what it asked about; this view no longer follows that.
    for (QObject *part : {static_cast<QObject *>(m_model->header()), static_cast<QObject *>(m_model->search()),
                          static_cast<QObject *>(m_model->destructive())})
        part->disconnect(this);
    // The sheet was presented over the window, not this panel, so it has to be dismissed
    // explicitly. This happens in the destructor's body, while the members and the model, a child
    // deleted later by the base class, still exist.
    SheetPresenter::dismiss(m_confirmation);
}

QWidget *ObjectBrowserView::make(AppRoot *root, const QUuid &connectionID, BrowserTabSelection *browserTab,
                                 const AppSeams &seams, QWidget *parent)
{
    // An unknown ID yields null, and a placeholder is shown in place of the panel.
    ConnectionWorkspace *workspace = root->manager()->workspaces().value(connectionID);
    if (!workspace)
        return ContentUnavailableView::noConnectionSelected(parent);
    // Reading a saved query may end after the panel has gone; the tab still opens.
    auto openSavedQuery = [root = QPointer(root), connectionID](const QString &path, const QString &text) {
        if (!root)
            return;
        // The workspace is looked up again by ID when the text arrives, so a connection closed in
        // the meantime opens no tab.
        if (ConnectionWorkspace *target = root->manager()->workspaces().value(connectionID))
            target->openSQLFile(path, text);
    };
    auto *view = new ObjectBrowserView(workspace, browserTab, root->savedQueries(), std::move(openSavedQuery), seams,
                                       root->environment()->fonts(), parent);
    // With the view as receiver, Qt drops this connection when the panel is destroyed.
    connect(root, &AppRoot::focusDatabasePickerTickChanged, view, &ObjectBrowserView::focusDatabasePicker);
    return view;
}

QWidget *ObjectBrowserView::makeHeader(const AppFonts &fonts)
{
    m_picker = new DatabasePickerButton(fonts);
    // The picker opens its list; the window's command moves the focus to it, by the key named here.
    // Assistive technology hears what it does, never the database it shows.
    const CommandDefinition &focusPicker = CommandDefinition::of(AppCommands::Command::FocusDatabasePicker);
    m_picker->setToolTip(focusPicker.toolTip());
    m_picker->setAccessibleName(focusPicker.helpText());
    m_picker->setAccessibleDescription(focusPicker.toolTip());
    // Starts empty; updatePickerMenu fills it and refills it whenever the header model changes.
    m_picker->setMenu(new QMenu(m_picker));

    // Not the window's command: this one waits while the catalog loads.
    const CommandDefinition &refreshObjects = CommandDefinition::of(AppCommands::Command::RefreshObjects);
    m_refresh = symbolButton("arrow.clockwise", refreshObjects.toolTip());
    m_refresh->setObjectName(QStringLiteral("refreshObjects"));
    m_refresh->setAccessibleName(refreshObjects.helpText());
    connect(m_refresh, &QToolButton::clicked, m_model->header(), &ObjectBrowserHeaderModel::refresh);

    m_search = new SearchField(QStringLiteral("Search objects"));
    QLineEdit *field = m_search->field();
    field->setObjectName(QStringLiteral("searchObjects"));
    field->setFont(fonts.ui);
    addClearButton(field);
    // QLineEdit emits textChanged for text set by code as well as typed text, so the search does
    // not depend on keystrokes.
    connect(field, &QLineEdit::textChanged, m_model->search(), &ObjectSearchModel::setQuery);

    return Column{
        Row{grow(m_picker), m_refresh}.spacing(Space::pt4),
        m_search,
    }
        .margins(Space::pt8)
        .spacing(Space::pt6)
        .emerge(this);
}

QLineEdit *ObjectBrowserView::searchField() const
{
    return m_search->field();
}

QWidget *ObjectBrowserView::makeObjectsPage(const AppFonts &fonts)
{
    // Serves as the Objects page of m_modes and itself holds three pages, of which updateHeader
    // shows one.
    m_objectsContent = new QStackedWidget(m_modes);

    m_loading = busyView(QStringLiteral("Loading objects…"), m_objectsContent);
    m_loading->setObjectName(QStringLiteral("loadingObjects"));

    m_unavailable = Column{align(Qt::AlignHCenter,
                                 secondaryLabel(QStringLiteral("Objects unavailable"), fonts.secondary)),
                           st}
                        .margins(0, Space::pt12, 0, 0)
                        .emerge(m_objectsContent);
    m_unavailable->setObjectName(QStringLiteral("objectsUnavailable"));

    m_tree = new ObjectTreeView(m_model->rows(), m_model->actions(), fonts);
    m_systemSchemas = new QCheckBox(QStringLiteral("Show System Schemas"));
    m_systemSchemas->setFont(fonts.secondary);
    // The box follows the workspace too: only a change the workspace does not have yet goes to it.
    connect(m_systemSchemas, &QCheckBox::toggled, m_model->header(), [header = m_model->header()](bool shows) {
        // When the workspace turns the switch on, updateHeader checks the box and toggled(true)
        // arrives here; the header already says true, so nothing is sent back. A user's click
        // finds false there and is passed on.
        if (shows != header->showsSystemSchemas())
            header->setShowsSystemSchemas(shows);
    });
    QWidget *bar = Row{m_systemSchemas, st}.margins(Space::pt10).emerge();
    bar->setAutoFillBackground(true);
    m_listPage = Column{grow(m_tree), bar}.spacing(0).emerge(m_objectsContent);

    m_objectsContent->addWidget(m_loading);
    m_objectsContent->addWidget(m_unavailable);
    m_objectsContent->addWidget(m_listPage);
    return m_objectsContent;
}

QWidget *ObjectBrowserView::currentContent() const
{
    // In the Objects mode the outer page is itself a stack, so its current page is returned, for
    // example the loading view; the saved queries and the history are returned directly.
    QWidget *mode = m_modes->currentWidget();
    return mode == m_objectsContent ? m_objectsContent->currentWidget() : mode;
}

void ObjectBrowserView::focusDatabasePicker()
{
    m_picker->setFocus(Qt::ShortcutFocusReason);
}

void ObjectBrowserView::updateHeader()
{
    // Every part of the header is set again from the model on each change, whichever signal caused
    // it, so repeated calls do no harm.
    const ObjectBrowserHeaderModel *header = m_model->header();
    m_picker->setDatabaseName(header->selectedDatabase());
    updatePickerMenu();
    m_refresh->setEnabled(header->canRefresh());
    switch (header->content()) {
    case ObjectBrowserHeaderModel::Content::Loading:
        m_objectsContent->setCurrentWidget(m_loading);
        break;
    case ObjectBrowserHeaderModel::Content::Unavailable:
        m_objectsContent->setCurrentWidget(m_unavailable);
        break;
    case ObjectBrowserHeaderModel::Content::List:
        m_objectsContent->setCurrentWidget(m_listPage);
        break;
    }
    // May emit toggled, whose handler ignores a value the header model already has.
    m_systemSchemas->setChecked(header->showsSystemSchemas());
}

void ObjectBrowserView::updatePickerMenu()
{
    QMenu *menu = m_picker->menu();
    // Clearing deletes the actions this menu owns, and their connections with them, so entries do
    // not pile up between updates.
    menu->clear();
    ObjectBrowserHeaderModel *header = m_model->header();
    const QString selected = header->selectedDatabase();
    for (const QString &database : header->pickerDatabases()) {
        // Only the label goes through nameForDisplay. The comparison and the lambda use the real
        // name, which is what chooseDatabase must receive.
        QAction *action = menu->addAction(nameForDisplay(database));
        if (database == selected) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        connect(action, &QAction::triggered, header, [header, database] { header->chooseDatabase(database); });
    }
}

void ObjectBrowserView::updateMode()
{
    // Without a tab selection, or once it has gone, the panel falls back to the objects.
    const BrowserTab tab = m_browserTab ? m_browserTab->tab() : BrowserTab::Objects;
    switch (tab) {
    case BrowserTab::Objects:
        m_modes->setCurrentWidget(m_objectsContent);
        break;
    case BrowserTab::Saved:
        m_modes->setCurrentWidget(m_saved);
        break;
    case BrowserTab::History:
        m_modes->setCurrentWidget(m_history);
        break;
    }
    // The search field applies to the objects only, so it is hidden in the other modes, and the
    // search model is told which mode is shown.
    m_search->setVisible(tab == BrowserTab::Objects);
    m_model->search()->setObjectsModeShown(tab == BrowserTab::Objects);
}

void ObjectBrowserView::pendingDestructiveChanged()
{
    const std::optional<DestructiveAction> &pending = m_model->destructive()->pending();
    // An open sheet goes when nothing is pending or when the pending action has another ID. If A
    // is replaced by B, A's sheet is dismissed here and the code below opens one for B; if A is
    // still pending, its sheet stays.
    if (m_confirmation && (!pending || pending->id() != m_confirmationID)) {
        m_confirmationID.clear();
        // The member is already null when dismiss runs, so code triggered by the ending sheet
        // finds no open confirmation here.
        SheetPresenter::dismiss(std::exchange(m_confirmation, nullptr));
    }
    if (!pending || m_confirmation)
        return;
    // The sheet's callbacks hold this guarded pointer instead of the view, and do nothing once the
    // confirmation object has gone.
    const QPointer<DestructiveConfirmation> confirmation = m_model->destructive();
    auto *sheet = new TypedConfirmationSheet(
        pending->sheetTitle(), QStringLiteral("This cannot be undone."), pending->objectName(), pending->confirmTitle(),
        confirmation->isProduction(),
        [confirmation] {
            if (confirmation)
                confirmation->confirm();
        },
        [confirmation] {
            if (confirmation)
                confirmation->cancel();
        },
        m_fonts);
    // Copied because pending refers to the model's own state, which may hold another action or
    // none by the time the sheet ends.
    const QString id = pending->id();
    m_confirmationID = id;
    // However the sheet ends, what it asked about is no longer pending.
    m_confirmation = SheetPresenter::present(sheet, window(), [confirmation, id] {
        // The ID check keeps the end of A's sheet from cancelling B when B has become pending in
        // the meantime.
        if (confirmation && confirmation->pending() && confirmation->pending()->id() == id)
            confirmation->cancel();
    });
}

void ObjectBrowserView::destructiveErrorChanged()
{
    const std::optional<QString> &error = m_model->destructive()->error();
    // Returns when the error has been cleared, and also while an alert is up, so that alerts do
    // not stack.
    if (!error || m_showingError)
        return;
    m_showingError = true;
    whenDone(this,
             m_seams.alertAsker->ask(this, AlertQuestion::failure(QStringLiteral("Destructive Action Failed"), *error)),
             [](ObjectBrowserView &view, int) {
                 // The flag is reset before the error is cleared, so an errorChanged that follows
                 // is handled as usual; with no error left, it returns early.
                 view.m_showingError = false;
                 view.m_model->destructive()->clearError();
             });
}

} // namespace pelidor
