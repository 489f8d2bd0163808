/*
 * Makes the widgets of a staged-changes group once and afterwards changes only their visibility
 * and the count's text. make has to come first, because update and row use the pointers it fills
 * in. Copies of the struct share the same widgets, and update can be const because it changes
 * them, not the pointers.
 */
#include "app/tabletab/StagedGroup.h"

#include "app/base/AppFonts.h"
#include "app/base/TextStyles.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/TextTone.h"

#include <QLabel>
#include <QToolButton>

namespace pelidor {

StagedGroup StagedGroup::make(const QString &discardHelp, const QString &persistHelp, QWidget *parent)
{
    StagedGroup group;
    group.count = new QLabel(parent);
    group.count->setTextFormat(Qt::PlainText);
    group.count->setFont(AppFonts::defaultFonts().secondary);
    kit::setTextColor(group.count, TextStyles::orange());
    group.preview = kit::symbolButton("doc.text.magnifyingglass", AppCommands::Command::PreviewStagedSQL, parent);
    group.discard = kit::symbolButton("arrow.uturn.backward", AppCommands::Command::DiscardStagedEdits, discardHelp,
                                      parent);
    group.persist = kit::symbolButton("checkmark", AppCommands::Command::Save, persistHelp, parent);
    group.persist->setAutoRaise(false); // the prominent one of the row
    group.progress = kit::busyIndicator(kit::BusySize::Small, parent);
    return group;
}

// The indicator needs both flags: with nothing pending it stays hidden even if persisting is true.
// update(true, 3, false) shows "3 staged" and the buttons, without the indicator.
void StagedGroup::update(bool pending, int changeCount, bool persisting) const
{
    for (QWidget *item : std::initializer_list<QWidget *>{count, preview, discard, persist})
        item->setVisible(pending);
    count->setText(QStringLiteral("%1 staged").arg(changeCount));
    progress->setVisible(pending && persisting);
}

kit::Row StagedGroup::row() const
{
    return kit::Row{count, preview, discard, persist, progress}.spacing(kit::Space::pt4);
}

} // namespace pelidor
