#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

namespace pelidor::test {

// The processor time, in seconds, that this process's threads whose name starts with `prefix`
// (at most 15 characters, as the kernel keeps them) have used so far. A busy loop shows up as
// about one second per second of waiting; an idle thread as nearly nothing.
inline double threadCpuSeconds(const QString &prefix)
{
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !QString::fromUtf8(comm.readAll()).trimmed().startsWith(prefix))
            continue;
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The fields after the parenthesised name: state is the 3rd, utime the 14th, stime the 15th.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

} // namespace pelidor::test
