/*
 * Makes labels, notices and progress bars for the sheets, with a few text and lookup helpers; a
 * notice starts empty and the caller fills it through its text pointer.
 */
#include "app/importexport/SheetParts.h"

#include "app/base/TextStyles.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <limits>

namespace pelidor::SheetParts {

QLabel *toneLabel(const QString &text, Tone tone, const AppFonts &fonts, QWidget *parent)
{
    QLabel *result = plainLabel(text, fonts.secondary, parent);
    result->setWordWrap(true);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    kit::setTextColor(result, tone == Tone::Failure ? TextStyles::red() : TextStyles::orange());
    return result;
}

Notice failureNotice(const AppFonts &fonts, QWidget *parent)
{
    QLabel *text = toneLabel(QString(), Tone::Failure, fonts);
    return {kit::withSymbol("exclamationmark.triangle", text, parent), text};
}

Notice finishedNotice(const AppFonts &fonts, QWidget *parent)
{
    QLabel *text = plainLabel(QString(), fonts.ui);
    return {kit::withSymbol("checkmark.circle", text, parent), text};
}

QProgressBar *progressBar(const QString &accessibleName, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setAccessibleName(accessibleName);
    return bar;
}

void setProgress(QProgressBar *bar, std::optional<qint64> total, qint64 value)
{
    if (!total) {
        // Qt shows a range of 0 to 0 as a busy bar.
        bar->setRange(0, 0);
        return;
    }
    // QProgressBar counts in int.
    const qint64 scale = std::max<qint64>(1, *total / std::numeric_limits<int>::max() + 1);
    // Division rounds down, so the added 1 keeps total / scale within an int: 5,000,000,000 gives
    // scale 3 and a range up to 1,666,666,666, while 100 gives scale 1 and stays 100.
    bar->setRange(0, int(*total / scale));
    bar->setValue(int(value / scale));
}

QString literal(const QString &text)
{
    QString escaped = text;
    // Qt takes a single & as a shortcut mark and && as a plain one: R&D becomes R&&D and shows as
    // R&D.
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QAbstractButton *visibleButton(const QWidget *root, const QString &text)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        // isVisibleTo asks whether the button would show once its window does, so this also works
        // before the window is shown.
        if (button->text() == text && button->isVisibleTo(root->window()))
            return button;
    }
    return nullptr;
}

} // namespace pelidor::SheetParts
