/*
 * Ties a line edit to one setting: commit() passes the text to m_model and shows what comes back,
 * and refresh() pulls in changes from the store. The line edit's modified flag tells unfinished
 * typing from a shown value.
 */
#include "app/preferences/PreferenceNumberField.h"

#include "app/base/LiftLengthLimit.h"
#include "core/persistence/PreferencesStore.h"

namespace pelidor {

PreferenceNumberField::PreferenceNumberField(PreferencesStore *store, AppPreferences::Key key, QWidget *parent)
    : QLineEdit(parent)
    , m_model(*store)
    , m_key(key)
{
    setObjectName(AppPreferences::rawValue(key));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setMaximumWidth(140);
    liftLengthLimit(this);
    setText(m_model.numberText(key));
    connect(this, &QLineEdit::editingFinished, this, &PreferenceNumberField::commit);
    connect(store, &PreferencesStore::currentChanged, this, &PreferenceNumberField::refresh);
}

void PreferenceNumberField::commit()
{
    const QString shown = m_model.commitNumber(m_key, text());
    if (shown != text())
        setText(shown);
    // setText() clears this flag, but it is skipped when the text already matches; a flag left set
    // would make refresh() ignore store changes while the field has focus.
    setModified(false);
}

void PreferenceNumberField::refresh()
{
    if (hasFocus() && isModified())
        return;
    const QString shown = m_model.numberText(m_key);
    if (shown != text())
        setText(shown);
}

} // namespace pelidor
