#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace pelidor {

class GridModel;

// Paints the grid's cells (no widget per cell): the shown text in the cell font, NULL in the
// secondary colour, and the foreign-key jump button at the right of a non-NULL cell of a
// foreign-key column. Edits a cell in a line editor that starts with the value's own text (line
// breaks kept, though drawn as spaces; "NULL" for a NULL) selected;
// Return and Tab hand the text to the view (onSubmit), Escape drops it. What the text becomes is
// the view's: it stages it through its host, or keeps the editor open where the host refuses it.
class GridDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 4; // half the 8 between cells
    static constexpr int jumpButtonSize = 16;
    static const QString jumpButtonHelp;

    explicit GridDelegate(const GridModel *model, QObject *parent = nullptr);

    // The text an editor started with: the cell's own text (its edit role).
    static QString startText(const QWidget *editor);

    // An editor was made for the cell; its text is set right after.
    std::function<void(QWidget *editor, const QModelIndex &index)> onEditorOpened;
    // Return, Enter, Tab or Shift+Tab in an editor: the user hands its text over.
    std::function<void(QWidget *editor)> onSubmit;
    // A click on a cell's jump button, with the cell's index at the moment of the click.
    std::function<void(const QModelIndex &index)> onJump;

    // Whether the cell shows the jump button, and where.
    bool showsJumpButton(const QModelIndex &index) const;
    static QRect jumpButtonRect(const QRect &cellRect);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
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
