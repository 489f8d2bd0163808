#pragma once

#include <QString>
#include <QStringList>

namespace pelidor {

// What an open, save or folder panel asks for. Empty fields take the dialog's defaults.
struct FileChooserRequest {
    enum class Mode {
        OpenFile,
        SaveFile,
        ChooseFolder,
        // An existing file, or the folder selected when the accept button is pressed; opening a
        // folder in the list still enters it.
        OpenFileOrFolder,
    };

    Mode mode = Mode::OpenFile;
    QString title;
    QStringList nameFilters; // "SQL files (*.sql)", "All files (*)"
    QString defaultSuffix;   // added to a saved name without one ("csv")
    QString directory;       // where the panel starts
    QString suggestedName;   // the save panel's file name
    QString acceptLabel;     // "Export Here"; empty keeps the dialog's own
    bool showHidden = false; // hidden files and folders listed (~/.ssh)

    bool operator==(const FileChooserRequest &) const = default;
};

} // namespace pelidor
