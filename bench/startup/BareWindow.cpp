// Qt's own floor for the start-up benchmark: an application that shows an empty main window
// with the program's title and minimum size, and nothing else.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("pelidor"));
    window.setMinimumSize(760, 480);
    window.show();
    return app.exec();
}
