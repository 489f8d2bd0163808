#pragma once

#include "app/sidebar/ObjectMenuAction.h"
#include "app/sidebar/SchemaMenuAction.h"
#include "core/models/DatabaseObject.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace pelidor {

class ConnectionWorkspace;
class DestructiveConfirmation;
class ExportStore;
class ImportStore;

// What a click on an object row and each item of the object and schema menus do: tabs through
// the workspace, the export and import sheets through the presenters the view sets, a drop or
// truncation through its typed confirmation. A sheet opens over the tabs only once what their
// views hold typed is staged; a value refused there opens none, and stays where it is typed.
class ObjectBrowserActions final : public QObject
{
    Q_OBJECT
public:
    // The sheets of the object menus; the view shows them.
    struct Presenters {
        std::function<void(std::unique_ptr<ExportStore>)> exportTable;
        std::function<void(const QString &schema)> exportTables;
        std::function<void(std::unique_ptr<ImportStore>)> importTable;
    };

    ObjectBrowserActions(ConnectionWorkspace *workspace, DestructiveConfirmation *confirmation,
                         QObject *parent = nullptr);

    void setPresenters(Presenters presenters) { m_presenters = std::move(presenters); }

    // A click on an object row, or the menu's "Open": the workspace's own rule for the kind.
    void open(const DatabaseObject &object);
    void handleMenuAction(ObjectMenuAction action, const DatabaseObject &object);
    void handleSchemaMenuAction(SchemaMenuAction action, const QString &schema);

private:
    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<DestructiveConfirmation> m_confirmation;
    Presenters m_presenters;
};

} // namespace pelidor
