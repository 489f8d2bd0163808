#include "app/structureview/LineClampLabel.h"

#include <QResizeEvent>
#include <QTextLayout>

namespace pelidor {

LineClampLabel::LineClampLabel(const QString &text, int maximumLines, QWidget *parent)
    : QLabel(parent)
    , m_maximumLines(maximumLines)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void LineClampLabel::setFullText(const QString &text)
{
    m_fullText = text;
    setToolTip(QString());
    clamp();
}

void LineClampLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    clamp();
}

void LineClampLabel::clamp()
{
    const int width = contentsRect().width();
    QString laidOut = m_fullText;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font());
    layout.beginLayout();
    qsizetype lastLineStart = -1;
    int lines = 0;
    bool cut = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width > 0 ? width : 1e6);
        if (++lines == m_maximumLines)
            lastLineStart = line.textStart();
        if (lines > m_maximumLines) {
            cut = true;
            break;
        }
    }
    layout.endLayout();
    QString shown = m_fullText;
    if (cut) {
        QString rest = m_fullText.mid(lastLineStart);
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        shown = m_fullText.left(lastLineStart)
                + fontMetrics().elidedText(rest + QStringLiteral(" …"), Qt::ElideRight, qMax(width, 1));
    }
    if (text() != shown)
        setText(shown);
}

} // namespace pelidor
