#pragma once

#include <QList>
#include <QWidget>

namespace pelidor {

// The rows of a structure section, one under the other at the width of the stack. A row is as
// high as it asks to be (for its width, if it wraps); one whose controls are not made yet keeps
// its minimum height. The rows are placed here without a layout, so a list of a thousand rows
// lays out in one pass over their heights, and the stack takes the height of its rows.
class StructureRowStack : public QWidget
{
    Q_OBJECT
public:
    explicit StructureRowStack(QWidget *parent = nullptr);

    // The rows in order, taken as children; rows no longer listed stay children until deleted.
    void setRows(const QList<QWidget *> &rows);
    const QList<QWidget *> &rows() const { return m_rows; }

    // As wide as the widest row needs; as high as its rows at its width.
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static int rowHeight(const QWidget *row, int width);
    void place();

    QList<QWidget *> m_rows;
};

} // namespace pelidor
