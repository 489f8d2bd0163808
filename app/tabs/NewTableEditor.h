#pragma once

#include "app/base/AppSeams.h"
#include "app/base/TabViews.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

class ConnectionWorkspace;
class StructureEditorStore;

// The editor of a new-table tab: the schema and an editable table name, the structure editor
// over the tab's create-mode store, and, while something is staged, the count, preview, discard
// and "Create Table". Creating asks first on a production connection (one question at a time);
// once the table exists the workspace replaces the tab by the table's own tab. The buttons run the window's commands, which reach persist() and preview()
// through the structure editor's record. The name field takes the focus given to the editor.
class NewTableEditor : public QWidget
{
    Q_OBJECT
public:
    NewTableEditor(ConnectionWorkspace *workspace, StructureEditorStore *store, QUuid tabID, const TabViews &views,
                   AppSeams seams, QWidget *parent = nullptr);
    ~NewTableEditor() override;

    // "Create Table" and the structure editor's persist command.
    void persist();
    // The preview sheet of the statements creating would run; none when there are none.
    void preview();

    QLineEdit *nameField() const { return m_name; }
    QWidget *toolbar() const { return m_toolbar; }
    QLabel *stagedLabel() const { return m_staged; }
    QToolButton *previewButton() const { return m_previewButton; }
    QToolButton *discardButton() const { return m_discardButton; }
    QPushButton *createButton() const { return m_create; }
    kit::BusyIndicator *progress() const { return m_progress; }
    // The open preview sheet; null while none is shown.
    QDialog *previewSheet() const { return m_previewSheet; }

private:
    void updateFromStore();

    const QPointer<ConnectionWorkspace> m_workspace;
    const QPointer<StructureEditorStore> m_store;
    const AppSeams m_seams;
    QLabel *m_schema;
    QLineEdit *m_name;
    QWidget *m_toolbar = nullptr;
    QLabel *m_staged;
    QToolButton *m_previewButton;
    QToolButton *m_discardButton;
    QPushButton *m_create;
    kit::BusyIndicator *m_progress;
    QPointer<QDialog> m_previewSheet;
    bool m_askingPersist = false; // the production question is open
};

} // namespace pelidor
