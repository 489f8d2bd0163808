/*
 * Builds a window-modal dialog around a read-only view of an SQL string. Copy writes the stored
 * string to the clipboard, whatever is selected in the view, while Done accepts the dialog. Each
 * way of finishing ends in QDialog's `finished` signal, and the dismiss callback hangs on that one
 * signal instead of on the button.
 */
#include "app/grid/SQLPreviewSheet.h"

#include "app/grid/GridFonts.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SheetPage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace pelidor {

SQLPreviewSheet::SQLPreviewSheet(const QString &sql, AppSeams seams, std::function<void()> onDismiss, QWidget *parent)
    : QDialog(parent)
    , m_sql(sql)
    , m_seams(std::move(seams))
    , m_onDismiss(std::move(onDismiss))
    , m_text(new QPlainTextEdit)
    , m_copy(new QPushButton(QStringLiteral("Copy")))
    , m_done(new QPushButton(QStringLiteral("Done")))
{
    setWindowTitle(QStringLiteral("Preview SQL"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(480, 280);
    setSizeGripEnabled(true);

    auto *title = new QLabel(QStringLiteral("Preview SQL"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(GridFonts::uiSemibold());
    // Without this, Copy would take over as the default button when focused, and Return would copy
    // instead of pressing Done.
    m_copy->setAutoDefault(false);
    m_done->setDefault(true);
    connect(m_copy, &QPushButton::clicked, this, [this] { m_seams.clipboard->setText(m_sql); });
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(this, &QDialog::finished, this, [this] {
        // The member is emptied before the call, so a second `finished` finds nothing to run.
        if (auto dismiss = std::exchange(m_onDismiss, {}))
            dismiss();
    });

    m_text->setPlainText(sql);
    m_text->setReadOnly(true);
    m_text->setFont(GridFonts::mono());
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Comes after setReadOnly, which sets the interaction flags itself and would drop keyboard
    // selection.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->document()->setDocumentMargin(10);

    kit::Column{
        kit::Row{title, kit::st, m_copy, m_done}.margins(10),
        kit::divider(),
        kit::grow(m_text),
    }
        .spacing(0)
        .attachTo(this);
    m_done->setFocus();
}

void SQLPreviewSheet::keyPressEvent(QKeyEvent *event)
{
    // No cancel key: only Done dismisses.
    if (!kit::ignoresEscape(event))
        QDialog::keyPressEvent(event);
}

} // namespace pelidor
