#pragma once

#include "app/base/AppFonts.h"
#include "core/models/TableIdentifier.h"

#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QTableView;
class QToolButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

class ConnectionWorkspace;
class ImportStore;
class NewTableColumnsModel;

// The wizard's target step: append to or empty and reload an existing table picked from the
// workspace's tables, or create a new table whose name, schema and columns are edited here.
class ImportTargetStep : public QWidget
{
    Q_OBJECT
public:
    ImportTargetStep(ImportStore *store, ConnectionWorkspace *workspace, const AppFonts &fonts,
                     QWidget *parent = nullptr);

    // The tables the menu offers: those of the visible schemas, in schema and catalog order.
    static QList<TableIdentifier> catalogTables(const ConnectionWorkspace *workspace);

    void refresh();

    QToolButton *tableButton() const { return m_tableButton; }
    QMenu *tableMenu() const { return m_tableMenu; }
    kit::BusyIndicator *loadingIndicator() const { return m_loading; }
    QLineEdit *newTableName() const { return m_name; }
    QLineEdit *newTableSchema() const { return m_schema; }
    QTableView *columnsView() const { return m_columns; }

private:
    void rebuildTableMenu();

    QPointer<ImportStore> m_store;
    QPointer<ConnectionWorkspace> m_workspace;
    QButtonGroup *m_modes = nullptr;
    QWidget *m_existing = nullptr;
    QToolButton *m_tableButton = nullptr;
    QMenu *m_tableMenu = nullptr;
    kit::BusyIndicator *m_loading = nullptr;
    QWidget *m_truncateWarning = nullptr;
    QWidget *m_targetError = nullptr;
    QLabel *m_targetErrorText = nullptr;
    QWidget *m_newTable = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_schema = nullptr;
    NewTableColumnsModel *m_columnsModel = nullptr;
    QTableView *m_columns = nullptr;
    QWidget *m_validation = nullptr;
    QLabel *m_validationText = nullptr;
};

} // namespace pelidor
