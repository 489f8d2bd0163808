#include "app/grid/GridDelegate.h"

#include "app/base/LiftLengthLimit.h"
#include "app/base/SystemSymbol.h"
#include "app/grid/GridFonts.h"
#include "app/grid/GridModel.h"
#include "app/kit/TextTone.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace pelidor {

namespace {

const char *const originalTextProperty = "originalEditText";

// The text as it fits in `width`, cut with "…". Eliding lays out the whole text, so a long text is
// elided from a prefix about as long as the cell holds, longer ones only when that one fits.
QString elidedToWidth(const QFontMetrics &metrics, const QString &text, int width)
{
    qsizetype length = width / std::max(1, metrics.averageCharWidth()) + 16;
    for (; length < text.size(); length *= 4) {
        const QString prefix = text.left(length);
        QString elided = metrics.elidedText(prefix, Qt::ElideRight, width);
        if (elided != prefix)
            return elided;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

} // namespace

const QString GridDelegate::jumpButtonHelp = QStringLiteral("Open referenced row");

GridDelegate::GridDelegate(const GridModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

bool GridDelegate::showsJumpButton(const QModelIndex &index) const
{
    if (!index.isValid() || index.column() >= m_model->columns().size())
        return false;
    if (!m_model->columns()[index.column()].hasForeignKey)
        return false;
    const GridCell *cell = m_model->cell(index.row(), index.column());
    return cell && !cell->isNull();
}

QRect GridDelegate::jumpButtonRect(const QRect &cellRect)
{
    return QRect(cellRect.right() - 2 - jumpButtonSize + 1, cellRect.center().y() - jumpButtonSize / 2 + 1,
                 jumpButtonSize, jumpButtonSize);
}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Background (the row's tint over the alternating base) and the selection.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool jump = showsJumpButton(index);
    QRect textRect = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    if (jump)
        textRect.setRight(jumpButtonRect(option.rect).left() - 4);
    const bool selected = option.state & QStyle::State_Selected;
    const GridCell *cell = m_model->cell(index.row(), index.column());
    QColor color = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (cell && cell->isNull())
        color = kit::toneColor(option.palette, kit::Tone::Secondary);

    painter->save();
    painter->setFont(GridFonts::mono());
    painter->setPen(color);
    if (!text.isEmpty() && textRect.width() > 0) {
        const QFontMetrics metrics(GridFonts::mono());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          elidedToWidth(metrics, text, textRect.width()));
    }
    if (jump) {
        QColor buttonColor = kit::toneColor(option.palette, kit::Tone::Tertiary);
        if (selected) {
            buttonColor = option.palette.color(QPalette::HighlightedText);
            buttonColor.setAlphaF(0.8f); // the tertiary tone does not read on the selection
        }
        painter->drawPixmap(jumpButtonRect(option.rect).topLeft(),
                            systemSymbol("arrow.forward.circle", buttonColor)
                                .pixmap(QSize(jumpButtonSize, jumpButtonSize), painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

bool GridDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && showsJumpButton(index)
            && jumpButtonRect(option.rect).contains(mouse->position().toPoint())) {
            // The button takes the click; the selection stays as it is.
            if (type == QEvent::MouseButtonRelease && onJump)
                onJump(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool GridDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && showsJumpButton(index)
        && jumpButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), jumpButtonHelp, view->viewport(), jumpButtonRect(option.rect));
        return true;
    }
    QToolTip::hideText();
    return true; // cells have no tooltip of their own
}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    QLineEdit *editor = liftLengthLimit(new QLineEdit(parent));
    editor->setFrame(false);
    editor->setFont(GridFonts::mono());
    if (onEditorOpened)
        onEditorOpened(editor, index);
    return editor;
}

QString GridDelegate::startText(const QWidget *editor)
{
    return editor ? editor->property(originalTextProperty).toString() : QString();
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    // Set once: the view sets it again when the cell changes under an open editor (a value staged
    // in another window), which would replace what the user is typing.
    if (!line || line->property(originalTextProperty).isValid())
        return;
    // The value's own text, not the one-line text the cell shows: the line edit keeps its line
    // breaks (it only draws them as spaces), so an edit hands over only what the user changed.
    const QString text = index.data(Qt::EditRole).toString();
    line->setText(text);
    line->setProperty(originalTextProperty, text);
    line->selectAll();
}

void GridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(option.rect.adjusted(horizontalPadding - 2, 0, 0, 0));
}

bool GridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Ends the edit where it is: no move to another cell, no further edit.
            if (onSubmit)
                onSubmit(editor);
            return true;
        default:
            break;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace pelidor
