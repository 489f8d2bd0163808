// Times start-up as a user lives it, from exec to the restored content on screen and the
// program answering. Each program is started on an X server of its own (Xvfb) and reports from
// inside (StartupWatch.h) when its steps were reached, against CLOCK_MONOTONIC, which this
// launcher reads right before it starts the program; the program then ends itself. Programs
// are started in turn, round after round, so that all see the same machine; medians are
// printed, with the load average before and after.
//
// Usage: pelidor_startup_time ROUNDS PROGRAM... (each PROGRAM may carry "VAR=value," prefixes
// of environment settings of its own, e.g. "HOME=/tmp/h,/path/to/pelidor_startup_probe").
#include "MonotonicClock.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// What a run reports: the steps in ms from exec, and the longest waits of its event loop.
using Report = QMap<QString, double>;

const QStringList steps{QStringLiteral("application"), QStringLiteral("shown"), QStringLiteral("listed"),
                        QStringLiteral("content"), QStringLiteral("answering")};
// Noted by some programs only (the program, not the bare window).
const QStringList marks{QStringLiteral("all-made")};
const QStringList waits{QStringLiteral("longest-wait-until-answering-ms"),
                        QStringLiteral("longest-wait-after-answering-ms")};

std::optional<Report> runOnce(const QString &display, const QString &launch)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QStringList parts = launch.split(QLatin1Char(','));
    const QString program = parts.takeLast();
    for (const QString &setting : parts)
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1, -1));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 exec = pelidor::bench::monotonicNs();
    process.start(program, {});
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "%s did not finish\n", qPrintable(program));
        return std::nullopt;
    }
    Report report;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2)
            continue;
        const QString name = QString::fromLatin1(fields[0]);
        if (name == QLatin1String("failed")) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(program), line.constData());
            return std::nullopt;
        }
        if (steps.contains(name) || marks.contains(name))
            report[name] = double(fields[1].toLongLong() - exec) / 1e6;
        else if (waits.contains(name))
            report[name] = fields[1].toDouble();
    }
    for (const QString &name : steps + waits) {
        if (!report.contains(name)) {
            std::fprintf(stderr, "%s reported no %s\n", qPrintable(program), qPrintable(name));
            return std::nullopt;
        }
    }
    return report;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS PROGRAM...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    QStringList programs;
    for (int i = 2; i < argc; ++i)
        programs.append(QString::fromLocal8Bit(argv[i]));

    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    while (!number.endsWith('\n') && xvfb.waitForReadyRead(10'000))
        number += xvfb.readAllStandardOutput();
    if (!number.endsWith('\n')) {
        std::fprintf(stderr, "Xvfb gave no display\n");
        return 1;
    }
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    std::printf("load average before: %s\n", loadAverage().constData());
    QList<QList<Report>> reports(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < programs.size(); ++i) {
            const std::optional<Report> report = runOnce(display, programs[i]);
            if (!report)
                return 1;
            reports[i].append(*report);
        }
    }
    std::printf("load average after:  %s\n", loadAverage().constData());

    std::printf("ms from exec, median (fastest–slowest) of %d alternating runs; waits: the event loop's longest\n",
                rounds);
    QList<double> answering;
    for (qsizetype i = 0; i < programs.size(); ++i) {
        std::printf("%s\n", qPrintable(programs[i].section(QLatin1Char(','), -1)));
        for (const QString &name : steps + marks + waits) {
            QList<double> values;
            for (const Report &report : std::as_const(reports[i])) {
                if (report.contains(name))
                    values.append(report[name]);
            }
            if (values.size() != reports[i].size())
                continue;
            std::printf("  %-32s %8.1f (%.1f–%.1f)\n", qPrintable(name), median(values),
                        *std::min_element(values.begin(), values.end()),
                        *std::max_element(values.begin(), values.end()));
            if (name == QLatin1String("answering"))
                answering.append(median(values));
        }
    }
    for (qsizetype i = 1; i < programs.size(); ++i)
        std::printf("answering, %s against %s: %.2f×\n", qPrintable(programs[i].section(QLatin1Char(','), -1)),
                    qPrintable(programs[0].section(QLatin1Char(','), -1)), answering[i] / answering[0]);
    xvfb.terminate();
    xvfb.waitForFinished();
    return 0;
}
