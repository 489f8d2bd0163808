#include "app/importexport/SheetParts.h"

#include "app/base/SystemSymbol.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace pelidor::SheetParts {

namespace {

const char *const defaultProperty = "pelidorDefault";

} // namespace

QVBoxLayout *column(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout *sheetColumn(QWidget *sheet, const QString &heading, const AppFonts &fonts)
{
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(label(heading, fonts.uiSemibold, sheet));
    return layout;
}

QLabel *label(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QLabel *secondaryLabel(const QString &text, const AppFonts &fonts, QWidget *parent)
{
    QLabel *result = label(text, fonts.secondary, parent);
    result->setWordWrap(true);
    result->setForegroundRole(QPalette::PlaceholderText);
    return result;
}

QLabel *toneLabel(const QString &text, Tone tone, const AppFonts &fonts, QWidget *parent)
{
    QLabel *result = label(text, fonts.secondary, parent);
    result->setWordWrap(true);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, tone == Tone::Failure ? QColor(0xd7, 0x37, 0x2f) : QColor(0xd9, 0x7a, 0x00));
    result->setPalette(palette);
    return result;
}

Notice failureNotice(const AppFonts &fonts, QWidget *parent)
{
    QLabel *text = toneLabel(QString(), Tone::Failure, fonts, parent);
    return {withSymbol("exclamationmark.triangle", text, parent), text};
}

Notice finishedNotice(const AppFonts &fonts, QWidget *parent)
{
    QLabel *text = label(QString(), fonts.ui, parent);
    return {withSymbol("checkmark.circle", text, parent), text};
}

QProgressBar *progressBar(const QString &accessibleName, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setAccessibleName(accessibleName);
    return bar;
}

QProgressBar *spinner(const QString &accessibleName, QWidget *parent)
{
    QProgressBar *bar = progressBar(accessibleName, parent);
    bar->setRange(0, 0);
    bar->setFixedWidth(60);
    return bar;
}

void setProgress(QProgressBar *bar, std::optional<qint64> total, qint64 value)
{
    if (!total) {
        bar->setRange(0, 0);
        return;
    }
    // QProgressBar counts in int.
    const qint64 scale = std::max<qint64>(1, *total / std::numeric_limits<int>::max() + 1);
    bar->setRange(0, int(*total / scale));
    bar->setValue(int(value / scale));
}

QString literal(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QButtonGroup *segments(const QString &label, const QList<std::pair<QString, int>> &choices, QVBoxLayout *layout,
                       QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *group = new QButtonGroup(parent);
    for (const auto &[title, id] : choices) {
        auto *segment = new QPushButton(title, parent);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setAccessibleName(label + QStringLiteral(": ") + title);
        group->addButton(segment, id);
        row->addWidget(segment);
    }
    row->addStretch();
    layout->addLayout(row);
    return group;
}

bool swallowsEscape(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return false;
    event->accept();
    return true;
}

QHBoxLayout *buttonRow(QVBoxLayout *page)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    page->addLayout(row);
    return row;
}

QPushButton *addButton(QHBoxLayout *row, const QString &text, bool isDefault)
{
    auto *button = new QPushButton(text);
    button->setAutoDefault(false);
    button->setProperty(defaultProperty, isDefault);
    row->addWidget(button);
    return button;
}

void showPage(QStackedWidget *pages, int index)
{
    for (int i = 0; i < pages->count(); ++i)
        pages->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                        i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    pages->setCurrentIndex(index);
    QWidget *shown = pages->currentWidget();
    for (QPushButton *button : pages->findChildren<QPushButton *>())
        button->setDefault(button->property(defaultProperty).toBool() && shown->isAncestorOf(button));
}

QPushButton *visibleButton(const QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisibleTo(root->window()))
            return button;
    }
    return nullptr;
}

} // namespace pelidor::SheetParts
