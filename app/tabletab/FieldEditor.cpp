#include "app/tabletab/FieldEditor.h"

#include "app/base/AppFonts.h"
#include "app/base/LiftLengthLimit.h"
#include "app/kit/LayoutBuilder.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace pelidor {

FieldEditor::FieldEditor(bool isJSON, const QString &initialText, bool isNull,
                         std::function<void(const QString &)> onCommit, QWidget *parent)
    : QWidget(parent)
    , m_initialText(initialText)
    , m_onCommit(std::move(onCommit))
{
    const QFont &mono = AppFonts::defaultFonts().mono;
    if (isJSON) {
        m_json = new QPlainTextEdit(this);
        m_json->setFont(mono);
        m_json->setFixedHeight(72);
        m_json->setPlainText(initialText);
        m_apply = new QPushButton(QStringLiteral("Apply"), this);
        m_apply->setAutoDefault(false);
        QFont small = m_apply->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_apply->setFont(small);
        m_apply->setEnabled(false);
        kit::Column{m_json, kit::align(Qt::AlignRight, m_apply)}.spacing(kit::Space::pt4).attachTo(this);
        connect(m_json, &QPlainTextEdit::textChanged, this,
                [this] { m_apply->setEnabled(m_json->toPlainText() != m_initialText); });
        connect(m_apply, &QPushButton::clicked, this, [this] { m_onCommit(m_json->toPlainText()); });
        return;
    }
    m_line = liftLengthLimit(new QLineEdit(this));
    m_line->setFont(mono);
    m_line->setText(initialText);
    if (isNull)
        m_line->setPlaceholderText(QStringLiteral("NULL"));
    kit::Column{m_line}.attachTo(this);
    connect(m_line, &QLineEdit::returnPressed, this, [this] { m_onCommit(m_line->text()); });
}

QString FieldEditor::draft() const
{
    return m_json ? m_json->toPlainText() : m_line->text();
}

} // namespace pelidor
