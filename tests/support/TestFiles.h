#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pelidor::test {

// The whole content of a file, or nothing when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces a file's content, as a user or another program would (not atomically).
inline void writeAll(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// What may sit where a stored file is expected without being one. None of them may be read:
// opening a pipe waits for a writer, and /dev/zero never ends.
struct NonRegularFile {
    const char *label;
    bool (*place)(const QString &path);
};

inline const NonRegularFile nonRegularFiles[] = {
    {"a pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
    {"a link to /dev/zero", [](const QString &path) { return QFile::link(QStringLiteral("/dev/zero"), path); }},
    {"a folder", [](const QString &path) { return QDir().mkdir(path); }},
};

// A file name made from the kind's label ("a_link_to__dev_zero").
inline QString fileNameFor(const NonRegularFile &kind)
{
    QString name = QString::fromUtf8(kind.label);
    name.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

} // namespace pelidor::test
