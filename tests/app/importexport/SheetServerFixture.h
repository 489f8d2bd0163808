#pragma once

#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "support/ConnectionHandOver.h"
#include "support/QtPrinters.h"
#include "support/ServerSchemaTest.h"
#include "support/TransferPhasePrinter.h"
#include "support/WaitUntil.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"
#include "support/app/WindowSizeScreenshots.h"

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace pelidor::test {

// Clicks a check box on its box: a box stretched by its layout ignores clicks past its text.
inline void tick(QAbstractButton *box)
{
    ASSERT_TRUE(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

// The sheets over real stores on the test server: a schema of the test's own, a temporary
// folder for files, recording seams, and a workspace whose connection is the test's.
class SheetServerTest : public ServerSchemaTest
{
protected:
    SheetServerTest() : ServerSchemaTest(QStringLiteral("sheets_")) {}

    void SetUp() override
    {
        ServerSchemaTest::SetUp();
        if (!serverReady())
            return;
        ASSERT_TRUE(folder.isValid());
    }

    void run(const QString &sql) const { await(connection->execute(expandTables(sql))); }
    QString path(const QString &name) const { return QDir(folder.path()).filePath(name); }
    QStringList files(const QString &in = {}) const
    {
        return QDir(in.isEmpty() ? folder.path() : in).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // A table "name" of rows 1 … count with an integer key and a text column.
    void makeNumbers(const QString &name, int count) const
    {
        run(QStringLiteral("CREATE TABLE %T(%1) (id int PRIMARY KEY, label text)").arg(name));
        run(QStringLiteral("INSERT INTO %T(%1) SELECT g, 'row ' || g FROM generate_series(1, %2) g")
                .arg(name)
                .arg(count));
        run(QStringLiteral("ANALYZE %T(%1)").arg(name));
    }

    // A workspace over the test's connection with its catalog loaded.
    std::unique_ptr<ConnectionWorkspace> loadedWorkspace(EnvironmentTag tag = EnvironmentTag::Dev,
                                                         ConnectionProvider provider = {})
    {
        auto workspace = std::make_unique<ConnectionWorkspace>(
            QUuid::createUuid(), pg.database, dialect, tag, [] { return AppPreferences{}; }, std::nullopt,
            provider ? std::move(provider) : providerOf(connection), qint64(8));
        workspace->activate();
        EXPECT_TRUE(waitUntil([&] { return workspace->catalog().has_value(); }));
        return workspace;
    }

    static void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    const std::shared_ptr<const SQLDialect> dialect = std::make_shared<PostgresSQLDialect>();
    QTemporaryDir folder;
    RecordingSeams seams;
    int closes = 0;
    std::function<void()> onClose = [this] { ++closes; };
};

} // namespace pelidor::test
