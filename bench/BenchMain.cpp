#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Benchmarks run inside a QCoreApplication, as the program's code does, so that code relying on
// an application object or an event loop can be measured too.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
