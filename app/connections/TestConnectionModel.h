#pragma once

#include "core/driver/ConnectionTestStage.h"
#include "core/driver/ConnectionTuning.h"
#include "core/driver/DatabaseDriver.h"
#include "core/models/ConnectionDraft.h"
#include "core/util/KeptTask.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

namespace pelidor {

// One connection test of the connection form and its outcome. The test itself runs through the
// core's tester on the driver's threads; only its result comes back here, all stages at once.
// A result that arrives after cancel(), after a newer run or after the model is gone is dropped
// (the tester is not stopped: it finishes its attempt and closes what it opened).
class TestConnectionModel : public QObject
{
    Q_OBJECT
public:
    explicit TestConnectionModel(QObject *parent = nullptr);
    ~TestConnectionModel() override;

    // The stages of the last completed test; empty while a test runs.
    const QList<ConnectionTestStage> &stages() const { return m_stages; }
    bool isRunning() const { return m_isRunning; }

    // Tests the form's record with the form's secrets and returns at once. A form that makes
    // no record changes nothing.
    void run(const ConnectionDraft &draft, std::shared_ptr<const DatabaseDriver> driver, ConnectionTuning tuning);
    // Abandons the running test; its result is never shown.
    void cancel();

Q_SIGNALS:
    void stagesChanged();
    void runningChanged();

private:
    void setStages(QList<ConnectionTestStage> stages);
    void setRunning(bool running);

    QList<ConnectionTestStage> m_stages;
    bool m_isRunning = false;
    KeptTask m_testTask;
};

} // namespace pelidor
