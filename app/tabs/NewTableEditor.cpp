#include "app/tabs/NewTableEditor.h"

#include "app/base/AppFonts.h"
#include "app/base/CommandButton.h"
#include "app/base/LiftLengthLimit.h"
#include "app/base/ProductionAlert.h"
#include "app/base/SheetPresenter.h"
#include "app/base/TextStyles.h"
#include "app/base/WhenDone.h"
#include "app/grid/SQLPreviewSheet.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/ShowText.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/TextTone.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/StructureEditorStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace pelidor {

namespace {

using Command = AppCommands::Command;

} // namespace

NewTableEditor::NewTableEditor(ConnectionWorkspace *workspace, StructureEditorStore *store, QUuid tabID,
                               const TabViews &views, AppSeams seams, QWidget *parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_store(store)
    , m_seams(std::move(seams))
    , m_schema(kit::secondaryLabel(QString(), AppFonts::defaultFonts().uiSemibold))
    , m_name(liftLengthLimit(new QLineEdit))
    , m_staged(new QLabel)
    , m_previewButton(kit::symbolButton("doc.text.magnifyingglass", Command::PreviewStagedSQL))
    , m_discardButton(kit::symbolButton("arrow.uturn.backward", Command::DiscardStagedEdits,
                                        QStringLiteral("Discard staged structure changes")))
    , m_create(new QPushButton(QStringLiteral("Create Table")))
    , m_progress(kit::busyIndicator())
{
    const AppFonts &fonts = AppFonts::defaultFonts();

    // The header: "schema." and the table's name.
    m_name->setPlaceholderText(QStringLiteral("table name"));
    m_name->setFont(fonts.uiSemibold);
    m_name->setMaximumWidth(220);
    m_name->setToolTip(QStringLiteral("Renaming is staged like any other structure edit"));
    m_name->setAccessibleName(QStringLiteral("table name"));

    // The toolbar group, shown only while something is staged.
    m_staged->setTextFormat(Qt::PlainText);
    m_staged->setFont(fonts.secondary);
    kit::setTextColor(m_staged, TextStyles::orange());
    // The structure editor's record routes Save to persist() below.
    CommandButton::bind(m_create, Command::Save, QStringLiteral("Run all staged DDL in one transaction"));
    m_progress->setAccessibleName(QStringLiteral("Creating the table"));
    // As far apart as the items of the other tabs' icon rows.
    m_toolbar =
        kit::Row{m_staged, m_previewButton, m_discardButton, m_create, m_progress}.spacing(kit::Space::pt4).emerge();
    m_toolbar->setObjectName(QStringLiteral("newTableToolbar"));

    QWidget *header = kit::Row{m_schema, kit::grow(m_name), kit::st, m_toolbar}.margins(10, 0).spacing(3).emerge();
    header->setObjectName(QStringLiteral("newTableHeader"));
    header->setFixedHeight(34);

    QPointer<NewTableEditor> self(this);
    QWidget *editor = views.structureEditor(
        workspace, store, tabID,
        [self] {
            if (self)
                self->persist();
        },
        [self] {
            if (self)
                self->preview();
        },
        m_seams, nullptr);

    kit::Column{header, kit::divider(), kit::grow(editor)}.spacing(0).attachTo(this);

    // The name is where the focus goes when the tab is opened or chosen.
    setFocusProxy(m_name);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &name) {
        if (m_store)
            m_store->setTableName(name);
    });
    connect(store, &StructureEditorStore::draftChanged, this, &NewTableEditor::updateFromStore);
    connect(store, &StructureEditorStore::persistingChanged, this, &NewTableEditor::updateFromStore);
    updateFromStore();
}

NewTableEditor::~NewTableEditor()
{
    SheetPresenter::dismiss(m_previewSheet);
}

void NewTableEditor::updateFromStore()
{
    if (!m_store)
        return;
    const TableDraft &draft = m_store->draft();
    m_schema->setText(nameForDisplay(draft.schema) + QLatin1Char('.'));
    kit::showText(m_name, draft.name);
    m_toolbar->setVisible(m_store->hasPendingChanges());
    m_staged->setText(QStringLiteral("%1 staged").arg(draft.changeCount()));
    m_progress->setVisible(m_store->isPersisting());
}

void NewTableEditor::preview()
{
    if (!m_store)
        return;
    const std::optional<QString> sql = m_store->previewSQL();
    SheetPresenter::dismiss(m_previewSheet);
    if (!sql)
        return;
    // The sheet's Done and every other way it goes clear it.
    m_previewSheet = SheetPresenter::present(new SQLPreviewSheet(*sql, m_seams, {}), window(), [self = QPointer(this)] {
        if (self)
            self->m_previewSheet = nullptr;
    });
}

void NewTableEditor::persist()
{
    // One question at a time: a second request while the production question is open does
    // nothing.
    if (!m_store || m_store->isPersisting() || !m_store->hasPendingChanges() || m_askingPersist)
        return;
    m_askingPersist = true;
    whenDone(this,
             confirmProductionWork(window(), m_seams.alertAsker, ProductionConfirmation::tagOf(m_workspace),
                                   ProductionConfirmation::structurePersistQuestion(m_store->draft())),
             [](NewTableEditor &editor, bool confirmed) {
                 editor.m_askingPersist = false;
                 // The store's persist runs to its end with the tab gone; the workspace then
                 // replaces the tab by the table's own.
                 if (confirmed && editor.m_store)
                     editor.m_store->persist();
             });
}

} // namespace pelidor
