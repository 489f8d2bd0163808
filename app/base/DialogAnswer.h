#pragma once

#include "app/base/DialogDeletion.h"
#include "core/util/Promise.h"

#include <QCoroTask>
#include <QDialog>
#include <QObject>

#include <utility>

namespace pelidor {

// Opens a dialog and waits for its answer: `answerOf(result)` once it finishes (its
// QDialog::finished result; the dialog still there to read), or `whenGone` when it goes first,
// with its window. The dialog is deleted once it has finished and nothing of its own runs
// (deleteWhenFinished).
template <typename T, typename AnswerOf>
QCoro::Task<T> openForAnswer(QDialog *dialog, AnswerOf answerOf, T whenGone)
{
    Promise<T> answer;
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, answerOf = std::move(answerOf)](int result) mutable {
        answer.resolve(answerOf(result));
    });
    QObject::connect(dialog, &QObject::destroyed,
                     [answer, whenGone = std::move(whenGone)]() mutable { answer.resolve(whenGone); });
    deleteWhenFinished(dialog);
    dialog->open();
    co_return co_await answer;
}

} // namespace pelidor
