#pragma once

#include "app/base/AppFonts.h"
#include "app/sidebar/ConnectionsSidebarModel.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QWidget>

class QMenu;
class QPropertyAnimation;

namespace pelidor {

class ConnectionRowView;
class SidebarRowBand;

// One run of the connections list (the pinned connections, or the others): a row per
// connection on its band, stacked in the order the model draws them. A click selects a row, a
// press that travels 8 pixels drags it within the run (the other rows slide aside), the
// context menu offers the model's items. The rows a screen can show are made at once, the
// others in order, `kit::itemsPerTurn` per turn of the event loop.
class ConnectionRunView : public QWidget
{
    Q_OBJECT
public:
    using SectionID = ConnectionsSidebarModel::SectionID;

    ConnectionRunView(ConnectionsSidebarModel *model, SectionID section, const AppFonts &fonts,
                      QWidget *parent = nullptr);

    SectionID section() const { return m_section; }

    // The band of the connection's row, null when it has none in this run (or none yet).
    SidebarRowBand *band(const QUuid &id) const { return m_bands.value(id); }
    ConnectionRowView *row(const QUuid &id) const;
    // Whether every connection of the run has its row.
    bool hasEveryRow() const { return m_pending.isEmpty(); }
    // The connections in the order their rows are drawn now, top to bottom.
    QList<QUuid> drawnOrder() const;
    // The height of one row with its band.
    int slotHeight() const { return m_slotHeight; }
    // The row's menu, made afresh from the model's items.
    QMenu *makeMenu(const QUuid &id, QWidget *parent);

    // The width a row needs, band included, to give its title `titleWidth` beside the widest
    // environment badge and the state dot.
    static int bandWidth(const AppFonts &fonts, int titleWidth);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    SidebarRowBand *makeBand(const ConnectionConfig &config);
    qsizetype rowsOnScreen() const;
    void makePendingRows();
    void updateBands();
    // Puts the bands in their slots; with `only`, just those bands (rows made while others
    // may be sliding).
    void place(bool animated, const QSet<QUuid> &only = {});
    std::optional<QUuid> rowAt(const QPoint &pos) const;

    ConnectionsSidebarModel *m_model;
    const SectionID m_section;
    AppFonts m_fonts;
    QHash<QUuid, SidebarRowBand *> m_bands;
    QHash<QUuid, QPointer<QPropertyAnimation>> m_animations;
    QList<ConnectionConfig> m_pending; // rows still to make, in run order
    QTimer m_chunkTimer;
    const int m_rowHeight; // every connection's row, with its band
    int m_slotHeight = 0;  // the row height while the run has rows
    std::optional<QUuid> m_pressedID;
    QPoint m_pressPos;
    bool m_dragging = false;
};

} // namespace pelidor
