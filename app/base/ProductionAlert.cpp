/*
 * Connects the production confirmation to the alert seam. Both confirm functions pass on the tag
 * reader and the question with two callbacks: askOver() shows a question and reports whether the
 * work may go ahead, tellOver() shows a refusal. The alerts themselves come from productionAlert()
 * and refusalAlert().
 */
#include "app/base/ProductionAlert.h"

#include "app/base/AlertAsker.h"

namespace pelidor {

namespace {

// The parameters are taken by value because the coroutine's frame outlives the call: it shares
// ownership of the asker while the alert is open, and the QPointer turns null if the anchor is
// destroyed.
QCoro::Task<bool> askProceeds(QPointer<QWidget> anchor, std::shared_ptr<AlertAsker> asker, ProductionQuestion question)
{
    co_return co_await asker->ask(anchor, productionAlert(question)) == 0;
}

// Plain lambdas forwarding to coroutines: nothing of a lambda is read after a suspension.
ProductionConfirmation::Ask askOver(QPointer<QWidget> anchor, std::shared_ptr<AlertAsker> asker)
{
    return [anchor, asker](ProductionQuestion asked) { return askProceeds(anchor, asker, std::move(asked)); };
}

ProductionConfirmation::Tell tellOver(QPointer<QWidget> anchor, std::shared_ptr<AlertAsker> asker)
{
    return [anchor, asker](const ProductionRefusal &refusal) {
        // Nothing waits for the refusal to be read.
        asker->ask(anchor, refusalAlert(refusal));
    };
}

} // namespace

QCoro::Task<bool> confirmProductionWork(QPointer<QWidget> anchor, std::shared_ptr<AlertAsker> asker,
                                        ProductionConfirmation::TagReader tagNow, ProductionQuestion question)
{
    return ProductionConfirmation::confirm(std::move(tagNow), std::move(question), askOver(anchor, asker),
                                           tellOver(anchor, asker));
}

QCoro::Task<bool> confirmWorkEveryTime(QPointer<QWidget> anchor, std::shared_ptr<AlertAsker> asker,
                                       ProductionConfirmation::TagReader tagNow, ProductionQuestion question)
{
    return ProductionConfirmation::confirmEveryTime(std::move(tagNow), std::move(question), askOver(anchor, asker),
                                                    tellOver(anchor, asker));
}

AlertQuestion productionAlert(const ProductionQuestion &question)
{
    // The proceed button must stay first: askProceeds() takes answer 0 as consent, so Cancel at
    // index 1 means no. The destructive role changes the button's kind, not its place.
    return AlertQuestion{question.title,
                         question.text,
                         {AlertButton{question.proceedLabel, question.proceedIsDestructive
                                                                 ? AlertButton::Role::Destructive
                                                                 : AlertButton::Role::Default},
                          AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                         AlertQuestion::Icon::Warning};
}

AlertQuestion refusalAlert(const ProductionRefusal &refusal)
{
    return AlertQuestion::failure(refusal.title, refusal.text);
}

} // namespace pelidor
