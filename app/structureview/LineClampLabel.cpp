/*
 * Lays out the full text at the label's width to find where the last permitted line starts, then
 * hands QLabel a shortened copy. m_fullText stays whole, so a wider label can show more of it
 * again. Setting the text, a resize and a font change all lead to clamp, which works out the cut
 * anew from the full text.
 */
#include "app/structureview/LineClampLabel.h"

#include <QEvent>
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

void LineClampLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        clamp();
}

void LineClampLabel::clamp()
{
    const int width = contentsRect().width();
    QString laidOut = m_fullText;
    // One character replaces one, so the layout's line positions are also valid in m_fullText.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font());
    layout.beginLayout();
    int lines = 0;
    qsizetype lastStart = 0;
    qsizetype lastLength = 0;
    bool cut = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Without a usable width, lines are laid out 1e6 wide, so in practice only separators end
        // them.
        line.setLineWidth(width > 0 ? width : 1e6);
        if (++lines > m_maximumLines) {
            cut = true;
            break;
        }
        lastStart = line.textStart();
        lastLength = line.textLength();
    }
    layout.endLayout();
    QString shown = m_fullText;
    if (cut) {
        // The last line shown ends in "…" in place of what follows.
        QString last = m_fullText.mid(lastStart, lastLength);
        while (last.endsWith(QLatin1Char('\n')) || last.endsWith(QLatin1Char(' ')))
            last.chop(1);
        // A last line that fits keeps the added ellipsis; a longer one is elided to the width.
        shown = m_fullText.left(lastStart)
                + fontMetrics().elidedText(last + QStringLiteral(" …"), Qt::ElideRight, width > 0 ? width : 1e6);
    }
    if (text() != shown)
        setText(shown);
}

} // namespace pelidor
