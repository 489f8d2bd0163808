/*
 * Answers for each menu command whether it may run now, and runs it, using the root, its active
 * workspace and the optional records of the focused content. isEnabled() is the gate: perform()
 * asks it first, and the unchecked dereferences in its cases rest on that answer, so loosening a
 * condition there can leave a case with a null workspace or an empty record. Save, its title, the
 * preview and the discard look for staged work through the same chain of tests. These chains have
 * to stay in step, or the title would announce a different action from the one that runs.
 */
#include "app/shell/AppCommands.h"

#include "app/base/AppRoot.h"
#include "core/workspace/ConnectionWorkspace.h"

namespace pelidor {

namespace {

// A record may leave an action unset, and calling an empty std::function throws
// std::bad_function_call, so an unset action counts as nothing to do.
void call(const std::function<void()> &action)
{
    if (action)
        action();
}

} // namespace

ConnectionWorkspace *AppCommands::workspace() const
{
    return root ? root->activeWorkspace() : nullptr;
}

bool AppCommands::hasStagedChanges() const
{
    // For the SQL tab only edits in the result count as staged; unsaved text in the editor does
    // not.
    return structurePending() || tablePending() || (sqlEditor && sqlEditor->hasResultEdits);
}

bool AppCommands::isEnabled(Command command) const
{
    const ConnectionWorkspace *w = workspace();
    // Without a workspace the count is 0, which turns off the tab commands below without a null
    // check of their own.
    const qsizetype tabCount = w ? w->tabs().tabs().size() : 0;
    switch (command) {
    case Command::NewSQLTab:
    case Command::OpenSQLFile:
    case Command::FocusDatabasePicker:
    case Command::OpenAnything:
    case Command::RefreshObjects:
        return w != nullptr;
    case Command::CloseTab:
        return w && w->tabs().activeTabID().has_value();
    case Command::ReopenClosedTab:
        return w && !w->tabs().recentlyClosed().isEmpty();
    case Command::Save:
        // An SQL tab is enough by itself, changed or not, while a structure editor or a table
        // needs pending changes.
        return structurePending() || tablePending() || sqlEditor.has_value();
    case Command::SaveAs:
    case Command::BeautifySQL:
    case Command::ToggleLineComment:
        return sqlEditor.has_value();
    case Command::PreviousTab:
    case Command::NextTab:
        return tabCount > 0;
    case Command::Tab1:
    case Command::Tab2:
    case Command::Tab3:
    case Command::Tab4:
    case Command::Tab5:
    case Command::Tab6:
    case Command::Tab7:
    case Command::Tab8:
    case Command::Tab9:
        // The index is 0-based, so Tab3 has index 2 and needs a count above 2: it is on with three
        // tabs and off with two.
        return tabCount > tabIndex(command);
    case Command::AddRow:
    case Command::PasteRows:
        return tableEditable();
    case Command::DuplicateRows:
    case Command::DeleteRows:
        return tableSelectionEditable();
    case Command::PersistResultEdits:
        return sqlEditor && sqlEditor->hasResultEdits;
    case Command::PreviewStagedSQL:
    case Command::DiscardStagedEdits:
        return hasStagedChanges();
    case Command::RunStatement:
    case Command::RunAll:
        // One flag splits the query commands: while isRunning is set only the cancel is on,
        // otherwise only the two runs.
        return sqlEditor && !sqlEditor->isRunning;
    case Command::CancelQuery:
        return sqlEditor && sqlEditor->isRunning;
    case Command::CommitTransaction:
    case Command::RollbackTransaction:
        return sqlEditor && sqlEditor->transactionState != TransactionState::Idle;
    case Command::BackUpDatabase:
    case Command::RestoreDatabase:
        return root && root->selectedConnectionID().has_value();
    }
    // The switch has no default and lists each enumerator, so only a value outside the enum gets
    // here.
    return false;
}

QString AppCommands::saveButtonTitle() const
{
    if (structurePending())
        return QStringLiteral("Persist Structure Changes");
    if (tablePending())
        return QStringLiteral("Persist Staged Changes");
    // Only the title differs for a bound definition: perform() calls the same save action either
    // way.
    if (sqlEditor && sqlEditor->hasBoundDefinition)
        return QStringLiteral("Save Definition (Run)");
    return QStringLiteral("Save");
}

void AppCommands::perform(Command command) const
{
    // Past this point the record, workspace or root that the command's case uses is known to
    // exist. A workspace also implies a root, which is why the picker and Open Anything cases use
    // root unchecked.
    if (!isEnabled(command))
        return;
    ConnectionWorkspace *w = workspace();
    switch (command) {
    case Command::NewSQLTab:
        w->openSQLTab();
        return;
    case Command::CloseTab:
    case Command::OpenSQLFile:
        return;
    case Command::ReopenClosedTab:
        w->reopenLastClosedTab();
        return;
    case Command::Save:
        // The last branch needs no test: with nothing pending in a structure or table, Save was
        // enabled by the SQL editor alone. If both a structure and a table have changes, this call
        // persists only the structure's.
        if (structurePending())
            call(structureEdit->persist);
        else if (tablePending())
            call(tableEdit->persist);
        else
            call(sqlEditor->save);
        return;
    case Command::SaveAs:
        call(sqlEditor->saveAs);
        return;
    case Command::FocusDatabasePicker:
        root->requestDatabasePickerFocus();
        return;
    case Command::OpenAnything:
        root->setShowOpenAnything(true);
        return;
    case Command::RefreshObjects:
        w->refresh();
        return;
    case Command::PreviousTab:
        w->mutateTabs([](TabStrip &tabs) { tabs.activatePrevious(); });
        return;
    case Command::NextTab:
        w->mutateTabs([](TabStrip &tabs) { tabs.activateNext(); });
        return;
    case Command::Tab1:
    case Command::Tab2:
    case Command::Tab3:
    case Command::Tab4:
    case Command::Tab5:
    case Command::Tab6:
    case Command::Tab7:
    case Command::Tab8:
    case Command::Tab9:
        w->mutateTabs([index = tabIndex(command)](TabStrip &tabs) { tabs.activateIndex(index); });
        return;
    case Command::AddRow:
        call(tableEdit->addRow);
        return;
    case Command::DuplicateRows:
        call(tableEdit->duplicateRows);
        return;
    case Command::PasteRows:
        call(tableEdit->pasteRows);
        return;
    case Command::DeleteRows:
        call(tableEdit->deleteRows);
        return;
    case Command::PersistResultEdits:
        call(sqlEditor->persistResultEdits);
        return;
    case Command::PreviewStagedSQL:
        // The last branch is reached only when the SQL editor has result edits, since
        // hasStagedChanges() let the command through and the other two sources said no.
        if (structurePending())
            call(structureEdit->previewSQL);
        else if (tablePending())
            call(tableEdit->previewSQL);
        else
            call(sqlEditor->previewResultSQL);
        return;
    case Command::DiscardStagedEdits:
        if (structurePending())
            call(structureEdit->discardAll);
        else if (tablePending())
            call(tableEdit->discardAll);
        else
            call(sqlEditor->discardResultEdits);
        return;
    case Command::RunStatement:
        call(sqlEditor->runCurrent);
        return;
    case Command::RunAll:
        call(sqlEditor->runAll);
        return;
    case Command::CancelQuery:
        call(sqlEditor->cancel);
        return;
    case Command::CommitTransaction:
        call(sqlEditor->commit);
        return;
    case Command::RollbackTransaction:
        call(sqlEditor->rollback);
        return;
    case Command::BeautifySQL:
        call(sqlEditor->beautify);
        return;
    case Command::ToggleLineComment:
        call(sqlEditor->toggleComment);
        return;
    case Command::BackUpDatabase: {
        const QUuid selected = *root->selectedConnectionID(); // the root changes the member it reads
        root->presentBackup(selected);
        return;
    }
    case Command::RestoreDatabase: {
        // Copied before the call for the same reason as in the backup case.
        const QUuid selected = *root->selectedConnectionID();
        root->presentRestore(selected);
        return;
    }
    }
}

} // namespace pelidor
