#pragma once

#include "app/base/AppFonts.h"
#include "core/importexport/ExportOptions.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QStackedWidget;

namespace pelidor {

// The export format and its options: a format picker and the controls of the chosen format,
// and, when asked for, the "Apply current filters" toggle. It holds the options it shows; every
// edit is announced with the whole new value, so all choices live in one ExportOptions and a
// format switch keeps the others.
class ExportOptionsForm : public QWidget
{
    Q_OBJECT
public:
    ExportOptionsForm(const AppFonts &fonts, bool showsFilterToggle, QWidget *parent = nullptr);

    const ExportOptions &options() const { return m_options; }
    // Shows the options; announces nothing.
    void setOptions(const ExportOptions &options);
    bool applyFilters() const;
    void setApplyFilters(bool apply);

    // The delimiter and quote choices as the pickers offer them: title and stored character.
    static const QList<std::pair<QString, QString>> &delimiterChoices();
    static const QList<std::pair<QString, QString>> &quoteChoices();

Q_SIGNALS:
    void optionsEdited(const ExportOptions &options);
    void applyFiltersEdited(bool apply);

private:
    void edit(const std::function<void(ExportOptions &)> &change);
    void refresh();

    ExportOptions m_options;
    QButtonGroup *m_kinds = nullptr;
    QStackedWidget *m_kindPages = nullptr;
    QComboBox *m_delimiter = nullptr;
    QComboBox *m_quote = nullptr;
    QCheckBox *m_header = nullptr;
    QCheckBox *m_pretty = nullptr;
    QSpinBox *m_batchSize = nullptr;
    QCheckBox *m_applyFilters = nullptr;
};

} // namespace pelidor
