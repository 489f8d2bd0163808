#pragma once

#include "app/tabs/TabStripModel.h"
#include "core/workspace/WorkspaceTab.h"

#include <QPoint>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace pelidor {

namespace kit {
class SymbolLabel;
}

class TabStripView;

// One tab of the strip: its kind's icon, its title cut at the end, and a close button that shows
// while the tab is active or the pointer is over it, on a rounded fill that tells the state and
// the colour. A click activates it; its context menu closes it or the others and colours it; a
// drag carries it along the strip.
class TabItemView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int itemHeight = 26;
    static constexpr int minimumItemWidth = 80;
    static constexpr int maximumItemWidth = 180;

    TabItemView(TabStripView *strip, const WorkspaceTab &tab, bool isActive, QWidget *parent = nullptr);

    const WorkspaceTab &tab() const { return m_tab; }
    bool isActive() const { return m_isActive; }
    bool isHovering() const { return m_hovering; }
    void setTab(const WorkspaceTab &tab, bool isActive);

    TabStripModel::Fill fill() const { return TabStripModel::fill(m_tab.color, m_isActive, m_hovering); }
    QToolButton *closeButton() const { return m_close; }
    // The title as shown, cut to the room there is.
    QString shownTitle() const;

    // The context menu, made afresh; the caller owns it.
    QMenu *makeContextMenu(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setHovering(bool hovering);
    void updateState();

    TabStripView *const m_strip;
    WorkspaceTab m_tab;
    bool m_isActive = false;
    bool m_hovering = false;
    kit::SymbolLabel *m_icon;
    QLabel *m_title;
    QToolButton *m_close;
    std::optional<QPoint> m_pressPosition;
};

} // namespace pelidor
