#pragma once

#include <QList>
#include <QString>

#include <utility>

class QAbstractButton;
class QButtonGroup;
class QWidget;

namespace pelidor::kit {

// How the segments of a picker take up its row.
enum class SegmentWidth {
    // Each segment as wide as its title; the row keeps to them and the layout places it.
    Natural,
    // The segments share whatever width the row is given.
    Fill,
};

// An exclusive segmented picker: one checkable button per choice, side by side without gaps,
// the group's id the choice. The row is the group's parent. Only the caller's state checks a
// segment: connect `group`'s idToggled and pass on only a choice the state does not have yet, so
// that showing the state again is no edit.
struct SegmentedPicker {
    QWidget *row;
    QButtonGroup *group;

    QAbstractButton *segment(int id) const;
};

// `label` names the picker for screen readers ("Format"), and each segment as "Format: CSV";
// `choices` are the segments' titles and ids, in order.
SegmentedPicker segmentedPicker(const QString &label, const QList<std::pair<QString, int>> &choices,
                                SegmentWidth width = SegmentWidth::Natural, QWidget *parent = nullptr);

} // namespace pelidor::kit
