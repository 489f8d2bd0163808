#include "ConnectionViewsTestSupport.h"

#include "app/base/TextStyles.h"
#include "app/connections/ConnectionSheet.h"
#include "app/connections/ConnectionSheetModel.h"
#include "app/connections/TestConnectionModel.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ColorDot.h"
#include "support/app/AccessibleToggle.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace pelidor::test {
namespace {

QPushButton *button(QWidget &root, const QString &text)
{
    return buttonWithText(root, text);
}

QLineEdit *field(QWidget &root, const QString &name)
{
    QLineEdit *edit = root.findChild<QLineEdit *>(name);
    EXPECT_NE(edit, nullptr) << name.toStdString();
    return edit;
}

// Clicks the box itself: the check box spans the section, its text only the start of it.
void toggleSSH(ConnectionSheet &sheet)
{
    auto *box = sheet.findChild<QCheckBox *>(QStringLiteral("Connect over SSH"));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

QString footerText(ConnectionSheet &sheet)
{
    return sheet.findChild<QLabel *>(QStringLiteral("footerMessage"))->text();
}

// Replaces the field's text as a user does: select all, then type.
void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

class ConnectionSheetTest : public ConnectionViewsTest
{
protected:
    std::unique_ptr<ConnectionSheet> openSheet(std::optional<ConnectionConfig> existing = std::nullopt)
    {
        auto sheet = std::make_unique<ConnectionSheet>(m_manager.get(), std::move(existing), m_seams.seams());
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return sheet;
    }

    // A complete form for the test user on the TLS port, typed into the fields.
    void fillForPostgres(ConnectionSheet &sheet, const PostgresService &pg, const QString &password)
    {
        retype(field(sheet, QStringLiteral("Host")), pg.host);
        retype(field(sheet, QStringLiteral("Port")), QString::number(pg.tlsPort));
        retype(field(sheet, QStringLiteral("Database")), pg.database);
        retype(field(sheet, QStringLiteral("User")), pg.user);
        retype(field(sheet, QStringLiteral("Password")), password);
        auto *tls = sheet.findChild<QComboBox *>(QStringLiteral("TLS"));
        tls->setCurrentIndex(2);
        Q_EMIT tls->activated(2);
    }
};

TEST_F(ConnectionSheetTest, ANewSheetShowsItsDefaultsAndWaitsForAValidForm)
{
    auto sheet = openSheet();
    EXPECT_EQ(sheet->size(), QSize(480, 620));
    EXPECT_EQ(field(*sheet, QStringLiteral("url"))->text(), QStringLiteral("postgresql://localhost:5432"));
    EXPECT_EQ(field(*sheet, QStringLiteral("Port"))->text(), QStringLiteral("5432"));
    EXPECT_EQ(footerText(*sheet), QStringLiteral("Database is required"));
    EXPECT_FALSE(button(*sheet, QStringLiteral("Add"))->isEnabled());
    EXPECT_FALSE(button(*sheet, QStringLiteral("Test Connection"))->isEnabled());
    EXPECT_FALSE(visibleLabel(*sheet, QStringLiteral("urlRejected")));
    saveScreenshot(*sheet, QStringLiteral("connection-sheet-new"));

    retype(field(*sheet, QStringLiteral("Database")), QStringLiteral("app"));
    retype(field(*sheet, QStringLiteral("User")), QStringLiteral("me"));
    EXPECT_EQ(footerText(*sheet), QString());
    EXPECT_TRUE(button(*sheet, QStringLiteral("Add"))->isEnabled());
    EXPECT_TRUE(button(*sheet, QStringLiteral("Test Connection"))->isEnabled());
    EXPECT_EQ(field(*sheet, QStringLiteral("url"))->text(), QStringLiteral("postgresql://me@localhost:5432/app"));
}

TEST_F(ConnectionSheetTest, TheURLFieldFillsTheFormAndKeepsPasswordsMasked)
{
    auto sheet = openSheet();
    QLineEdit *url = field(*sheet, QStringLiteral("url"));
    url->setFocus();
    url->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("postgresql://alice:s3cret@db.example.com/sales"));
    QTest::keyClick(url, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(url->text(), QStringLiteral("postgresql://alice:s3cret@db.example.com/sales"));
    EXPECT_EQ(field(*sheet, QStringLiteral("Host"))->text(), QStringLiteral("db.example.com"));
    EXPECT_EQ(field(*sheet, QStringLiteral("User"))->text(), QStringLiteral("alice"));
    EXPECT_EQ(field(*sheet, QStringLiteral("Database"))->text(), QStringLiteral("sales"));
    QLineEdit *password = field(*sheet, QStringLiteral("Password"));
    EXPECT_EQ(password->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::keyClick(url, Qt::Key_Return);
    EXPECT_EQ(url->text(), QStringLiteral("postgresql://alice@db.example.com:5432/sales"));
    EXPECT_TRUE(sheet->isVisible()) << "Return in the URL field is not the sheet's";

    // Typed key by key, the text stays as typed.
    retype(url, QStringLiteral("postgres://bob@h2:6000/d2"));
    EXPECT_EQ(url->text(), QStringLiteral("postgres://bob@h2:6000/d2"));
    EXPECT_EQ(field(*sheet, QStringLiteral("Port"))->text(), QStringLiteral("6000"));

    // Return on a text that is not a URL shows the message, and does not close the sheet.
    retype(url, QStringLiteral("not a url"));
    QTest::keyClick(url, Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(visibleLabel(*sheet, QStringLiteral("urlRejected")));
    QTest::keyClick(url, Qt::Key_X);
    EXPECT_FALSE(visibleLabel(*sheet, QStringLiteral("urlRejected")));
    EXPECT_EQ(field(*sheet, QStringLiteral("Host"))->text(), QStringLiteral("h2"));
}

TEST_F(ConnectionSheetTest, AURLTypedKeyByKeyStaysUnderTheCaretAndLosesItsPasswordWhenLeft)
{
    auto sheet = openSheet();
    QLineEdit *url = field(*sheet, QStringLiteral("url"));
    retype(url, QString());
    const QString typed = QStringLiteral("postgresql://alice:wrongpw@127.0.0.1:23863/sales");
    for (qsizetype i = 0; i < typed.size(); ++i) {
        QTest::keyClick(url, typed[i].toLatin1());
        ASSERT_EQ(url->text(), typed.left(i + 1));
        ASSERT_EQ(url->cursorPosition(), i + 1);
    }
    const std::pair<const char *, QString> derived[] = {
        {"Host", QStringLiteral("127.0.0.1")},   {"Port", QStringLiteral("23863")},
        {"Database", QStringLiteral("sales")},   {"User", QStringLiteral("alice")},
        {"Password", QStringLiteral("wrongpw")},
    };
    for (const auto &[name, text] : derived)
        EXPECT_EQ(field(*sheet, QString::fromLatin1(name))->text(), text) << name;

    // Leaving the field puts it in its normal form, read from its start.
    QLineEdit *name = field(*sheet, QStringLiteral("Name"));
    name->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return name->hasFocus(); }));
    EXPECT_EQ(url->text(), QStringLiteral("postgresql://alice@127.0.0.1:23863/sales"));
    EXPECT_EQ(url->cursorPosition(), 0);
    EXPECT_EQ(field(*sheet, QStringLiteral("Password"))->text(), QStringLiteral("wrongpw"));
}

TEST_F(ConnectionSheetTest, SSHFieldsFollowTheAuthenticationAndKeepHiddenValues)
{
    auto sheet = openSheet();
    const auto shown = [&](const QString &name) {
        QWidget *widget = sheet->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(sheet.get());
    };
    EXPECT_FALSE(shown(QStringLiteral("SSH Host")));
    toggleSSH(*sheet);
    ASSERT_TRUE(sheet->model()->draft().useSSH);
    EXPECT_TRUE(shown(QStringLiteral("SSH Host")));
    retype(field(*sheet, QStringLiteral("SSH Password")), QStringLiteral("typed"));

    auto *auth = sheet->findChild<QComboBox *>(QStringLiteral("Authentication"));
    ASSERT_EQ(auth->count(), 4);
    struct Row {
        const char *choice;
        bool keyFile, passphrase, password;
    };
    const Row rows[] = {
        {"Automatic", false, true, true},
        {"SSH Agent", false, false, false},
        {"Key File", true, true, false},
        {"Password", false, false, true},
    };
    for (int index = 0; index < 4; ++index) {
        const Row &row = rows[index];
        SCOPED_TRACE(row.choice);
        EXPECT_EQ(auth->itemText(index), QString::fromUtf8(row.choice));
        auth->setCurrentIndex(index);
        Q_EMIT auth->activated(index);
        EXPECT_EQ(shown(QStringLiteral("Key File")), row.keyFile);
        EXPECT_EQ(shown(QStringLiteral("Key Passphrase")), row.passphrase);
        EXPECT_EQ(shown(QStringLiteral("SSH Password")), row.password);
        EXPECT_EQ(sheet->model()->draft().secretValues.sshPassword, QStringLiteral("typed"));
        if (index == 0)
            saveScreenshot(*sheet, QStringLiteral("connection-sheet-ssh"));
    }

    // "Browse…" asks for any file with hidden files shown; a cancel changes nothing.
    auth->setCurrentIndex(2);
    Q_EMIT auth->activated(2);
    m_seams.fileChooser->answers = {std::nullopt, QStringLiteral("/home/me/.ssh/id_rsa")};
    QTest::mouseClick(button(*sheet, QStringLiteral("Browse…")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(field(*sheet, QStringLiteral("Key File"))->text(), QString());
    QTest::mouseClick(button(*sheet, QStringLiteral("Browse…")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !field(*sheet, QStringLiteral("Key File"))->text().isEmpty(); }));
    EXPECT_EQ(field(*sheet, QStringLiteral("Key File"))->text(), QStringLiteral("/home/me/.ssh/id_rsa"));
    ASSERT_EQ(m_seams.fileChooser->requests.size(), 2);
    EXPECT_TRUE(m_seams.fileChooser->requests.front().showHidden);
    EXPECT_EQ(m_seams.fileChooser->requests.front().mode, FileChooserRequest::Mode::OpenFile);

    // Switching the tunnel off hides the fields and keeps their values.
    toggleSSH(*sheet);
    EXPECT_FALSE(shown(QStringLiteral("SSH Host")));
    EXPECT_EQ(sheet->model()->draft().sshKeyPath, QStringLiteral("/home/me/.ssh/id_rsa"));
}

TEST_F(ConnectionSheetTest, SwitchesToggledByAssistiveTechnologyEditTheDraft)
{
    auto sheet = openSheet();
    auto *ssh = sheet->findChild<QCheckBox *>(QStringLiteral("Connect over SSH"));
    ASSERT_TRUE(toggleAccessibly(ssh));
    EXPECT_TRUE(sheet->model()->draft().useSSH);
    EXPECT_TRUE(sheet->findChild<QWidget *>(QStringLiteral("SSH Host"))->isVisibleTo(sheet.get()));

    QToolButton *production = nullptr;
    for (QToolButton *segment :
         sheet->findChild<QWidget *>(QStringLiteral("Environment"))->findChildren<QToolButton *>())
        if (segment->text() == QStringLiteral("PROD"))
            production = segment;
    ASSERT_NE(production, nullptr);
    ASSERT_TRUE(toggleAccessibly(production));
    EXPECT_EQ(sheet->model()->draft().environmentTag, EnvironmentTag::Production);
    EXPECT_TRUE(production->isChecked());
}

TEST_F(ConnectionSheetTest, ExactlyTheChosenSwatchIsRinged)
{
    auto sheet = openSheet();
    const QList<kit::ColorDot *> swatches = sheet->findChildren<kit::ColorDot *>(QStringLiteral("colorSwatch"));
    ASSERT_EQ(swatches.size(), 10);
    const auto ringed = [&] {
        QList<std::optional<QString>> colors;
        for (kit::ColorDot *swatch : swatches)
            if (swatch->isRinged())
                colors.append(ConnectionSheet::swatchColor(swatch));
        return colors;
    };
    EXPECT_EQ(ringed(), QList<std::optional<QString>>{std::nullopt});
    EXPECT_EQ(swatches.front()->toolTip(), QStringLiteral("Default"));
    QTest::mouseClick(swatches[4], Qt::LeftButton);
    EXPECT_EQ(sheet->model()->draft().colorHex, QStringLiteral("#46A758"));
    EXPECT_EQ(ringed(), QList<std::optional<QString>>{QStringLiteral("#46A758")});

    ConnectionConfig foreign = sampleRecord();
    foreign.colorHex = QStringLiteral("#123456");
    auto other = openSheet(foreign);
    for (kit::ColorDot *swatch : other->swatches())
        EXPECT_FALSE(swatch->isRinged()) << "a colour outside the palette rings none";
}

TEST_F(ConnectionSheetTest, EditingLoadsTheSecretsAndSavesWhatTheFormShows)
{
    const ConnectionConfig config = sampleRecord(QStringLiteral("Edited"));
    await(m_manager->save(config, SecretValues{.dbPassword = QStringLiteral("stored")}));

    auto sheet = openSheet(config);
    QPushButton *save = button(*sheet, QStringLiteral("Save"));
    ASSERT_TRUE(waitUntil([&] { return save->isEnabled(); }));
    EXPECT_EQ(field(*sheet, QStringLiteral("Password"))->text(), QStringLiteral("stored"));

    retype(field(*sheet, QStringLiteral("Password")), QString());
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished.front().front().toInt(), int(QDialog::Accepted));
    EXPECT_EQ(storedSecret(SecretKind::DbPassword, config.id), std::nullopt);
    EXPECT_EQ(m_manager->connection(config.id)->name, QStringLiteral("Edited"));
}

TEST_F(ConnectionSheetTest, AFailedSaveStaysOpenWithTheErrorInRed)
{
    auto sheet = openSheet();
    retype(field(*sheet, QStringLiteral("Database")), QStringLiteral("app"));
    retype(field(*sheet, QStringLiteral("User")), QStringLiteral("me"));
    ASSERT_TRUE(QDir(m_dir.path()).removeRecursively());
    QTest::mouseClick(button(*sheet, QStringLiteral("Add")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !footerText(*sheet).isEmpty(); }));
    EXPECT_TRUE(sheet->isVisible());
    auto *message = sheet->findChild<QLabel *>(QStringLiteral("footerMessage"));
    EXPECT_EQ(message->palette().color(QPalette::WindowText), TextStyles::red());
    EXPECT_EQ(message->text(), *sheet->model()->saveError());
}

TEST_F(ConnectionSheetTest, TheTestListsItsStagesGreenOrRed)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    auto sheet = openSheet();
    QPushButton *test = button(*sheet, QStringLiteral("Test Connection"));
    const auto stageRows = [&] {
        QStringList rows;
        for (QWidget *row : sheet->findChildren<QWidget *>())
            if (row->findChild<QLabel *>(QStringLiteral("stageName"), Qt::FindDirectChildrenOnly)
                && row->isVisibleTo(sheet.get()))
                rows.append(row->objectName() + QLatin1Char(':')
                            + (row->findChild<QLabel *>(QStringLiteral("checkmark.circle.fill")) ? "passed" : "failed"));
        return rows;
    };

    fillForPostgres(*sheet, pg, pg.password);
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_FALSE(test->isEnabled());
    EXPECT_TRUE(button(*sheet, QStringLiteral("Stop"))->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !stageRows().isEmpty(); }));
    EXPECT_EQ(stageRows(),
              (QStringList{QStringLiteral("authentication:passed"), QStringLiteral("query (SELECT 1):passed")}));
    EXPECT_FALSE(button(*sheet, QStringLiteral("Stop"))->isVisible());
    saveScreenshot(*sheet, QStringLiteral("connection-sheet-test-passed"));

    retype(field(*sheet, QStringLiteral("Password")), QStringLiteral("wrong"));
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_TRUE(stageRows().isEmpty()) << "the strip is hidden while a test runs";
    ASSERT_TRUE(waitUntil([&] { return !stageRows().isEmpty(); }));
    EXPECT_EQ(stageRows(), QStringList{QStringLiteral("authentication:failed")});
    QLabel *message = visibleLabel(*sheet, QStringLiteral("stageMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->text().contains(QStringLiteral("password authentication failed")));
    saveScreenshot(*sheet, QStringLiteral("connection-sheet-test-failed"));
}

TEST_F(ConnectionSheetTest, StopAndEscapeEndTheTestAtOnce)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    auto sheet = openSheet();
    fillForPostgres(*sheet, pg, pg.password);
    QTest::mouseClick(button(*sheet, QStringLiteral("Test Connection")), Qt::LeftButton);
    ASSERT_TRUE(sheet->testModel()->isRunning());
    QTest::mouseClick(button(*sheet, QStringLiteral("Stop")), Qt::LeftButton);
    EXPECT_FALSE(sheet->testModel()->isRunning());
    auto *progress = sheet->findChild<kit::BusyIndicator *>(QStringLiteral("testProgress"));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(progress->isSpinning());
    EXPECT_TRUE(button(*sheet, QStringLiteral("Test Connection"))->isEnabled());

    QTest::mouseClick(button(*sheet, QStringLiteral("Test Connection")), Qt::LeftButton);
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().front().toInt(), int(QDialog::Rejected));
    EXPECT_FALSE(sheet->testModel()->isRunning());
    EXPECT_TRUE(m_manager->connections().isEmpty()) << "a test saves nothing";
}

} // namespace
} // namespace pelidor::test
