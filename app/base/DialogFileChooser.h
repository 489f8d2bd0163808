#pragma once

#include "app/base/FileChooser.h"

namespace pelidor {

// The real panels: a QFileDialog, window-modal over the parent, shown without a nested event
// loop.
class DialogFileChooser final : public FileChooser
{
public:
    QCoro::Task<std::optional<QString>> choose(QWidget *parent, FileChooserRequest request) override;
};

} // namespace pelidor
