/*
 * Lays out one row per mapping with a picker that is permanently open in the target column. The
 * model and its delegate do the editing; this widget keeps the pickers open across model resets
 * and names the target table in the sentence above.
 */
#include "app/importexport/ImportMappingStep.h"

#include "app/importexport/ColumnMappingModel.h"
#include "app/importexport/MappingTargetDelegate.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ImportStore.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace pelidor {

ImportMappingStep::ImportMappingStep(ImportStore *store, const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    m_intro = kit::secondaryLabel(QString(), fonts.secondary);
    m_intro->setWordWrap(true);
    m_model = new ColumnMappingModel(store, this);
    m_view = new QTableView;
    m_view->setModel(m_model);
    m_view->setItemDelegateForColumn(ColumnMappingModel::TargetColumn, new MappingTargetDelegate(m_model, m_view));
    m_view->verticalHeader()->hide();
    m_view->setColumnWidth(ColumnMappingModel::HeaderColumn, 180);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->setFont(fonts.ui);
    m_view->setAccessibleName(QStringLiteral("Column mappings"));
    kit::Column{m_intro, kit::grow(m_view)}.attachTo(this);
    // The pickers show on every row, as a list of choices does.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ImportMappingStep::openPickers);
    // The model was built before the connection above, so rows it already has caused no reset that
    // could be heard here. The delegate must be set by now, as it creates the editors.
    openPickers();
    refresh();
}

void ImportMappingStep::openPickers()
{
    // A reset makes the view discard its editors, so each row needs a new one. The view connected
    // to modelReset in setModel, before this widget did, and therefore clears the old editors
    // first.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_view->openPersistentEditor(m_model->index(row, ColumnMappingModel::TargetColumn));
}

void ImportMappingStep::refresh()
{
    if (!m_store)
        return;
    // Without a target the sentence reads "Map CSV columns to the table".
    const QString target = m_store->targetTable() ? nameForDisplay(m_store->targetTable()->displayName())
                                                  : QStringLiteral("the table");
    m_intro->setText(QStringLiteral("Map CSV columns to ") + target
                     + QStringLiteral(" \u2014 unmapped columns are skipped."));
}

} // namespace pelidor
