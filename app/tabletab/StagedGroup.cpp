#include "app/tabletab/StagedGroup.h"

#include "app/base/AppFonts.h"
#include "app/base/SymbolButton.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace pelidor {

StagedGroup StagedGroup::make(const QString &discardHelp, const QString &persistHelp, QWidget *parent)
{
    StagedGroup group;
    group.count = new QLabel(parent);
    group.count->setTextFormat(Qt::PlainText);
    group.count->setFont(AppFonts::defaultFonts().secondary);
    QPalette palette = group.count->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 149, 0));
    group.count->setPalette(palette);
    group.preview = symbolButton("doc.text.magnifyingglass", AppCommands::Command::PreviewStagedSQL, QString(), parent);
    group.discard = symbolButton("arrow.uturn.backward", AppCommands::Command::DiscardStagedEdits, discardHelp, parent);
    group.persist = symbolButton("checkmark", AppCommands::Command::Save, persistHelp, parent);
    group.persist->setAutoRaise(false); // the prominent one of the row
    group.progress = smallSpinner(parent);
    return group;
}

void StagedGroup::update(bool pending, int changeCount, bool persisting) const
{
    for (QWidget *item : std::initializer_list<QWidget *>{count, preview, discard, persist})
        item->setVisible(pending);
    count->setText(QStringLiteral("%1 staged").arg(changeCount));
    progress->setVisible(pending && persisting);
}

QList<QWidget *> StagedGroup::widgets() const
{
    return {count, preview, discard, persist, progress};
}

QProgressBar *smallSpinner(QWidget *parent)
{
    auto *progress = new QProgressBar(parent);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(40, 8);
    return progress;
}

} // namespace pelidor
