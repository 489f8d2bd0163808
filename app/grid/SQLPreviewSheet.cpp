#include "app/grid/SQLPreviewSheet.h"

#include "app/grid/GridFonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    m_copy->setAutoDefault(false);
    m_done->setDefault(true);
    connect(m_copy, &QPushButton::clicked, this, [this] { m_seams.clipboard->setText(m_sql); });
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    connect(this, &QDialog::finished, this, [this] {
        if (auto dismiss = std::exchange(m_onDismiss, {}))
            dismiss();
    });

    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_copy);
    header->addWidget(m_done);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    m_text->setPlainText(sql);
    m_text->setReadOnly(true);
    m_text->setFont(GridFonts::mono());
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->document()->setDocumentMargin(10);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(divider);
    layout->addWidget(m_text, 1);
    m_done->setFocus();
}

void SQLPreviewSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) { // no cancel key: only Done dismisses
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace pelidor
