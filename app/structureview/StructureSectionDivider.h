#pragma once

#include <QWidget>

namespace pelidor {

// The line that closes a section of the structure editor, across the whole width, 6 pixels
// below the section's last row.
class StructureSectionDivider : public QWidget
{
    Q_OBJECT
public:
    explicit StructureSectionDivider(QWidget *parent = nullptr);
};

} // namespace pelidor
