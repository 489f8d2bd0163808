#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QPixmap>

namespace pelidor {

class OpenAnythingModel;

// The quick-open rows as a list: the text and symbol of each row, the highlight fill of the
// highlighted one, and the rows' one height.
class OpenAnythingListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    OpenAnythingListModel(OpenAnythingModel *model, const QColor &accent, int rowHeight, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Every row's symbol is drawn in a frame of this side, so that the texts line up whatever
    // size the desktop's icon comes in.
    static constexpr int symbolSize = 16;

private:
    OpenAnythingModel *m_model;
    QColor m_highlight;
    int m_rowHeight;
    // Looking a symbol up in the icon theme costs more than painting a row.
    mutable QHash<QString, QPixmap> m_icons;
    int m_highlighted = 0;
};

} // namespace pelidor
