#include "core/persistence/SettingsUserDefaults.h"
#include "core/persistence/ToolPathOverrides.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace pelidor;

namespace {

TEST(SettingsUserDefaultsTest, ValuesKeepTheirTypesThroughTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        SettingsUserDefaults defaults(path);
        defaults.setInteger(QStringLiteral("a.int"), 300);
        defaults.setDouble(QStringLiteral("a.double"), 13.5);
        defaults.setDouble(QStringLiteral("a.wholeDouble"), 14.0);
        defaults.setBoolean(QStringLiteral("a.bool"), false);
        defaults.setString(QStringLiteral("a.digits"), QStringLiteral("300"));
        defaults.setString(QStringLiteral("a.path"), QStringLiteral("/usr/bin/psql"));
        defaults.setString(QStringLiteral("a.gone"), QStringLiteral("x"));
        defaults.removeObject(QStringLiteral("a.gone"));
        ASSERT_TRUE(defaults.sync());
    }

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(written.value(QStringLiteral("a.int")), QJsonValue(300));
    EXPECT_EQ(written.value(QStringLiteral("a.bool")), QJsonValue(false));
    EXPECT_EQ(written.value(QStringLiteral("a.digits")), QJsonValue(QStringLiteral("300")));
    EXPECT_FALSE(written.contains(QStringLiteral("a.gone")));

    const SettingsUserDefaults reread(path);
    EXPECT_EQ(reread.object(QStringLiteral("a.int")), QVariant::fromValue(qint64(300)));
    EXPECT_EQ(reread.object(QStringLiteral("a.double")), QVariant(13.5));
    EXPECT_EQ(reread.object(QStringLiteral("a.bool")), QVariant(false));
    EXPECT_EQ(reread.object(QStringLiteral("a.digits"))->typeId(), QMetaType::QString);
    EXPECT_EQ(reread.object(QStringLiteral("a.wholeDouble"))->toDouble(), 14.0);
    EXPECT_EQ(reread.object(QStringLiteral("a.gone")), std::nullopt);
    EXPECT_EQ(reread.object(QStringLiteral("a.never")), std::nullopt);

    // Only texts read as text.
    EXPECT_EQ(reread.string(QStringLiteral("a.digits")), QStringLiteral("300"));
    EXPECT_EQ(reread.string(QStringLiteral("a.path")), QStringLiteral("/usr/bin/psql"));
    EXPECT_EQ(reread.string(QStringLiteral("a.int")), std::nullopt);
    EXPECT_EQ(reread.string(QStringLiteral("a.bool")), std::nullopt);
    EXPECT_EQ(reread.string(QStringLiteral("a.never")), std::nullopt);
}

TEST(SettingsUserDefaultsTest, UnknownShapesAndNullsInAHandEditedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"n": null, "list": [1], "big": 12345678901234, "frac": 2.5})");
    file.close();

    const SettingsUserDefaults defaults(path);
    EXPECT_EQ(defaults.object(QStringLiteral("n")), std::nullopt);
    EXPECT_EQ(defaults.object(QStringLiteral("big")), QVariant::fromValue(qint64(12345678901234)));
    EXPECT_EQ(defaults.object(QStringLiteral("frac")), QVariant(2.5));
    EXPECT_EQ(defaults.object(QStringLiteral("list"))->typeId(), QMetaType::QVariantList);
}

TEST(SettingsUserDefaultsTest, StandardFileIsPelidorJsonInTheConfigDirectory)
{
    QTemporaryDir dir;
    QSettings::setPath(SettingsUserDefaults::jsonFormat(), QSettings::UserScope, dir.path());
    const SettingsUserDefaults defaults;
    EXPECT_EQ(defaults.fileName(), dir.path() + QStringLiteral("/pelidor/pelidor.json"));
}

TEST(ToolPathOverridesTest, LoadTakesNonEmptyTextsAsStored)
{
    QTemporaryDir dir;
    SettingsUserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    EXPECT_EQ(ToolPathOverrides::defaultsKey(ExternalTool::PgDump),
              QStringLiteral("externalTools.pg_dump.path"));
    EXPECT_EQ(ToolPathOverrides::defaultsKey(ExternalTool::PgRestore),
              QStringLiteral("externalTools.pg_restore.path"));
    EXPECT_EQ(ToolPathOverrides::defaultsKey(ExternalTool::Psql),
              QStringLiteral("externalTools.psql.path"));
    EXPECT_EQ(ToolPathOverrides::load(defaults), ToolPathOverrides{});

    defaults.setString(QStringLiteral("externalTools.pg_restore.path"), QString());
    defaults.setString(QStringLiteral("externalTools.psql.path"), QStringLiteral(" /opt/psql "));
    defaults.setInteger(QStringLiteral("externalTools.pg_dump.path"), 5);
    EXPECT_EQ(ToolPathOverrides::load(defaults),
              (ToolPathOverrides{{{ExternalTool::Psql, QStringLiteral(" /opt/psql ")}}}));
}

TEST(ExternalToolTest, RawValuesMatchExactly)
{
    EXPECT_EQ(externalToolFromRawValue(QStringLiteral("psql")), ExternalTool::Psql);
    EXPECT_EQ(externalToolFromRawValue(QStringLiteral("PSQL")), std::nullopt);
    for (const ExternalTool tool : allExternalTools)
        EXPECT_EQ(externalToolFromRawValue(binaryName(tool)), tool);
}

} // namespace
