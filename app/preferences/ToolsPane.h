#pragma once

#include "app/base/AppSeams.h"
#include "app/preferences/ToolsPaneModel.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace pelidor {

namespace kit {
class SymbolLabel;
}

class ElidedLabel;
class PreferencesSection;
class PreferencesStore;

// The Tools tab: for each client program a path that overrides the automatic search, what the
// search finds now, and a button to choose the program's file. The install hint follows the
// fields while a program is missing. Detection runs while the pane is on screen.
class ToolsPane : public QWidget
{
    Q_OBJECT

public:
    ToolsPane(PreferencesStore *store, AppSeams seams, ToolsPaneModel::LocatorFactory makeLocator = {},
              QWidget *parent = nullptr);

    const ToolsPaneModel &model() const { return *m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct ToolRow {
        QLineEdit *path = nullptr;
        kit::SymbolLabel *symbol = nullptr;
        ElidedLabel *detection = nullptr;
        QPushButton *choose = nullptr;
    };

    void refreshPaths();
    void refreshDetection();
    void choose(ExternalTool tool);

    PreferencesStore *m_store;
    AppSeams m_seams;
    ToolsPaneModel *m_model;
    QHash<ExternalTool, ToolRow> m_rows;
    PreferencesSection *m_hintSection;
};

} // namespace pelidor
