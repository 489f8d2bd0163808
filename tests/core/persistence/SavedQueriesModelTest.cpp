#include "core/persistence/AppSupportPaths.h"
#include "core/persistence/SavedQueriesModel.h"
#include "support/AwaitTask.h"
#include "support/QtPrinters.h"
#include "support/TemporaryDataHome.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <memory>

using namespace pelidor;
using pelidor::test::waitUntil;
using pelidor::test::await;
using namespace std::chrono_literals;

namespace {

void writeQueryFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QString modelOutline(const QList<SavedQueryNode> &nodes)
{
    QStringList parts;
    for (const SavedQueryNode &node : nodes) {
        if (node.kind == SavedQueryNode::Kind::Query)
            parts << node.name;
        else
            parts << node.name + QStringLiteral("/[") + modelOutline(node.children) + QLatin1Char(']');
    }
    return parts.join(QLatin1Char(','));
}

class SavedQueriesModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The folder the application gives the model.
        root = AppSupportPaths::savedQueriesDirectory();
        ASSERT_EQ(root, home.path() + QStringLiteral("/pelidor/SavedQueries"));
        model = std::make_unique<SavedQueriesModel>(root);
        QObject::connect(model.get(), &SavedQueriesModel::changed, [this] { ++changes; });
    }

    QString at(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(at(relative)); }
    QString tree() const { return modelOutline(model->tree()); }

    // The store runs its jobs in order and the results come back in that order, so once a
    // later job's result is in, an earlier reload has set the tree (or was dropped).
    void settle() { await(model->flatQueries()); }

    pelidor::test::TemporaryDataHome home;
    QString root;
    std::unique_ptr<SavedQueriesModel> model;
    int changes = 0;
};

TEST_F(SavedQueriesModelTest, ReloadShowsTheDiskAndAnnouncesOnlyChanges)
{
    writeQueryFile(at(QStringLiteral("a.sql")), "");
    writeQueryFile(at(QStringLiteral("f/b.sql")), "");
    settle();
    EXPECT_TRUE(model->tree().isEmpty()); // no scan before the first reload

    model->reload();
    settle();
    EXPECT_EQ(tree(), QStringLiteral("f/[b],a"));
    EXPECT_EQ(changes, 1);

    model->reload();
    settle();
    EXPECT_EQ(changes, 1); // the same tree again

    writeQueryFile(at(QStringLiteral("C.sql")), "");
    model->reload();
    settle();
    EXPECT_EQ(tree(), QStringLiteral("f/[b],a,C"));
    EXPECT_EQ(changes, 2);

    // A root that has gone scans to an empty tree.
    ASSERT_TRUE(QDir(root).removeRecursively());
    model->reload();
    settle();
    EXPECT_TRUE(model->tree().isEmpty());
    EXPECT_EQ(changes, 3);
}

TEST_F(SavedQueriesModelTest, OnlyTheLatestReloadSetsTheTree)
{
    writeQueryFile(at(QStringLiteral("a.sql")), "");
    // The store runs: the first scan (which sees only a), the new folder, the second scan and
    // then the scan of the reload that createFolder starts when it is done. The first two
    // reloads are superseded before their results arrive, so the tree changes once.
    model->reload();
    model->createFolder(QStringLiteral("X"));
    model->reload();
    ASSERT_TRUE(waitUntil([&] { return tree() == QStringLiteral("X/[],a"); }));
    settle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tree(), QStringLiteral("X/[],a"));
}

TEST_F(SavedQueriesModelTest, SaveAndRenameReturnTheNewPlaceAndRescan)
{
    model->reload();
    const Result<QUrl, QString> saved = await(model->saveAsNew(QStringLiteral("Report"), QStringLiteral("select 1")));
    ASSERT_TRUE(saved.isSuccess());
    EXPECT_EQ(saved.value(), url(QStringLiteral("Report.sql")));
    settle();
    EXPECT_EQ(tree(), QStringLiteral("Report"));

    const Result<QUrl, QString> inFolder = await(
        model->saveAsNew(QStringLiteral("Report"), QStringLiteral("select 2"), url(QStringLiteral("Monthly"))));
    ASSERT_TRUE(inFolder.isSuccess());
    EXPECT_EQ(inFolder.value(), url(QStringLiteral("Monthly/Report.sql")));
    const std::optional<QUrl> renamed = await(model->rename(saved.value(), QStringLiteral("Weekly")));
    EXPECT_EQ(renamed, url(QStringLiteral("Weekly.sql")));
    settle();
    EXPECT_EQ(tree(), QStringLiteral("Monthly/[Report],Weekly"));
    EXPECT_EQ(await(model->read(*renamed)), QStringLiteral("select 1"));

    model->writeBack(QStringLiteral("select 'changed'"), *renamed);
    EXPECT_EQ(await(model->read(*renamed)), QStringLiteral("select 'changed'"));
}

TEST_F(SavedQueriesModelTest, FailuresBecomeAbsentResultsAndStillRescan)
{
    writeQueryFile(at(QStringLiteral("blocker")), "a file where a folder should go");
    writeQueryFile(at(QStringLiteral("gone.sql")), "");
    writeQueryFile(at(QStringLiteral("latin1.sql")), "caf\xe9");
    model->reload();
    settle();
    EXPECT_EQ(tree(), QStringLiteral("gone,latin1"));

    // Changes on disk behind the model's back show up through the reload after a failure.
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("gone.sql"))));
    EXPECT_EQ(await(model->rename(url(QStringLiteral("gone.sql")), QStringLiteral("x"))), std::nullopt);
    settle();
    EXPECT_EQ(tree(), QStringLiteral("latin1"));

    writeQueryFile(at(QStringLiteral("new.sql")), "");
    // A failed save says why.
    const Result<QUrl, QString> blocked = await(
        model->saveAsNew(QStringLiteral("q"), QString(), url(QStringLiteral("blocker/sub"))));
    ASSERT_TRUE(blocked.isFailure());
    EXPECT_TRUE(blocked.error().startsWith(QStringLiteral("Could not ")) && blocked.error().contains("blocker"))
        << blocked.error().toStdString();
    settle();
    EXPECT_EQ(tree(), QStringLiteral("latin1,new"));

    EXPECT_EQ(await(model->read(url(QStringLiteral("latin1.sql")))), std::nullopt);
    EXPECT_EQ(await(model->read(url(QStringLiteral("missing.sql")))), std::nullopt);
    EXPECT_EQ(await(model->read(QUrl::fromLocalFile(home.path() + QStringLiteral("/x.sql")))), std::nullopt);
    // Failures that have no result to return end quietly.
    model->writeBack(QStringLiteral("x"), url(QStringLiteral("no/such/folder.sql")));
    model->deleteItem(url(QStringLiteral("missing.sql")));
    settle();
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("no"))));
}

TEST_F(SavedQueriesModelTest, CreateAndDeleteFoldersInTheBackground)
{
    model->createFolder(QStringLiteral("Drafts"));
    ASSERT_TRUE(waitUntil([&] { return tree() == QStringLiteral("Drafts/[]"); }));
    model->createFolder(QStringLiteral("Old"), url(QStringLiteral("Drafts")));
    ASSERT_TRUE(waitUntil([&] { return tree() == QStringLiteral("Drafts/[Old/[]]"); }));
    ASSERT_TRUE(await(model->saveAsNew(QStringLiteral("q"), QString(), url(QStringLiteral("Drafts/Old")))).isSuccess());
    ASSERT_TRUE(waitUntil([&] { return tree() == QStringLiteral("Drafts/[Old/[q]]"); }));

    model->deleteItem(url(QStringLiteral("Drafts")));
    ASSERT_TRUE(waitUntil([&] { return model->tree().isEmpty(); }));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("Drafts"))));
}

TEST_F(SavedQueriesModelTest, FlatQueriesLeavesTheTreeAsItIs)
{
    writeQueryFile(at(QStringLiteral("f/x.sql")), "");
    model->reload();
    settle();
    const int before = changes;
    writeQueryFile(at(QStringLiteral("y.sql")), "");
    QStringList names;
    for (const SavedQueryNode &node : await(model->flatQueries()))
        names << node.name;
    EXPECT_EQ(names, QStringList({"x", "y"}));
    EXPECT_EQ(tree(), QStringLiteral("f/[x]"));
    EXPECT_EQ(changes, before);
}

TEST_F(SavedQueriesModelTest, AModelThatGoesAwayEndsItsPendingWork)
{
    model->reload();
    model->createFolder(QStringLiteral("Made"));
    model->writeBack(QStringLiteral("text"), url(QStringLiteral("w.sql")));
    model->deleteItem(url(QStringLiteral("nothing.sql")));
    // The jobs already handed to the store are finished before the model is gone; what would
    // follow them (the reloads) never touches the destroyed model.
    model.reset();
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Made"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("w.sql"))));
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(changes, 0);
}

} // namespace
