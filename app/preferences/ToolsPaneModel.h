#pragma once

#include "core/externaltools/ToolLocator.h"
#include "core/persistence/ExternalTool.h"
#include "core/util/KeptTask.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

namespace pelidor {

class PreferencesStore;

// What the tools pane shows about the client programs: where the last detection found each one,
// whether a detection has completed at all, and the label and install hint that follow. A
// detection runs 0.3 s after the pane is shown and after the last change of the typed paths;
// a newer change or hiding the pane cancels the run, and a result that arrives after that is
// dropped. The file system is probed on a worker thread, never here.
class ToolsPaneModel : public QObject
{
    Q_OBJECT

public:
    // Builds the locator of one detection from the overrides in force when it starts.
    using LocatorFactory = std::function<ToolLocator(const ToolPathOverrides &overrides)>;

    static constexpr std::chrono::milliseconds detectionDelay{300};

    enum class Symbol { Checkmark, Warning, Hourglass };
    enum class Tone { Secondary, Orange };
    struct DetectionLabel {
        Symbol symbol;
        QString text;
        Tone tone;

        bool operator==(const DetectionLabel &) const = default;
    };

    // Without a factory, the locator searches the process's "PATH" with the default probes.
    explicit ToolsPaneModel(PreferencesStore *store, LocatorFactory makeLocator = {}, QObject *parent = nullptr);

    static ToolLocator standardLocator(const ToolPathOverrides &overrides);

    // Tool → path of the executable the last completed detection found; none for a tool not found.
    const QHash<ExternalTool, QString> &located() const { return m_located; }
    bool hasLocated() const { return m_hasLocated; }
    bool anyToolMissing() const;
    bool showsInstallHint() const { return m_hasLocated && anyToolMissing(); }
    DetectionLabel detectionLabel(ExternalTool tool) const;

    // The pane is on screen: detect now and after every change of the paths. Off: cancel.
    void setActive(bool active);
    bool isDetecting() const { return m_detection.isRunning(); }

Q_SIGNALS:
    // A detection completed and its result replaced the previous one.
    void detectionChanged();

private:
    void restart();
    // After the wait: probes off the GUI thread with the overrides of the moment.
    void locate(const KeptTask::Ticket &ticket);
    void finish(const KeptTask::Ticket &ticket, QHash<ExternalTool, QString> found);

    QPointer<PreferencesStore> m_store;
    LocatorFactory m_makeLocator;
    QHash<ExternalTool, QString> m_located;
    bool m_hasLocated = false;
    bool m_active = false;
    KeptTask m_detection;
};

} // namespace pelidor
