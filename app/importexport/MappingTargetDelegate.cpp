/*
 * Edits a mapping row's table column in a combo box: createEditor fills it from the mapping model,
 * setEditorData selects the row's present value, and a choice emits commitData, on which the view
 * calls setModelData.
 */
#include "app/importexport/MappingTargetDelegate.h"

#include "app/importexport/ColumnMappingModel.h"
#include "core/util/NameForDisplay.h"

#include <QComboBox>

#include <algorithm>

namespace pelidor {

MappingTargetDelegate::MappingTargetDelegate(const ColumnMappingModel *model, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{}

QWidget *MappingTargetDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                             const QModelIndex &index) const
{
    auto *box = new QComboBox(parent);
    box->setAccessibleName(QStringLiteral("Target column of ") + index.siblingAtColumn(0).data().toString());
    box->addItem(ColumnMappingModel::skipText(), QString());
    // The shown text may differ from the name, so the name itself goes along as item data, which
    // is what gets matched and written.
    for (const QString &name : m_model->targetColumnNames())
        box->addItem(nameForDisplay(name), name);
    // A choice is written at once, not when the picker loses focus.
    auto *self = const_cast<MappingTargetDelegate *>(this);
    connect(box, &QComboBox::activated, self, [self, box] { Q_EMIT self->commitData(box); });
    return box;
}

void MappingTargetDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = static_cast<QComboBox *>(editor);
    // findData gives -1 for a value not in the list; max turns that into 0, the skip entry.
    box->setCurrentIndex(std::max(0, box->findData(index.data(Qt::EditRole).toString())));
}

void MappingTargetDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *box = static_cast<QComboBox *>(editor);
    model->setData(index, box->currentData(), Qt::EditRole);
}

} // namespace pelidor
