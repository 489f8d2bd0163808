#pragma once

#include <QMainWindow>

namespace pelidor {

// The main window: sidebar of saved connections, the object browser and the tab strip
// will live here; for now it has its title, minimum size and a File menu with Quit.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int minimumWindowWidth = 760;
    static constexpr int minimumWindowHeight = 480;

    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace pelidor
