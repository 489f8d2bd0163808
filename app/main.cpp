#include "app/app/MainWindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("pelidor"));
    QApplication::setApplicationName(QStringLiteral("pelidor"));
    QApplication::setApplicationVersion(QStringLiteral(PELIDOR_VERSION));

    pelidor::MainWindow window;
    window.show();
    return QApplication::exec();
}
