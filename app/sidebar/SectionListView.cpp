/*
 * Shows either a model's rows or a text saying there are none, never both. The delegate paints
 * each row from the model's roles, with the symbol role and colour function the caller gave.
 * Double-clicks and menu requests reach the caller's two functions as row numbers; both are called
 * without a check, so both must be set. Resets, insertions and removals in the model decide again
 * which widget is visible.
 */
#include "app/sidebar/SectionListView.h"

#include "app/base/SystemSymbol.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/RowHeight.h"
#include "app/kit/TextTone.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

namespace {

// In points of the list's 13-pixel body font, so in its pixels too.
constexpr int rowVertical = 1;
constexpr int rowHorizontal = 8;
constexpr int sectionSymbolSize = 14;
constexpr int symbolSpacing = 6;

// One line: the row's symbol, then its text elided at the end.
class SectionRowDelegate final : public QStyledItemDelegate
{
public:
    SectionRowDelegate(int symbolRole, SectionListView::SymbolColor symbolColor, const QFont &font, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_symbolRole(symbolRole)
        , m_symbolColor(std::move(symbolColor))
        , m_font(font)
    {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Width 0 asks for no room sideways: the view gives the row its width, and the text is
        // elided to fit.
        return {0, rowHeight(RowKind::List, m_font)};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QRect content = option.rect.adjusted(rowHorizontal, rowVertical, -rowHorizontal, -rowVertical);
        // Rendered for the device's pixel ratio: at a ratio of 2 the 14-pixel symbol is asked for
        // at 28 device pixels.
        const QPixmap symbol = systemSymbol(index.data(m_symbolRole).toString(), m_symbolColor(index, option.palette))
                                   .pixmap(QSize(sectionSymbolSize, sectionSymbolSize),
                                           painter->device()->devicePixelRatioF());
        // The 1 makes up for QRect::center() rounding down: content from 1 to 20 has its centre at
        // 10, and 10 - 7 + 1 = 4 leaves 3 pixels above and below the symbol.
        painter->drawPixmap(QPoint(content.left(), content.center().y() - sectionSymbolSize / 2 + 1), symbol);
        const QRect text = content.adjusted(sectionSymbolSize + symbolSpacing, 0, 0, 0);
        painter->setFont(m_font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(m_font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                          text.width()));
        painter->restore();
    }

private:
    int m_symbolRole;
    SectionListView::SymbolColor m_symbolColor;
    QFont m_font;
};

} // namespace

SectionListView::SectionListView(QAbstractItemModel *model, int symbolRole, SymbolColor symbolColor,
                                 const QString &emptyText, RowActions actions, const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new QListView)
    , m_empty(tertiaryLabel(emptyText, fonts.secondary))
{
    QPalette colors = palette();
    // Window takes the colour of Base, so the background behind the empty text matches the list's
    // own.
    colors.setColor(QPalette::Window, colors.color(QPalette::Base));
    setPalette(colors);
    setAutoFillBackground(true);

    m_list->setModel(model);
    // A view does not own its delegate, so the list is made its parent to have it deleted.
    m_list->setItemDelegate(new SectionRowDelegate(symbolRole, std::move(symbolColor), fonts.ui, m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    // Holds because the delegate gives every row the same height; rows of differing heights would
    // be laid out wrongly.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);

    setFont(fonts.ui);
    Column{
        Column{m_empty}.margins(rowHorizontal, Space::pt4), grow(m_list),
        Stretch{0}, // keeps the empty text at the top once the list is hidden
    }
        .spacing(0)
        .attachTo(this);

    connect(m_list, &QListView::doubleClicked, this,
            [open = std::move(actions.doubleClicked)](const QModelIndex &index) { open(index.row()); });
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this, menuFor = std::move(actions.contextMenu)](const QPoint &position) {
                // Away from the rows the index is invalid and its row is -1, so the caller's
                // function has to accept that.
                QMenu *menu = menuFor(m_list->indexAt(position).row(), this);
                if (!menu)
                    return;
                // popup() returns at once, so the menu has to delete itself when it closes.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                // A scroll area reports the position in its viewport's coordinates, not its own.
                menu->popup(m_list->viewport()->mapToGlobal(position));
            });
    connect(model, &QAbstractItemModel::modelReset, this, &SectionListView::updateEmptyState);
    connect(model, &QAbstractItemModel::rowsInserted, this, &SectionListView::updateEmptyState);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &SectionListView::updateEmptyState);
    // The model may already have rows, and no signal will tell of those.
    updateEmptyState();
}

void SectionListView::updateEmptyState()
{
    const bool empty = m_model->rowCount() == 0;
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
}

} // namespace pelidor
