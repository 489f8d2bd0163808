#include "app/tabletab/FieldEditor.h"

#include "app/base/AppFonts.h"
#include "app/base/LiftLengthLimit.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/RefusalNote.h"
#include "core/util/ParagraphText.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

namespace pelidor {

namespace {

bool isCancelKey(const QKeyEvent &key)
{
    return key.key() == Qt::Key_Escape && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

FieldEditor::FieldEditor(bool isJSON, const QString &initialText, bool isNull, Commit onCommit, QWidget *parent)
    : QWidget(parent)
    , m_initialText(initialText)
    , m_onCommit(std::move(onCommit))
    , m_note(new kit::RefusalNote(this))
{
    m_note->setWordWrap(true);
    const QFont &mono = AppFonts::defaultFonts().mono;
    if (isJSON) {
        m_json = new QPlainTextEdit(this);
        m_json->setFont(mono);
        m_json->setFixedHeight(72);
        showText(initialText);
        m_apply = new QPushButton(QStringLiteral("Apply"), this);
        m_apply->setAutoDefault(false);
        QFont small = m_apply->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_apply->setFont(small);
        m_apply->setEnabled(false);
        kit::Column{m_json, m_note, kit::align(Qt::AlignRight, m_apply)}.spacing(kit::Space::pt4).attachTo(this);
        connect(m_json, &QPlainTextEdit::textChanged, this, [this] {
            m_apply->setEnabled(isChanged());
            m_note->clear();
            Q_EMIT edited();
        });
        connect(m_apply, &QPushButton::clicked, this, [this] { commit(draft()); });
    } else {
        m_line = liftLengthLimit(new QLineEdit(this));
        m_line->setFont(mono);
        showText(initialText);
        if (isNull)
            m_line->setPlaceholderText(QStringLiteral("NULL"));
        kit::Column{m_line, m_note}.spacing(kit::Space::pt2).attachTo(this);
        connect(m_line, &QLineEdit::returnPressed, this, [this] { commit(m_line->text()); });
        connect(m_line, &QLineEdit::textEdited, this, [this] {
            m_note->clear();
            Q_EMIT edited();
        });
    }
    textWidget()->installEventFilter(this);
}

// The field loses the focus as it goes: that is not the user leaving it, and the panel it would
// hand its text to may be going too. What it holds was taken before (the actions that close the
// panel or its tab take it first).
FieldEditor::~FieldEditor()
{
    textWidget()->removeEventFilter(this);
}

QWidget *FieldEditor::textWidget() const
{
    return m_json ? static_cast<QWidget *>(m_json) : m_line;
}

QString FieldEditor::draft() const
{
    if (!m_json)
        return m_line->text();
    // The document holds the value's line breaks as breaks between its paragraphs, and its plain
    // text has U+2028 and no-break spaces changed too: what the user changed is put into the value
    // it was shown from, so every other character stays as it was.
    const QString held = m_json->document()->toRawText();
    if (held == m_jsonHeld)
        return m_jsonBase;
    if (m_jsonMerges)
        return ParagraphText::merged(m_jsonBase, held);
    return m_json->toPlainText();
}

void FieldEditor::showText(const QString &text)
{
    if (!m_json) {
        m_line->setText(text);
        return;
    }
    // Set before the text, for whoever reads the draft as the text changes.
    const QString expected = ParagraphText::held(text);
    m_jsonBase = text;
    m_jsonHeld = expected;
    m_jsonMerges = true;
    m_json->setPlainText(text);
    m_jsonHeld = m_json->document()->toRawText();
    m_jsonMerges = m_jsonHeld == expected;
    if (m_apply)
        m_apply->setEnabled(isChanged());
}

void FieldEditor::setShownValue(const QString &text, bool isNull)
{
    if (m_line)
        m_line->setPlaceholderText(isNull ? QStringLiteral("NULL") : QString());
    if (text == m_initialText)
        return;
    const bool untouched = !isChanged();
    m_initialText = text;
    if (untouched && draft() != text)
        showText(text);
    if (m_apply)
        m_apply->setEnabled(isChanged());
}

void FieldEditor::revert()
{
    m_note->clear();
    if (!isChanged())
        return;
    showText(m_initialText);
    if (m_apply)
        m_apply->setEnabled(false);
    Q_EMIT edited();
}

std::optional<QString> FieldEditor::handOver()
{
    if (!isChanged()) {
        m_note->clear();
        return std::nullopt;
    }
    return commit(draft());
}

std::optional<QString> FieldEditor::commit(const QString &text)
{
    std::optional<QString> refusal = m_onCommit ? m_onCommit(text) : std::nullopt;
    if (refusal) {
        m_note->tell(*refusal);
        return refusal;
    }
    m_note->clear();
    // Handed over, the text takes the form the value is shown in now (" 05" is staged as 5): a
    // field left holding its own spelling would count as changed and stage it again, over a value
    // staged since in the grid.
    if (draft() == text && text != m_initialText)
        showText(m_initialText);
    return std::nullopt;
}

bool FieldEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != textWidget())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusOut:
        // Leaving the field hands a changed text over; its own context menu is not leaving it.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            handOver();
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        // Escape gives up what was typed, and is the field's alone: no shortcut takes it first,
        // and nothing behind the field acts on it as well.
        if (isCancelKey(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                revert();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pelidor
