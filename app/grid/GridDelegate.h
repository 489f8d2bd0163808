#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace pelidor {

class GridModel;

// Paints the grid's cells (no widget per cell): the shown text in the cell font, NULL in the
// secondary colour, and the foreign-key jump button at the right of a non-NULL cell of a
// foreign-key column. Edits a cell in a line editor that starts with the shown text selected;
// Return and Tab end the edit and hand the text on, Escape drops it.
class GridDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 4; // half the 8 between cells
    static constexpr int jumpButtonSize = 16;
    static const QString jumpButtonHelp;

    explicit GridDelegate(const GridModel *model, QObject *parent = nullptr);

    // Called when an edit ends with a text other than the one it started with (an edit ending
    // with its starting text ends like Escape).
    std::function<void(const QModelIndex &index, const QString &text)> onCommit;
    // A click on a cell's jump button, with the cell's index at the moment of the click.
    std::function<void(const QModelIndex &index)> onJump;

    // Whether the cell shows the jump button, and where.
    bool showsJumpButton(const QModelIndex &index) const;
    static QRect jumpButtonRect(const QRect &cellRect);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    const GridModel *m_model;
};

} // namespace pelidor
