#pragma once

#include "app/base/SymbolName.h"
#include "core/workspace/TabColor.h"
#include "core/workspace/WorkspaceTab.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

class QMimeData;
class QPalette;

namespace pelidor {

class ConnectionWorkspace;

// What the tab strip shows and does, without widgets: the items in strip order, their fills and
// close buttons, the colour menu, and reordering by dragging. Every change goes straight into
// the workspace's tab strip.
class TabStripModel : public QObject
{
    Q_OBJECT
public:
    // The private type a dragged tab travels as: its id, upper case. Drags of other types (text
    // from anywhere) are not tabs.
    static const QString dragMimeType;

    // An item's background: a palette colour or a tab colour, at an opacity.
    struct Fill {
        enum class Base { Accent, Primary, TabColor };
        Base base = Base::Primary;
        std::optional<TabColor> color; // for TabColor
        double opacity = 0;

        friend bool operator==(const Fill &, const Fill &) = default;
    };

    struct ColorMenuEntry {
        QString title; // "Red" … "Gray", "None"
        std::optional<TabColor> color;
        bool isChecked = false;

        friend bool operator==(const ColorMenuEntry &, const ColorMenuEntry &) = default;
    };

    explicit TabStripModel(ConnectionWorkspace *workspace, QObject *parent = nullptr);
    ~TabStripModel() override;

    ConnectionWorkspace *workspace() const;
    QList<WorkspaceTab> tabs() const;
    bool isActive(const QUuid &tabID) const;

    void activate(const QUuid &tabID);
    void setColor(std::optional<TabColor> color, const QUuid &tabID);

    // Dragging: the tab whose drag started in this strip, until that drag ends.
    const std::optional<QUuid> &draggedTabID() const { return m_draggedTabID; }
    void dragStarted(const QUuid &tabID);
    // The dragged tab goes in front of the tab entered; nothing for the dragged tab itself,
    // without a drag of this strip, or for data that is not that drag's.
    void dragEntered(const QUuid &targetTabID, const QMimeData *data);
    // Whether the data is the drag this strip started.
    bool acceptsDrag(const QMimeData *data) const;
    void dragEnded();
    static QMimeData *dragData(const QUuid &tabID);

    static Fill fill(std::optional<TabColor> color, bool isActive, bool hovering);
    static QColor fillColor(const Fill &fill, const QPalette &palette);
    static bool showsCloseButton(bool isActive, bool hovering) { return isActive || hovering; }
    static QList<ColorMenuEntry> colorMenu(std::optional<TabColor> current);
    // The platform's standard colour of that name.
    static QColor standardColor(TabColor color);
    // The symbol of the tab's kind.
    static SymbolName kindSymbol(const WorkspaceTab::Kind &kind);

Q_SIGNALS:
    void tabsChanged();

private:
    QPointer<ConnectionWorkspace> m_workspace;
    std::optional<QUuid> m_draggedTabID;
};

} // namespace pelidor
