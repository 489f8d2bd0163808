/*
 * Tests how the tools pane model reports where pg_dump, pg_restore and psql were found. A model is
 * built on the fixture's store and a factory that makes a locator from the current overrides.
 * Nothing is located until setActive(true), and the result arrives later through the event loop,
 * so the tests wait for hasLocated() or for a detectionChanged signal before they read labels.
 * Edits go into the store, not the model, which follows them by itself. The last test uses the
 * machine's own programs instead of stubs.
 */
#include "PreferencesFixture.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

namespace pelidor {

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace that
// encloses ToolsPaneModel. Without it a failed comparison would show the label's raw bytes.
inline void PrintTo(const ToolsPaneModel::DetectionLabel &label, std::ostream *out)
{
    *out << "{symbol " << int(label.symbol) << ", \"" << label.text.toStdString() << "\", tone " << int(label.tone)
         << '}';
}

} // namespace pelidor

using namespace pelidor;
using Label = ToolsPaneModel::DetectionLabel;
using Symbol = ToolsPaneModel::Symbol;
using Tone = ToolsPaneModel::Tone;

namespace {

class ToolsPaneModelTest : public test::PreferencesFixture
{
protected:
    QString stub(const QString &name) const { return binDirectory() + u'/' + name; }
    static Label found(const QString &path) { return {Symbol::Checkmark, path, Tone::Secondary}; }
    static Label notFound() { return {Symbol::Warning, QStringLiteral("Not found"), Tone::Orange}; }

    // Changes pg_dump's typed path and waits for the detection that follows.
    void typePgDumpPath(ToolsPaneModel &model, QSignalSpy &detections, const QString &typed)
    {
        // The count is taken before the edit, so a signal sent from within the setter is not
        // missed.
        const qsizetype before = detections.count();
        m_store.setToolPathOverride(ExternalTool::PgDump, typed);
        // A fatal assertion returns only from this helper; the caller carries on with its next
        // check.
        ASSERT_TRUE(test::waitUntil([&] { return detections.count() > before; }));
        EXPECT_FALSE(model.isDetecting());
    }
};

TEST_F(ToolsPaneModelTest, ShowsCheckingUntilTheFirstDetectionThenWhatItFound)
{
    ToolsPaneModel model(&m_store, locators());
    for (const ExternalTool tool : allExternalTools)
        EXPECT_EQ(model.detectionLabel(tool), (Label{Symbol::Hourglass, QStringLiteral("Checking…"), Tone::Secondary}));
    EXPECT_FALSE(model.showsInstallHint());

    model.setActive(true);
    // Activation only asks for a detection: the result must not be there when the call returns.
    EXPECT_FALSE(model.hasLocated());
    ASSERT_TRUE(test::waitUntil([&] { return model.hasLocated(); }));
    EXPECT_EQ(model.detectionLabel(ExternalTool::PgDump), found(stub(QStringLiteral("pg_dump"))));
    EXPECT_EQ(model.detectionLabel(ExternalTool::PgRestore), found(stub(QStringLiteral("pg_restore"))));
    EXPECT_EQ(model.detectionLabel(ExternalTool::Psql), found(stub(QStringLiteral("psql"))));
    EXPECT_FALSE(model.anyToolMissing());
    EXPECT_FALSE(model.showsInstallHint());
    // One run serves all three programs.
    EXPECT_EQ(locatorRuns(), 1);
}

TEST_F(ToolsPaneModelTest, AnOverrideIsTakenTrimmedAndHidesEveryOtherCopy)
{
    writeStub(root() + QStringLiteral("/plain/pg_dump"), false);
    writeStub(root() + QStringLiteral("/own/pg_dump"), true);
    ToolsPaneModel model(&m_store, locators());
    QSignalSpy detections(&model, &ToolsPaneModel::detectionChanged);
    model.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return model.hasLocated(); }));

    struct Case {
        QString typed;
        // Holds nullopt when the key must be absent, as for blank input; toolPaths() still returns
        // the text exactly as typed.
        std::optional<QString> stored; // the settings key
        Label label;
    };
    const QString own = root() + QStringLiteral("/own/pg_dump");
    // The cases run in order on one model. The first types two spaces, the path, a space and a
    // newline, and stores the bare path. A missing or non-executable override gives "Not found"
    // although the search path has a pg_dump. The last case clears a failed override, so the
    // search path's copy must come back.
    const Case cases[] = {
        {QStringLiteral("  ") + own + QStringLiteral(" \n"), own, found(own)},
        {QStringLiteral("   "), std::nullopt, found(stub(QStringLiteral("pg_dump")))},
        {root() + QStringLiteral("/missing/pg_dump"), root() + QStringLiteral("/missing/pg_dump"), notFound()},
        {root() + QStringLiteral("/plain/pg_dump"), root() + QStringLiteral("/plain/pg_dump"), notFound()},
        {QString(), std::nullopt, found(stub(QStringLiteral("pg_dump")))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        typePgDumpPath(model, detections, c.typed);
        EXPECT_EQ(m_store.toolPaths().value(ExternalTool::PgDump), c.typed);
        EXPECT_EQ(m_defaults->string(ToolPathOverrides::defaultsKey(ExternalTool::PgDump)), c.stored);
        EXPECT_EQ(model.detectionLabel(ExternalTool::PgDump), c.label);
        // The other two programs are found throughout, so the hint depends on pg_dump alone.
        EXPECT_EQ(model.showsInstallHint(), c.label.symbol == Symbol::Warning);
        EXPECT_EQ(model.detectionLabel(ExternalTool::Psql), found(stub(QStringLiteral("psql"))));
    }
}

TEST_F(ToolsPaneModelTest, MissingProgramsBringUpTheInstallHint)
{
    setSearchPath(root() + QStringLiteral("/nowhere"));
    ToolsPaneModel model(&m_store, locators());
    model.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return model.hasLocated(); }));
    for (const ExternalTool tool : allExternalTools)
        EXPECT_EQ(model.detectionLabel(tool), notFound());
    EXPECT_TRUE(model.showsInstallHint());
    EXPECT_TRUE(ToolLocator::installHint.contains(QStringLiteral("sudo apt install postgresql-client")));
}

TEST_F(ToolsPaneModelTest, ABurstOfEditsRunsOneDetection)
{
    ToolsPaneModel model(&m_store, locators());
    QSignalSpy detections(&model, &ToolsPaneModel::detectionChanged);
    model.setActive(true);
    // The first detection has to be over before the burst, or it could not be told apart from the
    // one the edits cause.
    ASSERT_TRUE(test::waitUntil([&] { return detections.count() == 1; }));

    // The psql stub serves as pg_dump's override: the file's name is not compared with the
    // program's.
    const QString typed = root() + QStringLiteral("/bin/psql");
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        m_store.setToolPathOverride(ExternalTool::PgDump, typed.left(length));
        // Lets events run between keystrokes, so a model that detected on every edit would be
        // caught.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(test::waitUntil([&] { return detections.count() == 2; }));
    EXPECT_EQ(locatorRuns(), 2);
    EXPECT_EQ(model.detectionLabel(ExternalTool::PgDump), found(typed));
}

TEST_F(ToolsPaneModelTest, HidingThePaneCancelsAPendingDetection)
{
    ToolsPaneModel model(&m_store, locators());
    model.setActive(true);
    // No events are processed between these calls, so the first detection is still pending when
    // the pane hides. The edit made while hidden starts none either, which leaves the single run
    // counted below.
    model.setActive(false);
    m_store.setToolPathOverride(ExternalTool::Psql, QStringLiteral("/elsewhere/psql"));
    model.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return model.hasLocated(); }));
    EXPECT_EQ(locatorRuns(), 1);
}

TEST_F(ToolsPaneModelTest, AResultOvertakenByAnEditIsDropped)
{
    // The first run's probe waits until the test lets it go, after a newer run has finished.
    auto gate = std::make_shared<QSemaphore>(0);
    // Shared ownership keeps the flag, like the gate, alive for a probe that outlasts the test
    // body after a failed assertion.
    auto firstProbeDone = std::make_shared<std::atomic<bool>>(false);
    ToolsPaneModel::LocatorFactory plain = locators();
    int runs = 0;
    ToolsPaneModel model(&m_store, [&](const ToolPathOverrides &overrides) {
        ToolLocator locator = plain(overrides);
        if (++runs == 1) {
            // The capture copies the old probe into inner before the assignment replaces it.
            locator.isExecutable = [gate, firstProbeDone, inner = locator.isExecutable](const QString &path) {
                gate->acquire();
                // Hands the permit back, so the test's single release lets every probe of the
                // first run through, not just one.
                gate->release();
                firstProbeDone->store(true);
                return inner(path);
            };
        }
        return locator;
    });
    QSignalSpy detections(&model, &ToolsPaneModel::detectionChanged);
    model.setActive(true);
    // The edit must come after the first run has its locator; earlier, both could merge into one
    // run.
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1; }));

    m_store.setToolPathOverride(ExternalTool::PgDump, root() + QStringLiteral("/missing/pg_dump"));
    // This signal can only be the second run's, as the first is still held at the gate.
    ASSERT_TRUE(test::waitUntil([&] { return detections.count() == 1; }));
    EXPECT_EQ(model.detectionLabel(ExternalTool::PgDump), notFound());

    gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return firstProbeDone->load(); }));
    // The flag is set during the first probe, before the run ends. Waiting for the pool and then
    // delivering posted events gives the late result its chance to arrive; without that the checks
    // below would prove nothing.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(detections.count(), 1);
    // The first run had no override and would have reported the stub, so an accepted late result
    // would show here.
    EXPECT_EQ(model.detectionLabel(ExternalTool::PgDump), notFound());
}

TEST_F(ToolsPaneModelTest, FindsTheInstalledClientPrograms)
{
    // With CI set to "true" the test runs even without that folder, so missing programs fail there
    // instead of being skipped.
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/postgresql"))
        && qEnvironmentVariable("CI") != QStringLiteral("true"))
        GTEST_SKIP() << "no PostgreSQL client programs installed";
    ToolsPaneModel model(&m_store); // the process's PATH and the real file system
    model.setActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return model.hasLocated(); }));
    for (const ExternalTool tool : allExternalTools) {
        const QString path = model.located().value(tool);
        SCOPED_TRACE(binaryName(tool).toStdString());
        // Also fails for an empty path, which is what value() gives for a tool that was not
        // located.
        EXPECT_TRUE(path.endsWith(u'/' + binaryName(tool))) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).isExecutable());
    }
    EXPECT_FALSE(model.showsInstallHint());
}

} // namespace
