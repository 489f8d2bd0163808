/*
 * Builds a row of checkable tool buttons tied together by an exclusive button group. The row owns
 * the buttons and the group, so the returned struct holds plain pointers that are valid only while
 * the row lives. No segment is checked on return.
 */
#include "app/kit/SegmentedPicker.h"

#include "app/kit/LayoutBuilder.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace pelidor::kit {

QAbstractButton *SegmentedPicker::segment(int id) const
{
    // Null when no choice has this id.
    return group->button(id);
}

SegmentedPicker segmentedPicker(const QString &label, const QList<std::pair<QString, int>> &choices, SegmentWidth width,
                                QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setAccessibleName(label);
    QHBoxLayout *layout = Row{}.spacing(0).attachTo(row);
    auto *group = new QButtonGroup(row);
    group->setExclusive(true);
    // Tool buttons: in a sheet a segment must never become the button that answers Return.
    for (const auto &[title, id] : choices) {
        auto *segment = new QToolButton(row);
        segment->setText(title);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        segment->setCheckable(true);
        segment->setAccessibleName(label + QStringLiteral(": ") + title);
        if (width == SegmentWidth::Fill)
            segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // An id of -1 would make the group assign one of its own, so a choice must not use it.
        group->addButton(segment, id);
        layout->addWidget(segment);
    }
    row->setSizePolicy(width == SegmentWidth::Natural ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    return {row, group};
}

} // namespace pelidor::kit
