#pragma once

#include "app/base/AlertAsker.h"

namespace pelidor {

// The real alert: an AlertBox, window-modal over the parent, shown without a nested event loop.
class DialogAlertAsker final : public AlertAsker
{
public:
    QCoro::Task<int> ask(QWidget *parent, AlertQuestion question) override;
};

} // namespace pelidor
