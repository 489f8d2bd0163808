#include "app/kit/SearchField.h"

#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"

#include <QLineEdit>
#include <QTimer>

namespace pelidor::kit {

static_assert(SearchField::textLimit == 1000, "the note names the limit");
const QString SearchField::cutNote = QStringLiteral("Only the first 1,000 characters are kept: no name is that long.");

SearchField::SearchField(const QString &prompt, QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit)
    , m_note(secondaryLabel(cutNote))
{
    m_field->setPlaceholderText(prompt);
    m_field->setAccessibleName(prompt);
    // The line edit cuts an insertion itself, before it takes the text in (or makes an undo
    // step of every character), and tells of the cut.
    m_field->setMaxLength(textLimit);
    m_note->setWordWrap(true);
    m_note->hide();
    Column{m_field, m_note}.spacing(Space::pt2).attachTo(this);
    setFocusProxy(m_field);
    connect(m_field, &QLineEdit::inputRejected, this, &SearchField::wasCut);
    connect(m_field, &QLineEdit::textChanged, this, &SearchField::textChanged);
}

void SearchField::wasCut()
{
    // Told while the insertion runs; the change it makes follows at once, or none when the field
    // was full already.
    m_cutting = true;
    showNote(true);
    QTimer::singleShot(0, this, [this] {
        // The cut counts UTF-16 units: it may have kept the first half of a character outside
        // the Basic Multilingual Plane, which ends the insertion, before the cursor.
        const QString text = m_field->text();
        const int cut = m_field->cursorPosition();
        if (cut > 0 && text[cut - 1].isHighSurrogate() && (cut == text.size() || !text[cut].isLowSurrogate()))
            m_field->backspace();
        m_cutting = false;
    });
}

void SearchField::textChanged()
{
    if (!m_cutting)
        showNote(false);
}

void SearchField::showNote(bool shown)
{
    if (m_note->isHidden() != shown)
        return;
    m_note->setVisible(shown);
    m_field->setAccessibleDescription(shown ? cutNote : QString());
    Q_EMIT noteToggled();
}

} // namespace pelidor::kit
