#pragma once

#include <QList>
#include <QString>

class QLabel;
class QProgressBar;
class QToolButton;
class QWidget;

namespace pelidor {

// The staged group of a tab's icon row, present only while changes are staged: their count
// ("3 staged", in orange), Preview, Discard, Persist (the row's prominent button) and a spinner
// beside Persist while it runs. The buttons run the window's commands "Preview Staged SQL…",
// "Discard Staged Edits" and Save, which act on the window's active tab (this one, while it shows)
// and are disabled as those are (Persist while a persist runs).
struct StagedGroup {
    QLabel *count = nullptr;
    QToolButton *preview = nullptr;
    QToolButton *discard = nullptr;
    QToolButton *persist = nullptr;
    QProgressBar *progress = nullptr;

    // The help texts of Discard and Persist name what they act on; each is followed by its
    // command's shortcut.
    static StagedGroup make(const QString &discardHelp, const QString &persistHelp, QWidget *parent);
    void update(bool pending, int changeCount, bool persisting) const;
    // In the order of the row.
    QList<QWidget *> widgets() const;
};

// The small spinner shown while something runs (a persist, a page load).
QProgressBar *smallSpinner(QWidget *parent);

} // namespace pelidor
