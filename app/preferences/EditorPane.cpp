/*
 * Binds a page of editor settings to the store in both directions. Each edit goes through a lambda
 * straight to PreferencesStore::update(), so there is no apply step and the page holds no pending
 * state. In the other direction the store's currentChanged signal leads to refresh(), which
 * reloads the widgets kept as members. Those writes must not come back as edits, so refresh()
 * silences the widgets it fills. The font size field is a PreferenceNumberField that follows the
 * store by itself, which is why refresh() does not mention it.
 */
#include "app/preferences/EditorPane.h"

#include "app/base/LiftLengthLimit.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/ShowText.h"
#include "app/preferences/PreferenceNumberField.h"
#include "app/preferences/PreferencesSection.h"
#include "core/persistence/PreferencesStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace pelidor {

namespace {

using KeywordCase = FormatterOptions::KeywordCase;

// The title is only what the user reads; the value travels beside it as item data, so a title can
// be reworded without changing what is stored.
QString keywordCaseTitle(KeywordCase keywordCase)
{
    switch (keywordCase) {
    case KeywordCase::Upper:
        return QStringLiteral("UPPER");
    case KeywordCase::Lower:
        return QStringLiteral("lower");
    case KeywordCase::Preserve:
        return QStringLiteral("Preserve");
    }
    // Reached only by a value outside the three cases. Leaving out a default label lets a compiler
    // warn when a new enumerator has no title.
    return QString();
}

} // namespace

EditorPane::EditorPane(PreferencesStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    using Key = AppPreferences::Key;

    m_fontName = liftLengthLimit(new QLineEdit);
    m_fontName->setObjectName(AppPreferences::rawValue(Key::EditorFontName));
    m_fontName->setPlaceholderText(QStringLiteral("System monospaced"));
    // textEdited fires for the user's typing and not for setText(), so each keystroke is stored at
    // once while a programmatic change is not. With the store as context object, the connection
    // ends when either the field or the store is destroyed.
    connect(m_fontName, &QLineEdit::textEdited, store, [store](const QString &name) {
        store->update([&](AppPreferences &preferences) { preferences.editorFontName = name; });
    });
    auto *font = new PreferencesSection(
        QStringLiteral("Leave the name empty for the system monospaced font; unknown names fall back to it."));
    font->addRow(QStringLiteral("Font name"), m_fontName);
    font->addRow(QStringLiteral("Font size (points)"), new PreferenceNumberField(store, Key::EditorFontSize));

    m_autocomplete = new QCheckBox(QStringLiteral("Enable autocomplete"));
    m_autocomplete->setObjectName(AppPreferences::rawValue(Key::AutocompleteEnabled));
    // Unlike textEdited, toggled also fires when code calls setChecked(), so refresh() has to
    // block this box's signals.
    connect(m_autocomplete, &QCheckBox::toggled, store, [store](bool on) {
        store->update([&](AppPreferences &preferences) { preferences.autocompleteEnabled = on; });
    });
    m_whileTyping = new QCheckBox(QStringLiteral("Suggest while typing"));
    m_whileTyping->setObjectName(AppPreferences::rawValue(Key::AutocompleteWhileTyping));
    connect(m_whileTyping, &QCheckBox::toggled, store, [store](bool on) {
        store->update([&](AppPreferences &preferences) { preferences.autocompleteWhileTyping = on; });
    });
    auto *completion = new PreferencesSection(
        QStringLiteral("With suggestions off, Ctrl+Space still completes on demand."));
    completion->addRow(m_autocomplete);
    completion->addRow(m_whileTyping);

    m_keywordCase = new QComboBox;
    m_keywordCase->setObjectName(AppPreferences::rawValue(Key::FormatterKeywordCase));
    m_keywordCase->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The item data is an int, and refresh() finds the item again by the same int; both places
    // must keep using that type.
    for (const KeywordCase keywordCase : FormatterOptions::allKeywordCases)
        m_keywordCase->addItem(keywordCaseTitle(keywordCase), QVariant::fromValue(int(keywordCase)));
    // activated reports a choice by the user, not setCurrentIndex(). The index is turned back into
    // the enum through the item data, so the order of the items carries no meaning.
    connect(m_keywordCase, &QComboBox::activated, store, [this](int index) {
        const auto keywordCase = KeywordCase(m_keywordCase->itemData(index).toInt());
        m_store->update([&](AppPreferences &preferences) { preferences.formatterKeywordCase = keywordCase; });
    });
    m_indentWidth = new QSpinBox;
    m_indentWidth->setObjectName(AppPreferences::rawValue(Key::FormatterIndentWidth));
    m_indentWidth->setPrefix(QStringLiteral("Beautify indent width: "));
    // The range must be set before refresh() calls setValue(), because a spin box clamps to the
    // range it has at that moment: a value of 12 would show as 8.
    m_indentWidth->setRange(1, 8);
    m_indentWidth->setSingleStep(1);
    m_indentWidth->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_indentWidth, &QSpinBox::valueChanged, store, [store](int width) {
        store->update([&](AppPreferences &preferences) { preferences.formatterIndentWidth = width; });
    });
    auto *beautify = new PreferencesSection;
    beautify->addRow(QStringLiteral("Beautify keyword case"), m_keywordCase);
    beautify->addRow(m_indentWidth);

    kit::Column{font, completion, beautify, kit::st}.margins(kit::Space::pt12).attachTo(this);
    // The completion section is left out because both its rows span the full width and have no
    // title to line up.
    kit::alignLabelColumns({font->form(), beautify->form()});

    // The first fill needs all the member widgets to exist, so it comes last; the connection after
    // it covers later changes.
    refresh();
    connect(store, &PreferencesStore::currentChanged, this, &EditorPane::refresh);
}

void EditorPane::refresh()
{
    const AppPreferences &current = m_store->current();
    // Showing a stored value is not an edit: nothing here may write back.
    kit::showText(m_fontName, current.editorFontName);
    // Each blocker lasts until the function returns. Without it, setChecked() would emit toggled
    // and call store->update() while the store's own change signal is still being handled.
    const QSignalBlocker blockAutocomplete(m_autocomplete);
    m_autocomplete->setChecked(current.autocompleteEnabled);
    const QSignalBlocker blockWhileTyping(m_whileTyping);
    m_whileTyping->setChecked(current.autocompleteWhileTyping);
    // With autocomplete off this box is greyed out but keeps its stored tick, so switching
    // autocomplete on again brings the earlier choice back.
    m_whileTyping->setEnabled(current.autocompleteEnabled);
    const QSignalBlocker blockKeywordCase(m_keywordCase);
    // findData() gives -1 for a value that has no item, and index -1 leaves the combo box with
    // nothing selected.
    m_keywordCase->setCurrentIndex(m_keywordCase->findData(int(current.formatterKeywordCase)));
    const QSignalBlocker blockIndent(m_indentWidth);
    m_indentWidth->setValue(int(current.formatterIndentWidth));
}

} // namespace pelidor
