#pragma once

#include "app/preferences/PreferencesViewModel.h"

#include <QLineEdit>

namespace pelidor {

class PreferencesStore;

// A text field over one integer or decimal setting. It commits on Return and when it loses
// focus, then shows the value the store kept (clamped, or the old one when the text was not a
// number), and follows changes made elsewhere unless the user is typing in it.
class PreferenceNumberField : public QLineEdit
{
    Q_OBJECT

public:
    PreferenceNumberField(PreferencesStore *store, AppPreferences::Key key, QWidget *parent = nullptr);

    AppPreferences::Key key() const { return m_key; }

private:
    void commit();
    void refresh();

    PreferencesViewModel m_model;
    AppPreferences::Key m_key;
};

} // namespace pelidor
