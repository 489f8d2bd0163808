/*
 * Sets up the TLS library before the application object exists, installs the two key handlers on
 * that object, and returns launchProgram()'s result as the exit code.
 */
#include "app/base/CtrlChordKeys.h"
#include "app/base/DialogReturnKeys.h"
#include "app/shell/LaunchProgram.h"
#include "core/util/TLSLibrary.h"

#include <QApplication>

int main(int argc, char **argv)
{
    pelidor::initializeTLSLibrary();
    QApplication app(argc, argv);
    pelidor::DialogReturnKeys::install(app);
    pelidor::CtrlChordKeys::install(app);
    return pelidor::launchProgram(app);
}
