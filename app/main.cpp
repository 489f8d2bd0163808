#include "app/shell/LaunchProgram.h"
#include "core/util/TLSLibrary.h"

#include <QApplication>

int main(int argc, char **argv)
{
    pelidor::initializeTLSLibrary();
    QApplication app(argc, argv);
    return pelidor::launchProgram(app);
}
