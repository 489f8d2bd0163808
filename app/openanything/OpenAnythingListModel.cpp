/*
 * Presents the rows of OpenAnythingModel to Qt's item views. It keeps no copy of them: rowCount()
 * and data() read the model's items on demand. A change of the items becomes a model reset, and a
 * change of the selection becomes a repaint of the rows concerned. Held here are the highlighted
 * row last announced and the symbols already drawn.
 */
#include "app/openanything/OpenAnythingListModel.h"

#include "app/base/SystemSymbol.h"
#include "app/openanything/OpenAnythingModel.h"
#include "core/util/NameForDisplay.h"

#include <QGuiApplication>
#include <QPainter>

namespace pelidor {

namespace {

QPixmap framedSymbol(const QString &name, int side)
{
    const qreal ratio = qApp->devicePixelRatio();
    // The pixmap is sized in device pixels: side 16 at ratio 2 gives 32 by 32. With the ratio set
    // on it, painting still uses coordinates from 0 to 16.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    systemSymbol(name).paint(&painter, QRect(0, 0, side, side));
    return pixmap;
}

} // namespace

OpenAnythingListModel::OpenAnythingListModel(OpenAnythingModel *model, const QColor &accent, int rowHeight,
                                             QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
    , m_highlight(accent)
    , m_rowHeight(rowHeight)
    , m_highlighted(model->selection())
{
    m_highlight.setAlphaF(0.15f);
    connect(model, &OpenAnythingModel::itemsChanged, this, [this] {
        beginResetModel();
        m_highlighted = m_model->selection();
        endResetModel();
    });
    connect(model, &OpenAnythingModel::selectionChanged, this, [this] {
        const int rows = rowCount();
        // The exchange stores the new row and yields the old one, so both get repainted: moving
        // from 2 to 3 signals rows 2 and 3. The range check below skips a row the list lacks, such
        // as 0 while it is empty.
        const int before = std::exchange(m_highlighted, m_model->selection());
        for (const int row : {before, m_highlighted})
            if (row >= 0 && row < rows)
                Q_EMIT dataChanged(index(row), index(row), {Qt::BackgroundRole});
    });
}

int OpenAnythingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_model->items().size());
}

QVariant OpenAnythingListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const OpenAnythingItem &item = m_model->items()[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return nameForDisplay(item.text());
    case Qt::DecorationRole: {
        const QString symbol = item.symbolName();
        // A symbol is drawn at its first use and then shared by the rows that name it.
        auto icon = m_icons.constFind(symbol);
        if (icon == m_icons.cend())
            icon = m_icons.insert(symbol, framedSymbol(symbol, symbolSize));
        return *icon;
    }
    case Qt::BackgroundRole:
        return index.row() == m_highlighted ? QVariant(m_highlight) : QVariant();
    case Qt::SizeHintRole:
        return QSize(0, m_rowHeight);
    default:
        return {};
    }
}

} // namespace pelidor
