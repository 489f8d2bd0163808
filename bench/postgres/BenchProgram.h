#pragma once

#include "core/models/ErrorDescription.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <functional>

namespace pelidor::bench {

// Runs a benchmark program on a Qt event loop: `body` gets the program's arguments (without
// its name) and gives the exit status. Whatever it throws is printed to stderr and gives 1.
inline int runBenchProgram(int argc, char **argv, std::function<QCoro::Task<int>(QStringList arguments)> body)
{
    QCoreApplication app(argc, argv);
    int status = 1;
    QTimer::singleShot(0, [&] {
        [](std::function<QCoro::Task<int>(QStringList)> body, QStringList arguments, int *status) -> QCoro::Task<void> {
            try {
                *status = co_await body(std::move(arguments));
            } catch (...) {
                std::fprintf(stderr, "%s\n", qPrintable(errorDescription(std::current_exception())));
                *status = 1;
            }
            QCoreApplication::quit();
        }(std::move(body), app.arguments().mid(1), &status);
    });
    app.exec();
    return status;
}

} // namespace pelidor::bench
