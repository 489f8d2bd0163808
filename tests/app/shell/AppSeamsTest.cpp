/*
 * Runs the dialog, clipboard and folder seams against real Qt widgets and the desktop's own
 * services. The dialog tests share one sequence: start the coroutine, find the dialog it has
 * already put up, act on it as a user would, then await the task for the answer. An alert answers
 * with the position of a button in the question's list, a file chooser with a path or nothing.
 * Each dialog is answered and awaited before the next one opens, because the lookup cannot tell
 * two visible dialogs of one type apart.
 */
#include "app/base/DesktopFolderRevealer.h"
#include "app/base/DialogAlertAsker.h"
#include "app/base/DialogFileChooser.h"
#include "app/base/SystemClipboard.h"
#include "core/util/LongText.h"
#include "support/AwaitTask.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"
#include "support/app/Screenshot.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// Finds a dialog that the code under test created and keeps to itself. Call it right after
// starting the task; it returns null rather than waiting when no such dialog is up, so callers
// assert before using the result.
template <typename Dialog>
Dialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The visibility check passes over a dialog that was answered earlier but may not be
        // deleted yet, so a second question in the same test finds its own box.
        if (auto *dialog = qobject_cast<Dialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Receives what QDesktopServices::openUrl is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    // Found by its name through the meta-object system, so it has to stay a slot taking one QUrl;
    // a rename would still compile and fail only at run time.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// The answer follows the order of the question's list, not the roles: Discard is entry 0 although
// Keep is the default, and in the second question Cancel is entry 1.
TEST(AppSeamsTest, AlertAskerAnswersWithTheClickedButton)
{
    DialogAlertAsker asker;
    QCoro::Task<int> answer = asker.ask(nullptr,
                                        AlertQuestion{QStringLiteral("Discard 2 staged changes?"),
                                                      QStringLiteral("<b>not bold</b>"),
                                                      {{QStringLiteral("Discard"), AlertButton::Role::Destructive},
                                                       {QStringLiteral("Keep"), AlertButton::Role::Default},
                                                       {QStringLiteral("Cancel"), AlertButton::Role::Cancel}}});
    QMessageBox *box = shownDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Discard 2 staged changes?"));
    // With Qt's automatic text format the message "<b>not bold</b>" would be taken as markup and
    // lose its tags; plain text on every label keeps it literal.
    for (const QLabel *label : box->findChildren<QLabel *>()) // the informative text's label too
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    ASSERT_NE(box->defaultButton(), nullptr);
    // Keep is second in the list, so this shows that the default button comes from the role and
    // not from the position.
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Keep"));
    QPushButton *discard = nullptr;
    // The button is looked up by its text, so the test does not depend on the order in which the
    // box returns its buttons.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Discard"))
            discard = qobject_cast<QPushButton *>(button);
    }
    ASSERT_NE(discard, nullptr);
    QTest::mouseClick(discard, Qt::LeftButton);
    EXPECT_EQ(await(std::move(answer)), 0);

    // Escape answers with the Cancel button.
    QCoro::Task<int> cancelled = asker.ask(nullptr,
                                           AlertQuestion{QStringLiteral("Quit?"),
                                                         {},
                                                         {{QStringLiteral("Quit"), AlertButton::Role::Default},
                                                          {QStringLiteral("Cancel"), AlertButton::Role::Cancel}}});
    box = shownDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(await(std::move(cancelled)), 1);
}

// Many window managers draw no title on a modal dialog: the title is the body's bold first
// line, and the kind shows as its own symbol rather than the style's icon.
TEST(AppSeamsTest, AlertsShowTheirTitleInTheBodyAndTheirKindsSymbol)
{
    using Kind = AlertQuestion::Icon;
    const struct {
        Kind kind;
        const char *symbol; // empty: no symbol
    } kinds[] = {
        {Kind::Warning, "exclamationmark.triangle.fill"},
        {Kind::Critical, "exclamationmark.octagon.fill"},
        {Kind::Information, "info.circle.fill"},
        {Kind::Question, "questionmark.circle.fill"},
        {Kind::None, ""},
    };
    DialogAlertAsker asker;
    for (const auto &[kind, symbol] : kinds) {
        QCoro::Task<int> answer = asker.ask(nullptr,
                                            AlertQuestion{QStringLiteral("Persist to a production database?"),
                                                          QStringLiteral("This connection is tagged Production."),
                                                          {{QStringLiteral("Persist"), AlertButton::Role::Default},
                                                           {QStringLiteral("Cancel"), AlertButton::Role::Cancel}},
                                                          kind});
        QMessageBox *box = shownDialog<QMessageBox>();
        ASSERT_NE(box, nullptr) << symbol;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Persist to a production database?"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("This connection is tagged Production."));
        // The body's first line: the label drawn above the informative text, in bold.
        const QLabel *first = nullptr;
        // The search covers every label in the box, so hidden and textless ones are skipped.
        // Positions are mapped to the box because a label's own coordinates are relative to its
        // parent, and the smallest y wins.
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty()
                && (!first || label->mapTo(box, QPoint()).y() < first->mapTo(box, QPoint()).y()))
                first = label;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->text(), QStringLiteral("Persist to a production database?"));
        EXPECT_TRUE(first->font().bold());
        // QMessageBox reports NoIcon when a custom pixmap is set, so this holds for the kinds with
        // a symbol as well as for None.
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon) << "the style's standard icon";
        EXPECT_EQ(box->property("symbol").toString(), QString::fromLatin1(symbol));
        EXPECT_EQ(box->iconPixmap().isNull(), *symbol == '\0') << symbol;
        if (kind == Kind::Warning)
            EXPECT_TRUE(saveScreenshot(box, QStringLiteral("alert-warning")));
        QTest::keyClick(box, Qt::Key_Escape);
        // Escape picks Cancel, entry 1. Awaiting here also finishes this alert before the next
        // kind opens its own.
        EXPECT_EQ(await(std::move(answer)), 1);
    }
}

// A right-to-left override would make the end of the name read backwards, "gnp.exe" looking like
// "exe.png". Each control is replaced by its code point in angle brackets, in the title and the
// message alike, while an ordinary line break stays.
TEST(AppSeamsTest, AlertsShowBidiControlsAsMarks)
{
    DialogAlertAsker asker;
    QCoro::Task<int> answer = asker.ask(nullptr,
                                        AlertQuestion{QStringLiteral("Drop table public.\u202Egnp.exe?"),
                                                      QStringLiteral(
                                                          "relation \"\u2067x\u2069\" is in use\nTry again later."),
                                                      {{QStringLiteral("Cancel"), AlertButton::Role::Cancel}}});
    QMessageBox *box = shownDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Drop table public.\u27E8U+202E\u27E9gnp.exe?"));
    EXPECT_EQ(box->windowTitle(), box->text());
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("relation \"\u27E8U+2067\u27E9x\u27E8U+2069\u27E9\" is in use\nTry again later."));
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(await(std::move(answer)), 0);
}

// A server's error may echo a whole value: the alert lays out only its first part.
TEST(AppSeamsTest, AlertsCutALongMessage)
{
    const QString echoed = QStringLiteral("invalid input syntax for type integer: \"%1\"")
                               .arg(QStringLiteral("x").repeated(100'000));
    DialogAlertAsker asker;
    QCoro::Task<int> answer = asker.ask(nullptr, AlertQuestion::failure(QStringLiteral("Staged Edits"), echoed));
    QMessageBox *box = shownDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    // Comparing with shownText ties the alert to the shared shortening; the next check pins the
    // count separately, so a change inside shownText cannot pass unnoticed. The text around the
    // value has 41 characters, which with 100,000 makes 100,041.
    EXPECT_EQ(box->informativeText(), shownText(echoed));
    EXPECT_TRUE(box->informativeText().endsWith(QStringLiteral("… (100,041 characters in all)")));
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(await(std::move(answer)), 0);
}

TEST(AppSeamsTest, FileChooserAnswersWithTheAcceptedFileOrNothing)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString file = directory.filePath(QStringLiteral("dump.sql"));
    // The file has to exist before the dialog is accepted: in ExistingFile mode a missing name
    // brings up a warning and leaves the chooser open.
    writeAll(file, "select 1");
    DialogFileChooser chooser;
    const FileChooserRequest request{.mode = FileChooserRequest::Mode::OpenFile,
                                     .title = QStringLiteral("Open SQL File"),
                                     .nameFilters = {QStringLiteral("SQL files (*.sql)")},
                                     .directory = directory.path()};

    QCoro::Task<std::optional<QString>> chosen = chooser.choose(nullptr, request);
    QFileDialog *dialog = shownDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open SQL File"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->selectFile(file);
    // QFileDialog::accept is protected, but the public QDialog::accept is virtual, so the call
    // through the base still runs the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept(); // what the Open button does
    EXPECT_EQ(await(std::move(chosen)), std::optional(file));

    QCoro::Task<std::optional<QString>> cancelled = chooser.choose(nullptr, request);
    dialog = shownDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_EQ(await(std::move(cancelled)), std::nullopt);
}

// A file or a folder: the accept button takes the folder selected, where it would enter it.
TEST(AppSeamsTest, FileOrFolderChooserAnswersWithAFolderAsWellAsAFile)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString folder = directory.filePath(QStringLiteral("shop.dir"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = directory.filePath(QStringLiteral("shop.sql"));
    writeAll(file, "select 1");
    DialogFileChooser chooser;
    const FileChooserRequest request{.mode = FileChooserRequest::Mode::OpenFileOrFolder, .directory = directory.path()};
    // The folder is the harder case: a plain QFileDialog in this mode would enter it and stay
    // open, and the task would get no answer. The file then shows that ordinary choices still
    // work.
    for (const QString &chosen : {folder, file}) {
        QCoro::Task<std::optional<QString>> answer = chooser.choose(nullptr, request);
        QFileDialog *dialog = shownDialog<QFileDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(chosen);
        static_cast<QDialog *>(dialog)->accept(); // what the Open button does
        EXPECT_EQ(await(std::move(answer)), std::optional(chosen));
    }
}

// An assistive tool presses the chooser's Cancel while the chooser's own warning about a missing
// file runs its loop (the warning blocks only the mouse and keys); then the warning's OK. The
// chooser is kept until that loop has returned, and the caller gets no file.
TEST(AppSeamsTest, FileChooserCancelledUnderItsOwnWarningGoesAfterTheWarning)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    DialogFileChooser chooser;
    QCoro::Task<std::optional<QString>> chosen =
        chooser.choose(nullptr,
                       FileChooserRequest{.mode = FileChooserRequest::Mode::OpenFile, .directory = directory.path()});
    // Goes null when the chooser is deleted, which is how the test tells a chooser that is only
    // hidden from one that is gone.
    const QPointer<QFileDialog> dialog = shownDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    // This is the object name inside Qt's own widget dialog; a native platform dialog would have
    // no such child.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QStringLiteral("missing.dump"));
    QPushButton *cancel = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
    ASSERT_NE(cancel, nullptr);

    QPointer<QMessageBox> warning;
    bool cancelledUnderWarning = false;
    bool keptUnderWarning = false;
    bool returned = false;
    // The key press that raises the warning does not return until the warning closes, so the steps
    // in between have to come from a timer. The first stage waits for the warning and presses
    // Cancel; the second waits for the chooser to hide and then dismisses the warning.
    QTimer watch; // runs inside the warning's loop
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!warning) {
            warning = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (warning) {
                QAccessibleInterface *button = QAccessible::queryAccessibleInterface(cancel);
                ASSERT_NE(button->actionInterface(), nullptr);
                button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            }
        } else if (!dialog->isVisible()) {
            cancelledUnderWarning = warning->isVisible();
            // Stopped before the warning is dismissed, so that a later tick does not queue a
            // second key press.
            watch.stop();
            // Queued behind what the chooser's end posted, as a user's press comes later.
            QMetaObject::invokeMethod(
                warning,
                [&] {
                    // Read while the warning's loop is still running: a chooser deleted as soon as
                    // it was cancelled would already be null here.
                    keptUnderWarning = !dialog.isNull();
                    QTest::keyClick(warning, Qt::Key_Return);
                },
                Qt::QueuedConnection);
        }
    });
    // Deferred so that the key press happens inside the wait below. The watch starts first, since
    // nothing after the key press runs until the warning has closed.
    QTimer::singleShot(0, [&] {
        watch.start();
        QTest::keyClick(name, Qt::Key_Return); // the warning: the file does not exist
        returned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return returned; }));
    EXPECT_TRUE(cancelledUnderWarning);
    EXPECT_TRUE(keptUnderWarning);
    EXPECT_EQ(await(std::move(chosen)), std::nullopt);
    // The answer may arrive before the chooser is deleted, so the deletion is waited for rather
    // than checked at once.
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); })) << "the chooser was never deleted";
}

// Checks both directions: text set through the seam reaches Qt's clipboard, tab, line break and
// non-ASCII letter included, and text set elsewhere is read back, which a privately kept copy
// would miss.
TEST(AppSeamsTest, ClipboardIsTheDesktopsClipboard)
{
    SystemClipboard clipboard;
    clipboard.setText(QStringLiteral("id\tname\n1\tå"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("id\tname\n1\tå"));
    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    EXPECT_EQ(clipboard.text(), QStringLiteral("from elsewhere"));
}

// Without a file manager on the session bus the containing folder is opened.
TEST(AppSeamsTest, FolderRevealerOpensTheContainingFolder)
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString file = directory.filePath(QStringLiteral("backup.dump"));
    writeAll(file, "x");
    UrlRecorder recorder;
    // Sends file URLs to the recorder instead of starting a program. The handler is registered for
    // the whole process, so it is removed right after the call, while the recorder still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    DesktopFolderRevealer().reveal(file);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Skips only when nothing was opened and a session bus was configured. Without a bus address
    // an empty list is a failure, and with a bus but no file manager the fallback is still checked
    // below.
    if (recorder.opened.isEmpty() && !bus.isEmpty())
        GTEST_SKIP() << "a file manager on the session bus showed the file";
    // Exactly one URL is expected, and it names the directory, not backup.dump inside it.
    EXPECT_EQ(recorder.opened, QList{QUrl::fromLocalFile(directory.path())});
}

#include "AppSeamsTest.moc"
