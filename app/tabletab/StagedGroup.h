#pragma once

#include "app/kit/LayoutBuilder.h"

#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

// The staged group of a tab's icon row, present only while changes are staged: their count
// ("3 staged", in orange), Preview, Discard, Persist (the row's prominent button) and a busy
// indicator beside Persist while it runs. The buttons run the window's commands "Preview Staged
// SQL…", "Discard Staged Edits" and Save, which act on the window's active tab (this one, while it
// shows) and are disabled as those are (Persist while a persist runs).
struct StagedGroup {
    QLabel *count = nullptr;
    QToolButton *preview = nullptr;
    QToolButton *discard = nullptr;
    QToolButton *persist = nullptr;
    kit::BusyIndicator *progress = nullptr;

    // The help texts of Discard and Persist name what they act on; each is followed by its
    // command's shortcut.
    static StagedGroup make(const QString &discardHelp, const QString &persistHelp, QWidget *parent);
    void update(bool pending, int changeCount, bool persisting) const;
    // The group's items in the order of the row, as far apart as the row's other buttons.
    kit::Row row() const;
};

} // namespace pelidor
