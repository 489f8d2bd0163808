#pragma once

#include "app/base/AlertQuestion.h"
#include "core/workspace/ProductionConfirmation.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace pelidor {

class AlertAsker;

// The production confirmation through the alert seam: the question (or the refusal, when the
// connection is gone) over `anchor` while it lives, at the application's level once it is gone.
// True when the work may start.
QCoro::Task<bool> confirmProductionWork(QPointer<QWidget> anchor, std::shared_ptr<AlertAsker> asker,
                                        ProductionConfirmation::TagReader tagNow, ProductionQuestion question);
// The same for work asked about on every connection (ProductionConfirmation::confirmEveryTime).
QCoro::Task<bool> confirmWorkEveryTime(QPointer<QWidget> anchor, std::shared_ptr<AlertAsker> asker,
                                       ProductionConfirmation::TagReader tagNow, ProductionQuestion question);

// The alerts it shows: the question as a warning whose first button goes ahead, and the refusal
// with a single "OK".
AlertQuestion productionAlert(const ProductionQuestion &question);
AlertQuestion refusalAlert(const ProductionRefusal &refusal);

} // namespace pelidor
