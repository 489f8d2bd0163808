#include "app/shell/MakeProgram.h"
#include "core/util/TLSLibrary.h"

#include <QApplication>

int main(int argc, char **argv)
{
    pelidor::initializeTLSLibrary();
    QApplication app(argc, argv);
    const std::unique_ptr<pelidor::PelidorApp> program = pelidor::makeProgram(app);
    program->openWindow();
    program->start();
    return QApplication::exec();
}
