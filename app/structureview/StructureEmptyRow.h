#pragma once

#include <QLabel>

namespace pelidor {

// The placeholder text of a section without items, small and in the tertiary tone.
class StructureEmptyRow : public QLabel
{
    Q_OBJECT
public:
    explicit StructureEmptyRow(const QString &text, QWidget *parent = nullptr);
};

} // namespace pelidor
