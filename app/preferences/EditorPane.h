#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace pelidor {

class PreferencesStore;

// The Editor tab: the SQL editor's font, completion switches and the beautifier's style.
class EditorPane : public QWidget
{
    Q_OBJECT

public:
    explicit EditorPane(PreferencesStore *store, QWidget *parent = nullptr);

private:
    void refresh();

    PreferencesStore *m_store;
    QLineEdit *m_fontName;
    QCheckBox *m_autocomplete;
    QCheckBox *m_whileTyping;
    QComboBox *m_keywordCase;
    QSpinBox *m_indentWidth;
};

} // namespace pelidor
