// Qt's own floor for the start-up benchmark: an application that shows an empty main window
// with the program's title, minimum and first size, and nothing else, watched from inside as
// pelidor_startup_probe watches the program (its content is the window itself).
#include "StartupWatch.h"

#include <QMainWindow>

int main(int argc, char *argv[])
{
    pelidor::bench::WatchedApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("pelidor"));
    window.setMinimumSize(760, 480);
    window.resize(1200, 800);
    window.show();
    const auto drawn = [&] { return app.drawn(&window); };
    app.setSteps({{"shown", drawn}, {"listed", drawn}, {"content", drawn}});
    return app.exec();
}
