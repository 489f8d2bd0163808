#include "ConnectionViewsTestSupport.h"

#include "app/connections/ConnectionSheet.h"
#include "app/connections/ConnectionSheetModel.h"
#include "app/connections/ReconnectPromptHost.h"
#include "app/connections/ReconnectSheet.h"
#include "app/connections/TextStyles.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace pelidor::test {
namespace {

class ReconnectPromptHostTest : public ConnectionViewsTest
{
protected:
    void SetUp() override
    {
        ConnectionViewsTest::SetUp();
        m_window.resize(760, 480);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // A saved record of the test user that fails with a wrong password, named by its host.
    ConnectionConfig failingRecord(const PostgresService &pg)
    {
        ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require);
        config.name.clear();
        await(m_manager->save(config, SecretValues{.dbPassword = QStringLiteral("wrong")}));
        return config;
    }

    void failOnce(const QUuid &id)
    {
        m_manager->connect(id);
        ASSERT_TRUE(waitUntil([&] { return stateOf(id).kind() == Kind::Failed; }));
    }

    QWidget m_window;
};

TEST_F(ReconnectPromptHostTest, AFailureOpensThePromptAndASuccessfulRetryClosesIt)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const ConnectionConfig config = failingRecord(pg);
    ReconnectPromptHost host(m_manager.get(), m_seams.seams(), &m_window, config.id);
    EXPECT_FALSE(host.prompt());

    failOnce(config.id);
    ASSERT_TRUE(host.prompt());
    ReconnectSheet *sheet = host.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("connectionName"))->text(), pg.host);
    auto *message = sheet->findChild<QLabel *>(QStringLiteral("message"));
    EXPECT_EQ(message->text(), stateOf(config.id).failureMessage());
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), TextStyles::red());
    saveScreenshot(*sheet, QStringLiteral("reconnect-prompt"));

    // Retry: progress and no second Retry while it runs; the next failure lands in the same prompt.
    QPushButton *retry = buttonWithText(*sheet, QStringLiteral("Retry"));
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(stateOf(config.id), State::connecting());
    EXPECT_FALSE(retry->isEnabled());
    EXPECT_TRUE(sheet->findChild<QProgressBar *>()->isVisible());
    saveScreenshot(*sheet, QStringLiteral("reconnect-prompt-retrying"));
    ASSERT_TRUE(waitUntil([&] { return stateOf(config.id).kind() == Kind::Failed; }));
    EXPECT_EQ(host.sheet(), sheet);
    EXPECT_TRUE(retry->isEnabled());

    m_keyring->writeSecret(SecretKind::DbPassword, config.id, pg.password);
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return stateOf(config.id) == State::connected(); }));
    EXPECT_FALSE(host.prompt());
    EXPECT_TRUE(waitUntil([&] { return deleted(QPointer(host.sheet())); }));
}

TEST_F(ReconnectPromptHostTest, OnlyTheSelectedConnectionPrompts)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const ConnectionConfig config = failingRecord(pg);
    ReconnectPromptHost host(m_manager.get(), m_seams.seams(), &m_window);
    failOnce(config.id);
    EXPECT_FALSE(host.prompt());
    host.setSelectedConnection(config.id);
    ASSERT_TRUE(host.prompt());
    EXPECT_EQ(host.prompt()->connectionID, config.id);
}

TEST_F(ReconnectPromptHostTest, EscapeClosesThePromptAndTheAttemptGoesOn)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const ConnectionConfig config = failingRecord(pg);
    ReconnectPromptHost host(m_manager.get(), m_seams.seams(), &m_window, config.id);
    failOnce(config.id);
    ASSERT_TRUE(host.sheet());
    QTest::mouseClick(buttonWithText(*host.sheet(), QStringLiteral("Retry")), Qt::LeftButton);
    QTest::keyClick(host.sheet(), Qt::Key_Escape);
    EXPECT_FALSE(host.prompt());
    EXPECT_EQ(stateOf(config.id), State::connecting());
    ASSERT_TRUE(waitUntil([&] { return stateOf(config.id).kind() == Kind::Failed; }));
    EXPECT_TRUE(host.prompt()) << "the attempt's own failure opens it again";
}

TEST_F(ReconnectPromptHostTest, EditOpensTheSheetOfAConnectionThatStillExists)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    const ConnectionConfig config = failingRecord(pg);
    ReconnectPromptHost host(m_manager.get(), m_seams.seams(), &m_window, config.id);
    failOnce(config.id);
    QTest::mouseClick(buttonWithText(*host.sheet(), QStringLiteral("Edit…")), Qt::LeftButton);
    EXPECT_FALSE(host.prompt());
    ASSERT_TRUE(host.editSheet());
    EXPECT_EQ(host.editSheet()->model()->draft().id, config.id);
    host.editSheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return deleted(QPointer(host.editSheet())); }));

    m_manager->connect(config.id);
    ASSERT_TRUE(waitUntil([&] { return host.prompt().has_value(); }));
    await(m_manager->deleteConnection(config.id));
    QTest::mouseClick(buttonWithText(*host.sheet(), QStringLiteral("Edit…")), Qt::LeftButton);
    EXPECT_FALSE(host.prompt());
    EXPECT_FALSE(host.editSheet()) << "nothing opens for a deleted connection";
}

} // namespace
} // namespace pelidor::test
