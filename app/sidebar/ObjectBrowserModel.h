#pragma once

#include "app/sidebar/DestructiveAction.h"
#include "app/sidebar/ObjectKindGroup.h"
#include "app/sidebar/ObjectMenuAction.h"
#include "app/sidebar/SchemaMenuAction.h"
#include "core/driver/SQLDialect.h"
#include "core/models/DatabaseObject.h"
#include "core/workspace/ConnectionSupplier.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelidor {

class ConnectionWorkspace;
class Debouncer;
class ExportStore;
class ImportStore;
class ObjectTreeModel;

// What the object browser of one connection shows and does, without widgets: the database
// picker's entries, whether refresh is possible, what the content area shows for the catalog's
// load, the debounced object search, the expansion of schemas, the rows of the object list with
// the hovered and active rows, what opening a row and each menu item does, and the drop or
// truncation that waits for its typed confirmation.
//
// Lives on the GUI thread beside its view and follows the workspace's signals. The sheets it
// asks for go through the presenters the view sets; a drop or truncation runs in a task that
// holds the model weakly and runs to its end.
class ObjectBrowserModel final : public QObject
{
    Q_OBJECT
public:
    // What the content area of the objects mode shows.
    enum class Content {
        Loading,     // "Loading objects…": nothing loaded yet, or a load is running
        Unavailable, // "Objects unavailable": the last load failed
        List,        // the object list
    };

    // The sheets of the object menus; the view shows them.
    struct Presenters {
        std::function<void(std::unique_ptr<ExportStore>)> exportTable;
        std::function<void(const QString &schema)> exportTables;
        std::function<void(std::unique_ptr<ImportStore>)> importTable;
    };

    static constexpr std::chrono::milliseconds searchDelay{150};
    static constexpr qsizetype searchResultLimit = 50;

    // The dialect is the workspace's, shared with the stores the menus make.
    ObjectBrowserModel(ConnectionWorkspace *workspace, std::shared_ptr<const SQLDialect> dialect,
                       QObject *parent = nullptr);
    ~ObjectBrowserModel() override;

    ConnectionWorkspace *workspace() const;
    ObjectTreeModel *treeModel() const { return m_tree; }
    void setPresenters(Presenters presenters) { m_presenters = std::move(presenters); }

    // --- Header.

    // The databases the picker offers: the workspace's list, with the selected database in
    // front when the list lacks it.
    static QStringList pickerDatabases(const QStringList &databases, const QString &selected);
    QStringList pickerDatabases() const;
    QString selectedDatabase() const;
    void chooseDatabase(const QString &database);
    // Refresh is possible except while a load runs.
    bool canRefresh() const;
    void refresh();
    Content content() const;
    bool showsSystemSchemas() const;
    void setShowsSystemSchemas(bool shows);

    // --- Search and tree.

    const QString &query() const { return m_query; }
    // An empty query shows the tree at once; any other starts a search after a pause.
    void setQuery(const QString &query);
    const QList<DatabaseObject> &searchResults() const { return m_searchResults; }
    // Whether the object list is on screen (the objects mode with a loaded catalog). Showing it
    // runs the search again for the query; hiding it cancels a pending search.
    void setObjectsModeShown(bool shown);

    const QSet<QString> &expandedSchemas() const { return m_expandedSchemas; }
    void toggleSchema(const QString &schema);
    // The key of the object the active tab shows: a table tab's table in the selected database.
    std::optional<QString> activeObjectKey() const;
    const std::optional<QString> &hoveredObjectID() const { return m_hoveredObjectID; }
    // The pointer entered the row with the key.
    void pointerEntered(const QString &key);
    // The pointer left the row with the key: a schema row clears the hover whatever it names,
    // an object row only while it still names that row.
    void pointerLeft(const QString &key, bool isSchemaRow);

    // --- Actions.

    // A click on an object row: tables, views and materialized views open in a table tab, a
    // function's definition in a new SQL tab, a sequence nothing.
    void open(const DatabaseObject &object);
    void handleMenuAction(ObjectMenuAction action, const DatabaseObject &object);
    void handleSchemaMenuAction(SchemaMenuAction action, const QString &schema);

    const std::optional<DestructiveAction> &pendingDestructive() const { return m_pendingDestructive; }
    // The confirmation was answered: confirming clears the pending action, then runs it.
    void confirmDestructive();
    void cancelDestructive();
    // Whether the confirmation warns of a production connection (read when it is asked).
    bool isProduction() const;
    // The error text of the last drop or truncation that failed, until the alert is closed.
    const std::optional<QString> &destructiveError() const { return m_destructiveError; }
    void clearDestructiveError();

Q_SIGNALS:
    // The picker's entries, the refresh button, the content area or the system-schema switch.
    void headerChanged();
    void queryChanged();
    void searchResultsChanged();
    void pendingDestructiveChanged();
    void destructiveErrorChanged();

private:
    void selectedDatabaseChanged();
    void phaseChanged();
    void catalogChanged();
    void restartSearch();
    void runSearch();
    void setSearchResults(QList<DatabaseObject> results);
    void rebuildRows();
    void updateActiveObjectKey();
    const QList<ObjectKindGroup> &groups(const QString &schema);
    ConnectionSupplier supplierForSelectedDatabase() const;
    void setDestructiveError(std::optional<QString> error);
    bool isListShown() const;
    // Runs the confirmed action to its end; a failure becomes destructiveError while the model
    // exists.
    static QCoro::Task<> run(QPointer<ObjectBrowserModel> self, QPointer<ConnectionWorkspace> workspace,
                             DestructiveAction action);

    QPointer<ConnectionWorkspace> m_workspace;
    std::shared_ptr<const SQLDialect> m_dialect;
    ObjectTreeModel *m_tree;
    Debouncer *m_search;
    Presenters m_presenters;

    QString m_query;
    QList<DatabaseObject> m_searchResults;
    bool m_objectsModeShown = true;
    QSet<QString> m_expandedSchemas{QStringLiteral("public")};
    std::optional<QString> m_hoveredObjectID;
    // The kind groups of each schema expanded since the catalog last changed.
    QHash<QString, QList<ObjectKindGroup>> m_groups;
    std::optional<DestructiveAction> m_pendingDestructive;
    std::optional<QString> m_destructiveError;
};

} // namespace pelidor
