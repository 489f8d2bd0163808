/*
 * Shows completions in a small window beside the editor, which keeps the focus. New rows go into
 * the model first, then showAt sizes the window to them, so setItems has to come before showAt.
 * The list's current index is the only record of the selection: moving changes it, and choosing
 * reads it, hides the popup and emits the item.
 */
#include "app/sqleditor/SQLCompletionPopup.h"

#include "app/kit/LayoutBuilder.h"
#include "app/sqleditor/SQLCompletionItemDelegate.h"
#include "app/sqleditor/SQLCompletionListModel.h"

#include <QGuiApplication>
#include <QLayout>
#include <QListView>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

namespace pelidor {

SQLCompletionPopup::SQLCompletionPopup(QWidget *editor)
    : QFrame(editor, Qt::ToolTip | Qt::FramelessWindowHint)
    , m_model(new SQLCompletionListModel(this))
    , m_list(new QListView(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::StyledPanel);
    // A window does not inherit its parent's font by itself; showAt hands this one on to the list.
    setFont(editor->font());
    setAccessibleName(tr("Completions"));

    m_list->setModel(m_model);
    m_list->setItemDelegate(new SQLCompletionItemDelegate(m_list));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view take one row's height for all, which holds because every row is drawn in the
    // same fonts.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setAccessibleName(tr("Completions"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        m_list->setCurrentIndex(index);
        chooseCurrent();
    });

    // Inside the frame's line.
    kit::Column{m_list}.margins(1).attachTo(this);
}

void SQLCompletionPopup::setItems(QList<SQLCompletionItem> items)
{
    m_model->setItems(std::move(items));
    // With no rows nothing is current, currentRow() is -1 and chooseCurrent() does nothing.
    if (m_model->rowCount() > 0)
        m_list->setCurrentIndex(m_model->index(0));
}

const QList<SQLCompletionItem> &SQLCompletionPopup::items() const
{
    return m_model->items();
}

int SQLCompletionPopup::currentRow() const
{
    return m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
}

void SQLCompletionPopup::moveSelection(int delta)
{
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    // Without a current row, counting starts at row 0. Of 10 rows, moving 5 down from row 8 gives
    // 13, which is held at 9.
    const int row = std::clamp(std::max(0, currentRow()) + delta, 0, count - 1);
    m_list->setCurrentIndex(m_model->index(row));
}

void SQLCompletionPopup::chooseCurrent()
{
    const int row = currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, because a slot connected to chosen may replace the rows while the item is still in
    // use.
    const SQLCompletionItem item = m_model->items()[row];
    hide();
    Q_EMIT chosen(item);
}

void SQLCompletionPopup::showAt(const QPoint &globalTopLeft)
{
    // Has to precede the measuring, since the delegate computes its sizes from the list's font.
    m_list->setFont(font());
    int width = SQLCompletionItemDelegate::minimumRowWidth;
    // Measures the rows outside the visible ten as well, so scrolling brings up none that is wider
    // than the window.
    for (int row = 0; row < m_model->rowCount(); ++row)
        width = std::max(width, m_list->sizeHintForIndex(m_model->index(row)).width());
    const int rows = std::min(m_model->rowCount(), visibleRows);
    const int rowHeight = m_list->sizeHintForRow(0);
    const bool scrolls = m_model->rowCount() > visibleRows;
    if (scrolls)
        width += m_list->verticalScrollBar()->sizeHint().width();
    const int frame = 2 * (layout()->contentsMargins().left());
    resize(width + frame, rows * rowHeight + frame);

    QPoint topLeft = globalTopLeft;
    if (const QScreen *screen = QGuiApplication::screenAt(globalTopLeft)) {
        const QRect available = screen->availableGeometry();
        // Moves the popup left when it would pass the screen's right edge: with the edge at 1919
        // and a width of 300, an x of 1700 becomes 1619.
        topLeft.setX(std::min(topLeft.x(), available.right() - this->width()));
    }
    move(topLeft);
    show();
    raise();
}

} // namespace pelidor
