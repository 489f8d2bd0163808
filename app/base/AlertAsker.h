#pragma once

#include "app/base/AlertQuestion.h"

#include <QCoroTask>

class QWidget;

namespace pelidor {

// Asks the user a question in an alert and resumes with the index of the chosen button (-1 when
// the alert went away without an answer, for example with its parent window). Views ask through
// this seam so that tests answer without a dialog.
class AlertAsker
{
public:
    virtual ~AlertAsker() = default;

    // parent may be null (application-modal); otherwise the alert is window-modal over it.
    virtual QCoro::Task<int> ask(QWidget *parent, AlertQuestion question) = 0;
};

} // namespace pelidor
