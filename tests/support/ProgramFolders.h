#pragma once

#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace pelidor::test {

// The user's data and configuration folders (XDG_DATA_HOME, XDG_CONFIG_HOME) of one test program:
// fresh folders in the temporary directory, removed when it ends. What a test writes there without
// a folder of its own (TemporaryDataHome), such as a workspace's query history or the state Qt's
// file dialogs keep in QtProject.conf, then neither stays behind nor meets the files of whoever runs
// the tests. Made in main() before the application object, so that it goes after it.
//
// A test program that a test started (to run some of its tests in a process of their own) keeps
// the folders that test handed down to it.
class ProgramFolders
{
public:
    explicit ProgramFolders(const char *program)
    {
        if (qEnvironmentVariableIsSet(startedByATest))
            return;
        m_dir.emplace(QDir::tempPath() + QLatin1Char('/') + QFileInfo(QFile::decodeName(program)).fileName()
                      + QStringLiteral("-home-XXXXXX"));
        if (!m_dir->isValid())
            return;
        m_data.emplace("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")));
        m_config.emplace("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")));
        m_startedByATest.emplace(startedByATest, m_dir->path());
    }
    ProgramFolders(const ProgramFolders &) = delete;
    ProgramFolders &operator=(const ProgramFolders &) = delete;

    bool isValid() const { return !m_dir || m_dir->isValid(); }

private:
    static constexpr const char *startedByATest = "PELIDOR_TEST_PROGRAM_FOLDERS";

    std::optional<QTemporaryDir> m_dir;
    std::optional<ScopedEnvironment> m_data;
    std::optional<ScopedEnvironment> m_config;
    std::optional<ScopedEnvironment> m_startedByATest;
};

} // namespace pelidor::test
