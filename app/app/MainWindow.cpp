#include "app/app/MainWindow.h"

namespace pelidor {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("pelidor"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1200, 800);
}

} // namespace pelidor
