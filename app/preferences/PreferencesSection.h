#pragma once

#include <QString>
#include <QWidget>

class QFormLayout;
class QLabel;

namespace pelidor {

// One section of a preferences pane: its rows in a framed group, and an optional footer under
// the frame in the secondary style. The sections of a pane line their fields up (kit's
// alignLabelColumns over their forms).
class PreferencesSection : public QWidget
{
    Q_OBJECT

public:
    explicit PreferencesSection(const QString &footer = QString(), QWidget *parent = nullptr);

    // Returns the row's title label.
    QLabel *addRow(const QString &label, QWidget *field);
    void addRow(QWidget *wholeRow);
    void addRow(QLayout *wholeRow);

    QLabel *footer() const { return m_footer; }
    QFormLayout *form() const { return m_form; }

    // The secondary style of footers and captions: a smaller font in the placeholder colour.
    static void applySecondaryStyle(QWidget *widget);

private:
    QFormLayout *m_form;
    QLabel *m_footer = nullptr;
};

} // namespace pelidor
