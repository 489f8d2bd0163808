// Times start-up from outside, as a user sees it: from exec to the window on screen. A program
// is started on an X server of its own (Xvfb); its start ends when a top-level window titled
// "pelidor" is mapped. Programs are started in turn, round after round, so that all see the
// same machine; medians are printed.
//
// Usage: pelidor_startup_time ROUNDS PROGRAM... (each PROGRAM may carry "VAR=value," prefixes
// of environment settings of its own, e.g. "HOME=/tmp/h,/path/to/pelidor").
#include <xcb/xcb.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

struct Connection {
    xcb_connection_t *xcb = nullptr;
    xcb_window_t root = 0;
    ~Connection()
    {
        if (xcb)
            xcb_disconnect(xcb);
    }
};

QByteArray windowName(xcb_connection_t *xcb, xcb_window_t window)
{
    const xcb_get_property_cookie_t cookie = xcb_get_property(xcb, 0, window, XCB_ATOM_WM_NAME,
                                                              XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(xcb_get_property_reply(xcb, cookie, nullptr),
                                                                     &free);
    if (!reply)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Milliseconds from exec to the mapped window; none when the program did not get there.
std::optional<double> timeOneStart(const Connection &x, const QString &display, const QString &launch)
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
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted())
        return std::nullopt;

    std::optional<double> shown;
    while (!shown && clock.elapsed() < 30'000 && process.state() == QProcess::Running) {
        std::unique_ptr<xcb_generic_event_t, decltype(&free)> event(xcb_poll_for_event(x.xcb), &free);
        if (!event) {
            QThread::usleep(200);
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type != XCB_MAP_NOTIFY)
            continue;
        const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event.get());
        if (windowName(x.xcb, map->window) == "pelidor")
            shown = clock.nsecsElapsed() / 1e6;
    }
    process.terminate();
    if (!process.waitForFinished(10'000))
        process.kill();
    process.waitForFinished();
    return shown;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

    Connection x;
    x.xcb = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(x.xcb)) {
        std::fprintf(stderr, "cannot reach %s\n", qPrintable(display));
        return 1;
    }
    x.root = xcb_setup_roots_iterator(xcb_get_setup(x.xcb)).data->root;
    // Map notifications of top-level windows.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t *error = xcb_request_check(x.xcb,
                                                   xcb_change_window_attributes_checked(x.xcb, x.root,
                                                                                        XCB_CW_EVENT_MASK, &mask));
    if (error) {
        std::fprintf(stderr, "cannot watch the root window\n");
        free(error);
        return 1;
    }

    QList<QList<double>> times(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype i = 0; i < programs.size(); ++i) {
            const std::optional<double> ms = timeOneStart(x, display, programs[i]);
            if (!ms) {
                std::fprintf(stderr, "%s showed no window\n", qPrintable(programs[i]));
                return 1;
            }
            times[i].append(*ms);
        }
    }
    for (qsizetype i = 0; i < programs.size(); ++i) {
        std::printf("%-60s median %.1f ms (fastest %.1f, slowest %.1f, %d runs)\n",
                    qPrintable(programs[i].section(QLatin1Char(','), -1)), median(times[i]),
                    *std::min_element(times[i].begin(), times[i].end()),
                    *std::max_element(times[i].begin(), times[i].end()), rounds);
    }
    xvfb.terminate();
    xvfb.waitForFinished();
    return 0;
}
