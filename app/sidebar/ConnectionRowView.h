#pragma once

#include "app/base/AppFonts.h"
#include "app/sidebar/FailurePopover.h"
#include "core/driver/ConnectionStateMachine.h"
#include "core/models/ConnectionConfig.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace pelidor {

class EnvironmentBadge;
class RowTitleLabel;

namespace kit {
class ColorDot;
}

// One saved connection as a line of the connections list: its icon tinted in the connection's
// colour, its name (the host when unnamed), its environment badge and a dot for its state. A
// failed connection's dot opens a popover with the failure's text. The band, the hover and the
// menu around it are the list's.
class ConnectionRowView : public QWidget
{
    Q_OBJECT
public:
    using State = ConnectionStateMachine::State;

    static constexpr int iconSize = 16;

    ConnectionRowView(const ConnectionConfig &config, const State &state, const AppFonts &fonts,
                      QWidget *parent = nullptr);

    const ConnectionConfig &config() const { return m_config; }
    void setConfig(const ConnectionConfig &config);
    const State &state() const { return m_state; }
    void setState(const State &state);

    // The failure's popover while it is open.
    FailurePopover *failurePopover() const { return m_popover; }

    // The icon's tint: the connection's colour with its opacity, `accent` without a valid one.
    static QColor tint(const ConnectionConfig &config, const QColor &accent);
    // The dot's colour and the text shown when the pointer rests on it.
    static QColor dotColor(const State &state);
    static QString dotHelp(const State &state);

private:
    void showFailure();
    void refresh();
    QPixmap tintedIcon(const QColor &color) const;

    ConnectionConfig m_config;
    State m_state;
    QFont m_calloutFont;
    QLabel *m_icon;
    RowTitleLabel *m_title;
    EnvironmentBadge *m_badge;
    kit::ColorDot *m_dot;
    QPointer<FailurePopover> m_popover;
};

} // namespace pelidor
