/*
 * Turns the connection list's user actions into operations on the manager and the root, and passes
 * their changes on as signals for views. Reads go straight to those two objects; what the model
 * holds itself is the hover, a drag session per section, the row height and the connection a
 * delete question is open for. Menu actions enter through trigger, and the slow ones continue in
 * whenDone callbacks that look the manager up again. Failures meet in tellFailure, which shows an
 * alert or hands unreachable secrets to a follow-up question. A drag runs through dragMoved and
 * ends in dragReleased, and needs a positive row height first.
 */
#include "app/sidebar/ConnectionsSidebarModel.h"

#include "app/base/AlertAsker.h"
#include "app/base/AppRoot.h"
#include "app/base/DisconnectGuard.h"
#include "app/base/UnsavedWorkQuestion.h"
#include "app/base/WhenDone.h"
#include "app/sidebar/ReorderGesture.h"
#include "core/models/ErrorDescription.h"
#include "core/persistence/KeychainSecretsStore.h"
#include "core/persistence/UnreachableSecretsError.h"
#include "core/util/CancellationError.h"
#include "core/workspace/ConnectionWorkspace.h"
#include "core/workspace/ConnectionsManager.h"

namespace pelidor {

// The root must exist here, and have a manager, because both are used at once to connect signals.
// Later the root is reached through a guarded pointer, so the other methods test it again. The
// browser tab may be null from the start.
ConnectionsSidebarModel::ConnectionsSidebarModel(AppRoot *root, BrowserTabSelection *browserTab, AppSeams seams,
                                                 QObject *parent)
    : QObject(parent)
    , m_root(root)
    , m_browserTab(browserTab)
    , m_seams(std::move(seams))
{
    ConnectionsManager *manager = root->manager();
    QObject::connect(manager, &ConnectionsManager::connectionsChanged, this, &ConnectionsSidebarModel::rowsChanged);
    QObject::connect(manager, &ConnectionsManager::stateChanged, this, &ConnectionsSidebarModel::rowStateChanged);
    // A selection change touches two things: the bands, since a selected row is drawn differently,
    // and the switcher, which is shown only while something is selected. Both signals are
    // therefore sent for the one change.
    QObject::connect(root, &AppRoot::selectedConnectionIDChanged, this, [this] {
        Q_EMIT bandsChanged();
        Q_EMIT browserSwitcherChanged();
    });
    if (browserTab)
        QObject::connect(browserTab, &BrowserTabSelection::tabChanged, this,
                         &ConnectionsSidebarModel::browserSwitcherChanged);
}

ConnectionsManager *ConnectionsSidebarModel::manager() const
{
    return m_root ? m_root->manager() : nullptr;
}

// Without a manager the list counts as empty, which agrees with run returning no rows in that
// case.
bool ConnectionsSidebarModel::isEmpty() const
{
    return !manager() || manager()->connections().isEmpty();
}

QList<ConnectionConfig> ConnectionsSidebarModel::run(SectionID section) const
{
    if (!manager())
        return {};
    const ConnectionSections sections = manager()->sections();
    return section == SectionID::Pinned ? sections.pinned : sections.ungrouped;
}

// The stored order is left alone while a row is dragged; the order on screen is worked out afresh
// from the run and the section's session at each call. The manager's order changes only after the
// release.
QList<ConnectionConfig> ConnectionsSidebarModel::displayedRun(SectionID section) const
{
    return ReorderGesture::reorderedDisplay(run(section), session(section));
}

ConnectionsSidebarModel::State ConnectionsSidebarModel::state(const QUuid &id) const
{
    return manager() ? manager()->state(id) : State::disconnected();
}

std::optional<QUuid> ConnectionsSidebarModel::selection() const
{
    return m_root ? m_root->selectedConnectionID() : std::nullopt;
}

void ConnectionsSidebarModel::select(const QUuid &id)
{
    // Choosing the connection already shown ends here, before its typed input is touched. The
    // order matters: staging first would make a click on the current row try to take unfinished
    // values.
    if (!m_root || m_root->selectedConnectionID() == id)
        return;
    // The window shows the chosen connection in place of the one shown, whose tab's views go:
    // what they hold typed is staged first, and a refused value keeps that connection shown,
    // saying why where it is typed.
    if (ConnectionWorkspace *shown = m_root->activeWorkspace(); shown && shown->takeOpenInputs())
        return;
    m_root->setSelectedConnectionID(id);
}

// The signal goes out only when the hovered row really changes, so repeated enter events for one
// row cause no redraw.
void ConnectionsSidebarModel::hoverEntered(const QUuid &id)
{
    if (m_hoveredID == id)
        return;
    m_hoveredID = id;
    Q_EMIT bandsChanged();
}

// Enter and leave events of neighbouring rows can come in either order. If the pointer goes from A
// to B and B's enter arrives first, the hover is already B, so A's late leave finds another id and
// must not clear it.
void ConnectionsSidebarModel::hoverLeft(const QUuid &id)
{
    if (m_hoveredID != id)
        return;
    m_hoveredID.reset();
    Q_EMIT bandsChanged();
}

// Selection is tested first, so a row that is both selected and hovered gets the selected band.
// Both values are optional, and an empty one equals no id, so with neither set the result is None.
ConnectionsSidebarModel::Band ConnectionsSidebarModel::band(const QUuid &id) const
{
    if (selection() == id)
        return Band::Selected;
    if (m_hoveredID == id)
        return Band::Hovered;
    return Band::None;
}

// Builds the list from the current state and pin flag, so it has to be asked for again after
// either changes. An unknown id gives an empty list. A pinned, connected row gets Disconnect,
// Edit…, Duplicate, Unpin, Back Up…, Restore… and Delete…, seven items out of nine actions,
// because Connect/Disconnect and Pin/Unpin each share a place.
QList<ConnectionsSidebarModel::MenuItem> ConnectionsSidebarModel::menuItems(const QUuid &id) const
{
    const std::optional<ConnectionConfig> config = manager() ? manager()->connection(id) : std::nullopt;
    if (!config)
        return {};
    // An attempt still under way counts as live, so a connection that is connecting or
    // reconnecting offers Disconnect, which lets the user stop it. A failed one offers Connect
    // again.
    bool live = false;
    switch (state(id).kind()) {
    case State::Kind::Connecting:
    case State::Kind::Connected:
    case State::Kind::Reconnecting:
        live = true;
        break;
    case State::Kind::Disconnected:
    case State::Kind::Failed:
        break;
    }
    // The two flags after an action are destructive, then separatorBefore. Edit and Back Up thus
    // open a new group, and Delete is both set apart and marked destructive.
    return {
        live ? MenuItem{QStringLiteral("Disconnect"), MenuAction::Disconnect}
             : MenuItem{QStringLiteral("Connect"), MenuAction::Connect},
        MenuItem{QStringLiteral("Edit…"), MenuAction::Edit, false, true},
        MenuItem{QStringLiteral("Duplicate"), MenuAction::Duplicate},
        config->isPinned ? MenuItem{QStringLiteral("Unpin"), MenuAction::Unpin}
                         : MenuItem{QStringLiteral("Pin"), MenuAction::Pin},
        MenuItem{QStringLiteral("Back Up…"), MenuAction::BackUp, false, true},
        MenuItem{QStringLiteral("Restore…"), MenuAction::Restore},
        MenuItem{QStringLiteral("Delete…"), MenuAction::Delete, true, true},
    };
}

// The record is looked up again rather than taken from the menu, since the connection may have
// gone while the menu was open; then nothing happens. The copy also supplies the name for failure
// titles.
void ConnectionsSidebarModel::trigger(const QUuid &id, MenuAction action, QWidget *dialogParent)
{
    ConnectionsManager *manager = this->manager();
    const std::optional<ConnectionConfig> config = manager ? manager->connection(id) : std::nullopt;
    if (!config)
        return;
    switch (action) {
    case MenuAction::Connect:
        // Connecting leaves the selection alone.
        manager->connect(id);
        return;
    case MenuAction::Disconnect:
        // Open transactions of its SQL tabs are not rolled back unasked.
        whenDone(this, DisconnectGuard::confirm(*manager, id, m_seams, dialogParent),
                 [id](ConnectionsSidebarModel &model, bool agreed) {
                     // The question may have been open for a while, so the manager is fetched anew
                     // from the model instead of being captured. The selection is cleared only
                     // after agreement; a refusal leaves everything as it was.
                     if (!agreed || !model.manager())
                         return;
                     model.clearSelectionIf(id);
                     // Never fails but for the manager going away.
                     whenDone(&model, model.manager()->disconnect(id), [](ConnectionsSidebarModel &) {});
                 });
        return;
    case MenuAction::Edit:
        Q_EMIT sheetRequested(*config);
        return;
    case MenuAction::Duplicate:
        duplicate(*config, dialogParent);
        return;
    case MenuAction::Pin:
    case MenuAction::Unpin:
        // Both actions flip the flag the record has now, and the failure title is chosen by that
        // same flag, so the title matches what was attempted.
        tellFailure(manager->setPinned(id, !config->isPinned),
                    (config->isPinned ? QStringLiteral("Could Not Unpin “%1”") : QStringLiteral("Could Not Pin “%1”"))
                        .arg(config->nameOrHost()),
                    dialogParent);
        return;
    case MenuAction::BackUp:
        m_root->presentBackup(id);
        return;
    case MenuAction::Restore:
        m_root->presentRestore(id);
        return;
    case MenuAction::Delete:
        askToDelete(*config, dialogParent);
        return;
    }
}

namespace {

// The secrets as a title names them: "Password", "SSH Password and Key Passphrase", or
// "Passwords" for those a record may have.
QString secretsTitle(const UnreachableSecretsError &unreachable)
{
    if (!unreachable.areKnown())
        return QStringLiteral("Passwords");
    // Raises the first letter of each word but "and", so "key passphrase" becomes "Key
    // Passphrase". Words must be parted by single spaces, as an empty word would have no first
    // letter.
    QStringList words = secretKindsInWords(unreachable.kinds()).split(QLatin1Char(' '));
    for (QString &word : words) {
        if (word != QLatin1String("and"))
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

// Where the secrets stay in the keyring, by the names it lists them under.
QString keyringNames(const QUuid &id, const QList<SecretKind> &kinds)
{
    // At least one kind is required, because the last name is taken off the list before the rest
    // are joined. Names a, b and c read “a”, “b” and “c”; a single name stands alone, without
    // "and".
    QStringList names;
    for (const SecretKind kind : kinds)
        names.push_back(QStringLiteral("“%1”").arg(SecretsStore::secretName(kind, id)));
    const QString last = names.takeLast();
    const QString listed = names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return QStringLiteral("%1 (service “%2”)").arg(listed, KeychainSecretsStore::service);
}

// The questions put a full stop of their own after the reason. Taking one off here keeps "The
// keyring is locked." from ending in two.
QString withoutFullStop(QString text)
{
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

} // namespace

// Only builds the text from its arguments and asks nothing, so the caller must gather the counts
// beforehand. With no secrets, no SQL tabs and nothing dropped, the text is just "This cannot be
// undone."
AlertQuestion ConnectionsSidebarModel::deleteQuestion(const ConnectionConfig &config, const SavedSecrets &saved,
                                                      qsizetype openSQLTabs, const QList<UnsavedWork> &dropped)
{
    // What goes with it, in one sentence.
    QStringList parts;
    // Three cases are kept apart: a record that cannot tell gets the "if any" wording, known
    // secrets are named with a verb that fits their number, and known absence adds no part at all.
    if (!saved.isKnown())
        parts.push_back(QStringLiteral("its saved passwords, if any, are removed from the keyring"));
    else if (!saved.isNone())
        parts.push_back(QStringLiteral("its saved %1 %2 removed from the keyring")
                            .arg(secretKindsInWords(saved.kinds()),
                                 saved.kinds().size() == 1 ? QStringLiteral("is") : QStringLiteral("are")));
    if (openSQLTabs == 1)
        parts.push_back(QStringLiteral("its open SQL tab is closed and the text in it deleted"));
    else if (openSQLTabs > 1)
        parts.push_back(QStringLiteral("its %1 open SQL tabs are closed and the text in them deleted").arg(openSQLTabs));
    // The parts are written in lower case so that they can be joined in any number; only the
    // finished sentence gets its capital and full stop. Two tabs and no secrets give "Its 2 open
    // SQL tabs are closed and the text in them deleted."
    QString goes = parts.join(QStringLiteral(", and "));
    if (!goes.isEmpty()) {
        goes[0] = goes[0].toUpper();
        goes += QLatin1Char('.');
    }
    if (!dropped.isEmpty()) {
        // The connection's name heads the question: the lines name the tabs alone.
        QList<UnsavedWork> tabs = dropped;
        for (UnsavedWork &work : tabs)
            work.connectionName.clear();
        if (!goes.isEmpty())
            goes += QLatin1Char(' ');
        // The heading and the tab lines each take a line of their own, and the final newline puts
        // the closing warning below them. Without dropped work a single space is enough to part
        // the sentences.
        goes += QStringLiteral("What its tabs have not persisted is discarded with them:\n")
                + UnsavedWorkQuestion::lines(tabs).join(QLatin1Char('\n')) + QLatin1Char('\n');
    } else if (!goes.isEmpty()) {
        goes += QLatin1Char(' ');
    }
    return AlertQuestion{
        .title = QStringLiteral("Delete “%1”?").arg(config.nameOrHost()),
        .text = goes + QStringLiteral("This cannot be undone."),
        .buttons = {AlertButton{QStringLiteral("Delete"), AlertButton::Role::Destructive},
                    AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
        .icon = AlertQuestion::Icon::Warning,
    };
}

AlertQuestion ConnectionsSidebarModel::deleteLeavingSecretsQuestion(const ConnectionConfig &config,
                                                                    const UnreachableSecretsError &unreachable)
{
    // The kinds are used even when it is not known which secrets exist: the names then tell the
    // user where to look. In that case the wording says "any passwords", and the plural "them" is
    // fixed.
    const QList<SecretKind> &kinds = unreachable.kinds();
    const QString staying =
        unreachable.areKnown()
            ? QStringLiteral("It can be deleted all the same, with its saved %1 left in the keyring under %2, where "
                             "you can remove %3 later.")
                  .arg(secretKindsInWords(kinds), keyringNames(config.id, kinds),
                       kinds.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"))
            : QStringLiteral("It can be deleted all the same, with any passwords it saved left in the keyring under "
                             "%1, where you can remove them later.")
                  .arg(keyringNames(config.id, kinds));
    // Both placeholders are filled in one call, so a percent sign and digit inside a connection's
    // name are not taken for a placeholder. The same holds for the other texts here that combine
    // several values.
    return AlertQuestion{
        .title = QStringLiteral("Could Not Remove the Saved %1 of “%2”")
                     .arg(secretsTitle(unreachable), config.nameOrHost()),
        .text = QStringLiteral("%1. Nothing was deleted. %2").arg(withoutFullStop(unreachable.reason()), staying),
        .buttons = {AlertButton{QStringLiteral("Delete Connection"), AlertButton::Role::Destructive},
                    AlertButton{QStringLiteral("Keep Connection"), AlertButton::Role::Cancel}},
        .icon = AlertQuestion::Icon::Warning,
    };
}

AlertQuestion ConnectionsSidebarModel::duplicateWithoutSecretsQuestion(const ConnectionConfig &config,
                                                                       const UnreachableSecretsError &unreachable)
{
    // Unlike the delete question, this one lists no keyring names, because the original keeps its
    // secrets and nothing is left behind to clean up.
    const QList<SecretKind> &kinds = unreachable.kinds();
    const QString without =
        unreachable.areKnown()
            ? QStringLiteral("Its saved %1 cannot be copied: the copy can be saved without %2, and “%3” keeps its "
                             "own.")
                  .arg(secretKindsInWords(kinds), kinds.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                       config.nameOrHost())
            : QStringLiteral("Any passwords it saved cannot be copied: the copy can be saved without them, and “%1” "
                             "keeps its own.")
                  .arg(config.nameOrHost());
    return AlertQuestion{
        .title = QStringLiteral("Duplicate “%1” Without Its %2?").arg(config.nameOrHost(), secretsTitle(unreachable)),
        .text = QStringLiteral("%1. %2").arg(withoutFullStop(unreachable.reason()), without),
        .buttons = {AlertButton{QStringLiteral("Duplicate"), AlertButton::Role::Default},
                    AlertButton{QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
        .icon = AlertQuestion::Icon::Warning,
    };
}

// Runs in steps: stage typed input, read which secrets are saved, ask, then delete. The staging
// must come before the count of unsaved work, or values still in an editor would be missing from
// the question.
void ConnectionsSidebarModel::askToDelete(const ConnectionConfig &config, QWidget *dialogParent)
{
    if (m_deleteCandidate || !manager())
        return; // one question at a time
    // What its tabs hold typed is staged first, and counted by the question; a refused value keeps
    // the connection, saying why where it is typed.
    if (ConnectionWorkspace *workspace = manager()->workspaces().value(config.id);
        workspace && workspace->takeOpenInputs())
        return;
    // Set before the first wait, so a second Delete arriving while the secrets are being read is
    // turned away too. Both ways out must reset it, the answer and a failed read, or no later
    // delete question could open.
    m_deleteCandidate = config;
    // The question names the secrets the connection has, which the store tells without the keyring.
    whenDone(
        this, manager()->savedSecrets(config.id),
        [config, parent = QPointer(dialogParent)](ConnectionsSidebarModel &model, const SavedSecrets &saved) {
            const ConnectionsManager *connections = model.manager();
            // Counted only once the secrets are known, just before the question opens, so tabs
            // opened or closed during that wait are reflected. If the manager is gone the counts
            // fall back to nothing.
            const qsizetype openSQLTabs = connections ? connections->openSQLTabCount(config.id) : 0;
            const QList<UnsavedWork> dropped = connections ? UnsavedWork::droppedByDeleting(*connections, config.id)
                                                           : QList<UnsavedWork>();
            // The answer is the index of the chosen button, and 0 is Delete. The order of the
            // buttons in deleteQuestion therefore cannot change without changing the test below.
            whenDone(&model, model.m_seams.alertAsker->ask(parent, deleteQuestion(config, saved, openSQLTabs, dropped)),
                     [config, parent](ConnectionsSidebarModel &model, int answer) {
                         model.m_deleteCandidate.reset();
                         if (answer != 0 || !model.manager())
                             return;
                         model.clearSelectionIf(config.id);
                         model.deleteConnection(config, parent);
                     });
        },
        [](ConnectionsSidebarModel &model, const std::exception_ptr &) { model.m_deleteCandidate.reset(); });
}

// Tries first in the manager's default mode. If the secrets cannot be reached, the user is asked,
// and button 0 starts a second try that leaves them in place. That second try passes no handler,
// so another failure ends in an alert and cannot raise the same question again.
void ConnectionsSidebarModel::deleteConnection(const ConnectionConfig &config, QWidget *dialogParent)
{
    const QString title = QStringLiteral("Could Not Delete “%1”").arg(config.nameOrHost());
    tellFailure(manager()->deleteConnection(config.id), title, dialogParent,
                [config, title, parent = QPointer(dialogParent)](ConnectionsSidebarModel &model,
                                                                 const UnreachableSecretsError &unreachable) {
                    whenDone(&model,
                             model.m_seams.alertAsker->ask(parent, deleteLeavingSecretsQuestion(config, unreachable)),
                             [config, title, parent](ConnectionsSidebarModel &model, int answer) {
                                 if (answer != 0 || !model.manager())
                                     return;
                                 model.tellFailure(model.manager()
                                                       ->deleteConnection(config.id,
                                                                          ConnectionsManager::UnreachableSecrets::Leave),
                                                   title, parent);
                             });
                });
}

// Takes the same two steps as deleteConnection: a plain try, then after consent one that leaves
// the secrets out. The title is captured by value because it may be needed after this call has
// returned.
void ConnectionsSidebarModel::duplicate(const ConnectionConfig &config, QWidget *dialogParent)
{
    const QString title = QStringLiteral("Could Not Duplicate “%1”").arg(config.nameOrHost());
    tellFailure(manager()->duplicate(config.id), title, dialogParent,
                [config, title, parent = QPointer(dialogParent)](ConnectionsSidebarModel &model,
                                                                 const UnreachableSecretsError &unreachable) {
                    whenDone(&model,
                             model.m_seams.alertAsker->ask(parent, duplicateWithoutSecretsQuestion(config, unreachable)),
                             [config, title, parent](ConnectionsSidebarModel &model, int answer) {
                                 if (answer != 0 || !model.manager())
                                     return;
                                 model.tellFailure(model.manager()
                                                       ->duplicate(config.id,
                                                                   ConnectionsManager::UnreachableSecrets::Leave),
                                                   title, parent);
                             });
                });
}

// Success is silent, as the lists follow the manager's own signals. The dialog parent is held in a
// guarded pointer, since the failure can arrive after that widget is destroyed; the alert is then
// asked for with a null parent.
void ConnectionsSidebarModel::tellFailure(QCoro::Task<> operation, QString title, QWidget *dialogParent,
                                          UnreachableHandler unreachable)
{
    whenDone(
        this, std::move(operation), [](ConnectionsSidebarModel &) {},
        [title = std::move(title), parent = QPointer(dialogParent),
         unreachable = std::move(unreachable)](ConnectionsSidebarModel &model, const std::exception_ptr &failure) {
            // A cancelled operation is not reported as a failure, and this test comes before the
            // handler so that it holds for each caller.
            if (isCancellation(failure))
                return;
            if (unreachable) {
                try {
                    // Rethrowing is how the type behind an exception_ptr is found. The error
                    // reference is good only inside the catch block, so a handler must build its
                    // question at once and not keep the reference. Other types fall through the
                    // empty catch to the ordinary alert.
                    std::rethrow_exception(failure);
                } catch (const UnreachableSecretsError &error) {
                    unreachable(model, error);
                    return;
                } catch (...) {
                }
            }
            whenDone(&model,
                     model.m_seams.alertAsker->ask(parent, AlertQuestion::failure(title, errorDescription(failure))),
                     [](ConnectionsSidebarModel &, int) {});
        });
}

// Clears the selection only if it is this connection, so disconnecting or deleting a row in the
// background leaves the shown one in place.
void ConnectionsSidebarModel::clearSelectionIf(const QUuid &id)
{
    if (m_root && m_root->selectedConnectionID() == id)
        m_root->setSelectedConnectionID(std::nullopt);
}

void ConnectionsSidebarModel::setRowHeight(double height)
{
    // Zero and negative heights, and NaN, which fails the comparison too, leave the last good
    // height in force.
    if (height > 0)
        m_rowHeight = height;
}

// Each section has its own session, so a drag in one does not disturb the order drawn in the
// other. sessionRef must choose by the same rule, or reads and changes would part.
const std::optional<ReorderSession> &ConnectionsSidebarModel::session(SectionID section) const
{
    return section == SectionID::Pinned ? m_pinnedDrag : m_ungroupedDrag;
}

std::optional<ReorderSession> &ConnectionsSidebarModel::sessionRef(SectionID section)
{
    return section == SectionID::Pinned ? m_pinnedDrag : m_ungroupedDrag;
}

QList<QUuid> ConnectionsSidebarModel::runIDs(SectionID section) const
{
    QList<QUuid> ids;
    for (const ConnectionConfig &config : run(section))
        ids.append(config.id);
    return ids;
}

// The translation is the whole distance since the press, not the step since the last event. The
// gesture gets the ids in stored order, not in the order drawn, so the place is worked out from a
// fixed base each time.
void ConnectionsSidebarModel::dragMoved(SectionID section, const QUuid &id, double translation)
{
    std::optional<ReorderSession> &session = sessionRef(section);
    // The copy lets the signal be skipped when the gesture changed nothing. slotsMoved then tells
    // listeners whether rows must slide or only the dragged one follows the pointer.
    const std::optional<ReorderSession> before = session;
    const bool slotsMoved = ReorderGesture::change(session, id, runIDs(section), m_rowHeight, translation);
    if (session != before)
        Q_EMIT dragChanged(section, slotsMoved);
}

void ConnectionsSidebarModel::dragReleased(SectionID section)
{
    std::optional<ReorderSession> &session = sessionRef(section);
    if (!session)
        return;
    // The id is copied while the session is known to exist, so the callback does not have to read
    // the session during its own release.
    const QUuid dragged = session->draggingID;
    ReorderGesture::release(session, [this, section, dragged](const QSet<qint64> &source, qint64 destination) {
        ConnectionsManager *manager = this->manager();
        const std::optional<ConnectionConfig> config = manager ? manager->connection(dragged) : std::nullopt;
        // A connection removed during the drag has no record any more, so no move is requested.
        // Otherwise the move runs on its own, and a failure is told in an alert without a parent
        // widget.
        if (config)
            tellFailure(manager->move(section, source, destination),
                        QStringLiteral("Could Not Move “%1”").arg(config->nameOrHost()));
    });
    // Sent whether or not the row lands elsewhere: even a row dropped back in its old place has to
    // slide from the pointer to its slot.
    Q_EMIT dragChanged(section, true);
}

double ConnectionsSidebarModel::offset(SectionID section, const QUuid &id) const
{
    return ReorderGesture::offset(id, session(section), m_rowHeight);
}

// Without a tab selection the mode reads as Objects, and setBrowserTab does nothing, so callers
// need no test of their own.
BrowserTab ConnectionsSidebarModel::browserTab() const
{
    return m_browserTab ? m_browserTab->tab() : BrowserTab::Objects;
}

void ConnectionsSidebarModel::setBrowserTab(BrowserTab tab)
{
    if (m_browserTab)
        m_browserTab->setTab(tab);
}

} // namespace pelidor
