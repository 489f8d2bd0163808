/*
 * Lets the user pick the import mode and then shows one of two panels: a table menu for the modes
 * that use an existing table, or name, schema and columns for a new one. Each input writes
 * straight to the store, and refresh() copies the store's state back into the widgets. The
 * handlers are arranged so that this copying does not count as user input. The table menu follows
 * a separate path: it is rebuilt from the workspace whenever the catalog or the display of system
 * schemas changes. Store changes are not observed here, so the owner calls refresh() after them.
 */
#include "app/importexport/ImportTargetStep.h"

#include "app/base/LiftLengthLimit.h"
#include "app/importexport/NewTableColumnsModel.h"
#include "app/importexport/SheetParts.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SegmentedPicker.h"
#include "app/kit/ShowText.h"
#include "app/kit/SymbolLabel.h"
#include "core/util/LongText.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ImportStore.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QToolButton>

namespace pelidor {

using namespace kit;

ImportTargetStep::ImportTargetStep(ImportStore *store, ConnectionWorkspace *workspace, const AppFonts &fonts,
                                   QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_workspace(workspace)
{
    setFont(fonts.ui);

    QList<std::pair<QString, int>> modes;
    // The mode's integer value becomes the button's id. The toggle handler casts it back to a
    // mode, and refresh() uses it to find the button to check.
    for (const ImportTargetMode mode : allImportTargetModes)
        modes.append({rawValue(mode), int(mode)});
    const SegmentedPicker picker = segmentedPicker(QStringLiteral("Import into"), modes);
    m_modes = picker.group;
    // The segments also show the store's mode; only another mode is a choice.
    connect(m_modes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // One switch toggles two buttons, the old one off and the new one on; checked drops the
        // first. The comparison with the store drops the toggle that refresh() itself causes.
        if (checked && m_store && ImportTargetMode(id) != m_store->mode())
            m_store->setMode(ImportTargetMode(id));
    });

    // An existing table.
    m_tableButton = new QToolButton;
    // The button has no action of its own, so a click opens the menu at once.
    m_tableButton->setPopupMode(QToolButton::InstantPopup);
    m_tableButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_tableButton->setFixedWidth(260);
    m_tableButton->setAccessibleName(QStringLiteral("Table"));
    m_tableMenu = new QMenu(m_tableButton);
    m_tableButton->setMenu(m_tableMenu);
    m_loading = busyIndicator();
    m_loading->setAccessibleName(QStringLiteral("Loading the table's columns"));
    m_truncateWarning = withSymbol(
        "exclamationmark.triangle",
        SheetParts::toneLabel(QStringLiteral(
                                  "Emptied and loaded in ONE transaction \u2014 a failed import restores the table."),
                              SheetParts::Tone::Warning, fonts));
    const SheetParts::Notice targetError = SheetParts::failureNotice(fonts);
    m_targetError = targetError.row;
    m_targetErrorText = targetError.text;
    m_existing =
        Column{
            Row{plainLabel(QStringLiteral("Table"), fonts.ui), m_tableButton, m_loading, st},
            m_truncateWarning,
            m_targetError,
            st,
        }
            .spacing(Space::pt10)
            .emerge(this);

    // A new table.
    m_name = liftLengthLimit(new QLineEdit);
    m_name->setPlaceholderText(QStringLiteral("table name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_schema = liftLengthLimit(new QLineEdit);
    m_schema->setPlaceholderText(QStringLiteral("public"));
    m_schema->setFixedWidth(110);
    m_schema->setAccessibleName(QStringLiteral("Schema"));
    // textEdited reports typing but not text set by code. When refresh() puts the store's name
    // into the field, nothing is sent back to the store.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_store)
            m_store->setNewTableName(text);
    });
    connect(m_schema, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_store)
            m_store->setNewTableSchema(text);
    });
    m_columnsModel = new NewTableColumnsModel(store, this);
    m_columns = new QTableView;
    m_columns->setModel(m_columnsModel);
    m_columns->verticalHeader()->hide();
    // The name column takes the width that the fixed-width type column leaves.
    m_columns->horizontalHeader()->setSectionResizeMode(NewTableColumnsModel::NameColumn, QHeaderView::Stretch);
    m_columns->setColumnWidth(NewTableColumnsModel::TypeColumn, 160);
    m_columns->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_columns->setAccessibleName(QStringLiteral("New table columns"));
    const SheetParts::Notice validation = SheetParts::failureNotice(fonts);
    m_validation = validation.row;
    m_validationText = validation.text;
    m_newTable =
        Column{
            Row{plainLabel(QStringLiteral("Name"), fonts.ui), grow(m_name),
                plainLabel(QStringLiteral("Schema"), fonts.ui), m_schema},
            grow(m_columns),
            m_validation,
        }
            .spacing(Space::pt10)
            .emerge(this);

    Column{align(Qt::AlignLeft, picker.row), grow(m_existing), grow(m_newTable)}.spacing(Space::pt10).attachTo(this);

    // The workspace may be null. The step then works without these updates, and the menu stays
    // empty because catalogTables() returns an empty list.
    if (workspace) {
        connect(workspace, &ConnectionWorkspace::catalogChanged, this, &ImportTargetStep::rebuildTableMenu);
        connect(workspace, &ConnectionWorkspace::showsSystemSchemasChanged, this, &ImportTargetStep::rebuildTableMenu);
    }
    // The signals above report later changes only, so the menu is filled once from the tables
    // already known.
    rebuildTableMenu();
    refresh();
}

QList<TableIdentifier> ImportTargetStep::catalogTables(const ConnectionWorkspace *workspace)
{
    return workspace ? CatalogTables::flattened(workspace->visibleTables()) : QList<TableIdentifier>();
}

void ImportTargetStep::rebuildTableMenu()
{
    // Clearing deletes the actions the menu owns and with them their connections, so a rebuild
    // leaves no handlers for tables that are gone.
    m_tableMenu->clear();
    for (const TableIdentifier &table : catalogTables(m_workspace)) {
        QAction *action = m_tableMenu->addAction(SheetParts::literal(nameForDisplay(table.displayName())));
        // The table is captured by value, because the list being looped over is a temporary that
        // no longer exists when the action is triggered.
        connect(action, &QAction::triggered, this, [this, table] {
            if (m_store)
                m_store->selectExistingTable(table);
        });
    }
}

void ImportTargetStep::refresh()
{
    if (!m_store)
        return;
    const ImportTargetMode mode = m_store->mode();
    // When this changes the checked button, idToggled fires, but the store already has that mode
    // and the handler does nothing.
    m_modes->button(int(mode))->setChecked(true);
    const bool creating = mode == ImportTargetMode::CreateTable;
    m_existing->setVisible(!creating);
    m_newTable->setVisible(creating);

    const std::optional<TableIdentifier> &table = m_store->targetTable();
    m_tableButton->setText(table ? SheetParts::literal(nameForDisplay(table->displayName()))
                                 : QStringLiteral("Choose a table\u2026"));
    // Loading is inferred rather than reported: a table is chosen, but neither its info nor an
    // error has arrived. With no table chosen the indicator stays hidden, and either result hides
    // it again.
    m_loading->setVisible(table && !m_store->targetInfo() && !m_store->targetError());
    // The warning lies inside the existing-table panel, so for CreateTable it is hidden twice
    // over; of the other modes just TruncateThenLoad shows it.
    m_truncateWarning->setVisible(mode == ImportTargetMode::TruncateThenLoad);
    m_targetErrorText->setText(shownText(m_store->targetError().value_or(QString())));
    m_targetError->setVisible(m_store->targetError().has_value());

    showText(m_name, m_store->newTableName());
    showText(m_schema, m_store->newTableSchema());
    // The validation row belongs to the new-table panel. Whatever the store returns in the other
    // modes, that panel's visibility keeps it off the screen.
    const std::optional<QString> invalid = m_store->newTableValidationError();
    m_validationText->setText(shownText(invalid.value_or(QString())));
    m_validation->setVisible(invalid.has_value());
}

} // namespace pelidor
