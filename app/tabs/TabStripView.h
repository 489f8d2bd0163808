#pragma once

#include "app/base/AppSeams.h"

#include <QHash>
#include <QTimer>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;

namespace pelidor {

class ConnectionWorkspace;
class TabItemView;
class TabStripModel;

// The row of a workspace's tabs above the active tab's content, 32 high, scrolled sideways when
// the tabs do not fit. Clicking, closing (after the close guard), colouring and dragging change
// the workspace's tab strip directly. Tinted red for a production connection. The items a
// screen's width can show are made at once, the others on later turns of the event loop, so
// a long restored strip shows at once and the program keeps answering.
class TabStripView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int stripHeight = 32;

    TabStripView(ConnectionWorkspace *workspace, AppSeams seams, QWidget *parent = nullptr);

    TabStripModel *model() const { return m_model; }
    bool isProduction() const { return m_isProduction; }
    void setProduction(bool isProduction);
    // The items in strip order (those made so far).
    QList<TabItemView *> items() const;
    TabItemView *item(const QUuid &tabID) const { return m_items.value(tabID); }
    // Whether every tab has its item.
    bool hasEveryItem() const;
    QScrollArea *scrollArea() const { return m_scroll; }

    // What the items ask for.
    void closeTab(const QUuid &tabID);
    void closeOtherTabs(const QUuid &tabID);
    // Runs a drag of the item's tab until it ends, wherever it ends.
    void startDrag(TabItemView *item);

protected:
    void paintEvent(QPaintEvent *event) override;
    // Without scroll bars, an ordinary wheel scrolls the tabs sideways.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Makes up to `budget` missing items, in strip order, and puts every item made in its
    // place; the rest follow on later turns.
    void sync(qsizetype budget);
    // How many items a screen's width can show.
    qsizetype itemsOnScreen() const;

    TabStripModel *const m_model;
    const AppSeams m_seams;
    bool m_isProduction = false;
    QScrollArea *m_scroll;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout = nullptr;
    QHash<QUuid, TabItemView *> m_items;
    QTimer m_chunkTimer;
};

} // namespace pelidor
