#include "app/base/DialogDeletion.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QThread>

#include <algorithm>

namespace pelidor {

namespace {

const QString deleterName = QStringLiteral("pelidor_dialogDeleter");

int loopLevel()
{
    return QThread::currentThread()->loopLevel();
}

bool showsWindowOfItsOwn(const QWidget *dialog)
{
    const QList<QWidget *> descendants = dialog->findChildren<QWidget *>();
    return std::any_of(descendants.cbegin(), descendants.cend(),
                       [](const QWidget *widget) { return widget->isWindow() && widget->isVisible(); });
}

// Lives as a child of its dialog, so it goes with it whoever deletes it.
class DialogDeleter final : public QObject
{
public:
    explicit DialogDeleter(QDialog *dialog) : QObject(dialog), m_dialog(dialog), m_openedAtLevel(loopLevel())
    {
        setObjectName(deleterName);
    }

    static DialogDeleter *of(QDialog *dialog)
    {
        if (auto *deleter = dialog->findChild<QObject *>(deleterName, Qt::FindDirectChildrenOnly))
            return static_cast<DialogDeleter *>(deleter);
        return new DialogDeleter(dialog);
    }

    void deleteWhenIdle()
    {
        if (m_waiting)
            return;
        if (!showsWindowOfItsOwn(m_dialog)) {
            m_dialog->deleteLater();
            return;
        }
        m_waiting = true;
        m_finishedAtLevel = loopLevel();
        // Looked at again whenever an event loop is about to wait, which a loop further out does
        // only once the nested loop has returned into the code that ran it.
        connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
                &DialogDeleter::deleteIfIdle);
    }

private:
    void deleteIfIdle()
    {
        const bool inNestedLoop = m_finishedAtLevel > m_openedAtLevel && loopLevel() >= m_finishedAtLevel;
        if (inNestedLoop || showsWindowOfItsOwn(m_dialog))
            return;
        disconnect(QAbstractEventDispatcher::instance(thread()), nullptr, this, nullptr);
        m_dialog->deleteLater();
    }

    QDialog *m_dialog;
    int m_openedAtLevel;
    int m_finishedAtLevel = 0;
    bool m_waiting = false;
};

} // namespace

void deleteWhenFinished(QDialog *dialog)
{
    DialogDeleter *deleter = DialogDeleter::of(dialog);
    QObject::connect(dialog, &QDialog::finished, deleter, &DialogDeleter::deleteWhenIdle);
}

void deleteWhenIdle(QDialog *dialog)
{
    DialogDeleter::of(dialog)->deleteWhenIdle();
}

} // namespace pelidor
