#pragma once

#include <QStyledItemDelegate>

namespace pelidor {

class ColumnMappingModel;

// The picker of a mapping's table column: "Skip" first, then the chosen table's columns. A
// choice is written at once.
class MappingTargetDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MappingTargetDelegate(const ColumnMappingModel *model, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    const ColumnMappingModel *m_model;
};

} // namespace pelidor
