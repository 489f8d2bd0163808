#pragma once

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"
#include "core/importexport/ExportOptions.h"
#include "core/workspace/CatalogTables.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace pelidor {

class ConnectionWorkspace;
class ExportOptionsForm;
class ExportStore;

// The sheet that exports many tables of the workspace's selected database, one file each into a
// chosen folder. Until "Export…" has a folder, the chosen tables and the options are the
// sheet's own; then it makes an export store over them and shows its run. "Back" from a
// cancelled or failed run returns to the same choice. The close action comes from the host;
// the sheet tears its store down when it goes away. Escape does nothing.
class MultiTableExportSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;
    static constexpr int sheetHeight = 480;

    MultiTableExportSheet(ConnectionWorkspace *workspace, std::optional<QString> preselectedSchema,
                          std::function<void()> onClose, const AppFonts &fonts, AppSeams seams,
                          QWidget *parent = nullptr);
    ~MultiTableExportSheet() override;

    // The tables on offer, by schema, each schema's sorted by name.
    QList<CatalogTables::Group> tablesBySchema() const;
    // The chosen tables that are on offer, in the order of the list: the export order.
    QList<TableIdentifier> orderedSelection() const;
    const QSet<TableIdentifier> &selection() const { return m_selection; }
    void setSelected(const TableIdentifier &table, bool selected);
    ExportStore *exportStore() const;
    ExportOptionsForm *optionsForm() const { return m_form; }
    // "picker", or the store's phase: "running", "cancelled", "finished", "failed".
    QString pageText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makePicker();
    QWidget *makeRunStates(ExportStore *store);
    void rebuildList();
    void refreshSelection();
    void refreshRunStates();
    void preselect(const QString &schema);
    void exportTapped();
    void startExport(const QList<TableIdentifier> &tables, const QString &folder);
    void dropStore();
    void closeSheet();

    QPointer<ConnectionWorkspace> m_workspace;
    const std::function<void()> m_onClose;
    const AppFonts m_fonts;
    const AppSeams m_seams;

    QSet<TableIdentifier> m_selection;
    ExportOptions m_options;
    QPointer<ExportStore> m_exportStore;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_picker = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<std::pair<TableIdentifier, QCheckBox *>> m_boxes;
    ExportOptionsForm *m_form = nullptr;
    QPushButton *m_export = nullptr;
    QWidget *m_runStates = nullptr;
    bool m_choosing = false;
};

} // namespace pelidor
