#pragma once

#include "app/base/FileChooserRequest.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace pelidor {

// Open, save and folder panels. Resumes with the chosen absolute path, or nothing when the user
// cancelled (or the panel went away with its window). Views choose files through this seam so
// that tests answer without a dialog.
class FileChooser
{
public:
    virtual ~FileChooser() = default;

    virtual QCoro::Task<std::optional<QString>> choose(QWidget *parent, FileChooserRequest request) = 0;
};

} // namespace pelidor
