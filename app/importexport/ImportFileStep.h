#pragma once

#include "app/base/AppFonts.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace pelidor {

class ImportStore;

namespace kit {
class BusyIndicator;
}

// The wizard's first step: the chosen file, its sample's error, and, once the sample has
// columns, the delimiter, the header switch and a summary of what was parsed. A change of the
// delimiter or the header switch parses the sample again at once.
class ImportFileStep : public QWidget
{
    Q_OBJECT
public:
    ImportFileStep(ImportStore *store, const AppFonts &fonts, QWidget *parent = nullptr);

    void refresh();

    QPushButton *chooseButton() const { return m_choose; }
    QComboBox *delimiter() const { return m_delimiter; }
    QCheckBox *headerToggle() const { return m_header; }
    QLabel *summary() const { return m_summary; }

Q_SIGNALS:
    void chooseFileRequested();

private:
    QPointer<ImportStore> m_store;
    QPushButton *m_choose = nullptr;
    QLabel *m_fileName = nullptr;
    kit::BusyIndicator *m_loading = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_format = nullptr;
    QComboBox *m_delimiter = nullptr;
    QCheckBox *m_header = nullptr;
    QLabel *m_summary = nullptr;
};

} // namespace pelidor
