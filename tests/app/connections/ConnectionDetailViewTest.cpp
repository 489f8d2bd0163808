#include "ConnectionViewsTestSupport.h"

#include "app/kit/EnvironmentBadge.h"
#include "app/base/TextStyles.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ColorDot.h"
#include "app/connections/ConnectionDetailView.h"
#include "app/connections/ConnectionSheet.h"
#include "app/connections/ConnectionSheetModel.h"

#include <QGridLayout>
#include <QPushButton>
#include <QTest>

namespace pelidor::test {
namespace {

class ConnectionDetailViewTest : public ConnectionViewsTest
{
protected:
    std::unique_ptr<ConnectionDetailView> openPane(const ConnectionConfig &config)
    {
        auto pane = std::make_unique<ConnectionDetailView>(
            m_manager.get(), config, [this] { ++m_disconnectedCalls; }, m_seams.seams());
        pane->resize(640, 360);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        return pane;
    }

    int m_disconnectedCalls = 0;
};

// The visible controls of the header, left to right.
QStringList controls(ConnectionDetailView &pane)
{
    QStringList shown;
    QWidget *header = pane.findChild<QWidget *>(QStringLiteral("header"));
    for (QPushButton *button : header->findChildren<QPushButton *>())
        if (button->isVisibleTo(&pane))
            shown.append(button->text());
    if (header->findChild<kit::BusyIndicator *>()->isVisibleTo(&pane))
        shown.prepend(QStringLiteral("progress"));
    return shown;
}

// The visible summary rows as "label=value".
QStringList summary(ConnectionDetailView &pane)
{
    QStringList rows;
    auto *grid = static_cast<QGridLayout *>(pane.findChild<QWidget *>(QStringLiteral("summary"))->layout());
    for (int row = 0; row < grid->rowCount(); ++row) {
        auto *title = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
        QWidget *value = grid->itemAtPosition(row, 1)->widget();
        if (!title->isVisibleTo(&pane))
            continue;
        auto *text = qobject_cast<QLabel *>(value);
        rows.append(title->text() + QLatin1Char('=')
                    + (text ? text->text() : value->findChild<QLabel *>(QStringLiteral("status"))->text()));
    }
    return rows;
}

QPushButton *control(ConnectionDetailView &pane, const QString &text)
{
    for (QPushButton *button : pane.findChildren<QPushButton *>())
        if (button->text() == text && button->isVisibleTo(&pane))
            return button;
    ADD_FAILURE() << "no visible " << text.toStdString();
    return nullptr;
}

// A port that a locale would group: the pane shows plain digits.
ConnectionConfig plainRecord()
{
    ConnectionConfig config = sampleRecord(QString());
    config.port = 15432;
    return config;
}

TEST_F(ConnectionDetailViewTest, TheHeaderShowsColourTitleAndTag)
{
    struct Case {
        const char *label;
        QString name;
        std::optional<QString> color;
        EnvironmentTag tag;
        QString title;
        QString badge;
        bool tinted;
    };
    const QColor accent = QPalette().color(QPalette::Highlight);
    const Case cases[] = {
        {"named, production", QStringLiteral("Orders <b>"), QStringLiteral("#E5484D"), EnvironmentTag::Production,
         QStringLiteral("Orders <b>"), QStringLiteral("PROD"), true},
        {"unnamed, local", QString(), QStringLiteral("not a colour"), EnvironmentTag::Local,
         QStringLiteral("db.example"), QStringLiteral("LOCAL"), false},
        {"staging", QStringLiteral("S"), std::nullopt, EnvironmentTag::Staging, QStringLiteral("S"),
         QStringLiteral("STAGING"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ConnectionConfig config = plainRecord();
        config.name = c.name;
        config.colorHex = c.color;
        config.environmentTag = c.tag;
        auto pane = openPane(config);
        auto *title = pane->findChild<QLabel *>(QStringLiteral("title"));
        EXPECT_EQ(title->text(), c.title);
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        auto *badge = pane->findChild<EnvironmentBadge *>();
        EXPECT_EQ(badge->text(), c.badge);
        EXPECT_EQ(badge->palette().color(QPalette::WindowText), EnvironmentBadge::color(c.tag));
        const QColor dot = pane->findChild<kit::ColorDot *>(QStringLiteral("colorDot"))->color();
        EXPECT_EQ(dot, c.color == QStringLiteral("#E5484D") ? QColor(0xE5, 0x48, 0x4D) : accent);
        const QColor header = pane->findChild<QWidget *>(QStringLiteral("header"))->palette().color(QPalette::Window);
        EXPECT_EQ(header != pane->palette().color(QPalette::Window), c.tinted);
        if (c.tinted) {
            EXPECT_GT(header.red(), header.blue());
            saveScreenshot(*pane, QStringLiteral("connection-detail-production"));
        }
    }
}

TEST_F(ConnectionDetailViewTest, TheSummaryListsTheSettings)
{
    ConnectionConfig config = plainRecord();
    auto pane = openPane(config);
    EXPECT_EQ(summary(*pane),
              (QStringList{QStringLiteral("Status=Not connected"), QStringLiteral("Host=db.example:15432"),
                           QStringLiteral("Database=app"), QStringLiteral("User=me"), QStringLiteral("TLS=prefer")}));
    EXPECT_EQ(controls(*pane), (QStringList{QStringLiteral("Connect"), QStringLiteral("Edit…")}));

    config.ssh = SSHConfig{QStringLiteral("bastion"), 2222, QStringLiteral("jump"), SSHAuthMode::agent()};
    pane->setConfig(config);
    EXPECT_EQ(summary(*pane).size(), 6);
    EXPECT_EQ(summary(*pane).last(), QStringLiteral("SSH=jump@bastion:2222"));

    QTest::mouseClick(control(*pane, QStringLiteral("Edit…")), Qt::LeftButton);
    ASSERT_TRUE(pane->editSheet());
    EXPECT_EQ(pane->editSheet()->model()->confirmTitle(), QStringLiteral("Save"));
    EXPECT_EQ(pane->editSheet()->model()->draft().id, config.id);
    pane->editSheet()->reject();
    EXPECT_TRUE(waitUntil([&] { return deleted(QPointer(pane->editSheet())); }));
}

TEST_F(ConnectionDetailViewTest, TheControlsFollowTheConnectionState)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const ConnectionConfig good = savePostgres(pg, pg.password);
    auto pane = openPane(good);
    const auto status = [&] { return summary(*pane).front(); };

    QTest::mouseClick(control(*pane, QStringLiteral("Connect")), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Status=Connecting…"));
    EXPECT_EQ(controls(*pane),
              (QStringList{QStringLiteral("progress"), QStringLiteral("Cancel"), QStringLiteral("Edit…")}));
    EXPECT_EQ(pane->findChild<kit::ColorDot *>(QStringLiteral("statusDot"))->color(), TextStyles::orange());
    // Cancel ends the attempt; the connection stays selected.
    QTest::mouseClick(control(*pane, QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Status=Not connected"));
    EXPECT_EQ(controls(*pane), (QStringList{QStringLiteral("Connect"), QStringLiteral("Edit…")}));

    QTest::mouseClick(control(*pane, QStringLiteral("Connect")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stateOf(good.id) == State::connected(); }));
    EXPECT_EQ(status(), QStringLiteral("Status=Connected"));
    EXPECT_EQ(controls(*pane), (QStringList{QStringLiteral("Disconnect"), QStringLiteral("Edit…")}));
    EXPECT_EQ(summary(*pane).size(), 5) << "no tunnel, no SSH rows";
    saveScreenshot(*pane, QStringLiteral("connection-detail-connected"));
    QTest::mouseClick(control(*pane, QStringLiteral("Disconnect")), Qt::LeftButton);
    EXPECT_EQ(m_disconnectedCalls, 1);
    EXPECT_EQ(stateOf(good.id), State::disconnected());

    // A failure shows its message in red and offers Retry.
    await(m_manager->save(good, SecretValues{.dbPassword = QStringLiteral("wrong")}));
    QTest::mouseClick(control(*pane, QStringLiteral("Connect")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stateOf(good.id).kind() == Kind::Failed; }));
    auto *message = pane->findChild<QLabel *>(QStringLiteral("status"));
    EXPECT_EQ(message->text(), stateOf(good.id).failureMessage());
    EXPECT_EQ(message->palette().color(QPalette::WindowText), TextStyles::red());
    EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The whole message shows, wrapped if it must be, never cut to its first line's width.
    EXPECT_TRUE(waitUntil([&] { return message->height() >= message->heightForWidth(message->width()); }))
        << message->width() << "x" << message->height();
    EXPECT_EQ(controls(*pane), (QStringList{QStringLiteral("Retry"), QStringLiteral("Edit…")}));
    saveScreenshot(*pane, QStringLiteral("connection-detail-failed"));
    QTest::mouseClick(control(*pane, QStringLiteral("Retry")), Qt::LeftButton);
    EXPECT_EQ(status(), QStringLiteral("Status=Connecting…"));
    ASSERT_TRUE(waitUntil([&] { return stateOf(good.id).kind() == Kind::Failed; }));
    EXPECT_EQ(m_disconnectedCalls, 1);
}

TEST_F(ConnectionDetailViewTest, ATunnelReportsHowItAuthenticated)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    PELIDOR_REQUIRE_SSH(ssh);
    ConnectionConfig config = configFor(pg, pg.plainPort, TLSMode::Disable);
    config.ssh = SSHConfig{ssh.host, ssh.port, ssh.user, SSHAuthMode::password()};
    await(m_manager->save(config, SecretValues{pg.password, ssh.password, QString()}));
    auto pane = openPane(config);
    EXPECT_EQ(summary(*pane).size(), 6);

    m_manager->connect(config.id);
    ASSERT_TRUE(waitUntil([&] { return summary(*pane).size() == 7; }));
    EXPECT_EQ(summary(*pane).last(), QStringLiteral("SSH Auth=") + *pane->sshAuthDescription());
    saveScreenshot(*pane, QStringLiteral("connection-detail-ssh"));

    // A disconnect from elsewhere removes the row.
    await(m_manager->disconnect(config.id));
    EXPECT_EQ(summary(*pane).size(), 6);
    EXPECT_EQ(m_disconnectedCalls, 0);
}

} // namespace
} // namespace pelidor::test
