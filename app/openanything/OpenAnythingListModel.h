#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QIcon>

namespace pelidor {

class OpenAnythingModel;

// The quick-open rows as a list: the text and symbol of each row, and the highlight fill of the
// highlighted one.
class OpenAnythingListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    OpenAnythingListModel(OpenAnythingModel *model, const QColor &accent, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    OpenAnythingModel *m_model;
    QColor m_highlight;
    // Looking a symbol up in the icon theme costs more than painting a row.
    mutable QHash<QString, QIcon> m_icons;
    int m_highlighted = 0;
};

} // namespace pelidor
