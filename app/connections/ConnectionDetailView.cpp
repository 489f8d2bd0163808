#include "app/connections/ConnectionDetailView.h"

#include "app/base/ConnectionStateDisplay.h"
#include "app/kit/EnvironmentBadge.h"
#include "app/base/TextStyles.h"
#include "app/base/WhenDone.h"
#include "app/connections/ColorDot.h"
#include "app/connections/ConnectionSheet.h"
#include "core/models/HexColor.h"
#include "core/workspace/ConnectionsManager.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

namespace {

using Kind = ConnectionStateMachine::State::Kind;

QColor blend(const QColor &under, const QColor &over, double opacity)
{
    return QColor::fromRgbF(float(under.redF() * (1 - opacity) + over.redF() * opacity),
                            float(under.greenF() * (1 - opacity) + over.greenF() * opacity),
                            float(under.blueF() * (1 - opacity) + over.blueF() * opacity));
}

// The task holds the connection until it has answered.
QCoro::Task<std::optional<QString>> describeSSHAuth(std::shared_ptr<DatabaseConnection> connection)
{
    co_return co_await connection->sshAuthDescription();
}

} // namespace

ConnectionDetailView::ConnectionDetailView(ConnectionsManager *manager, ConnectionConfig config,
                                           std::function<void()> onDisconnected, AppSeams seams, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_config(std::move(config))
    , m_onDisconnected(std::move(onDisconnected))
    , m_seams(std::move(seams))
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(makeHeader());
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    root->addWidget(line);
    root->addWidget(makeSummary());
    root->addStretch(1);

    QObject::connect(manager, &ConnectionsManager::stateChanged, this, [this](const QUuid &id) {
        if (id == m_config.id) {
            refresh();
            restartSSHAuthTaskIfKeyChanged();
        }
    });
    QObject::connect(manager, &ConnectionsManager::savedConnectionChanged, this, [this](const QUuid &id) {
        if (id != m_config.id || !m_manager)
            return;
        if (std::optional<ConnectionConfig> saved = m_manager->connection(id))
            setConfig(std::move(*saved));
    });
    refresh();
    restartSSHAuthTaskIfKeyChanged();
}

ConnectionDetailView::~ConnectionDetailView() = default;

void ConnectionDetailView::setConfig(ConnectionConfig config)
{
    if (config == m_config)
        return;
    const bool sshChanged = config.id != m_config.id || config.ssh.has_value() != m_config.ssh.has_value();
    m_config = std::move(config);
    if (sshChanged)
        m_taskKey.reset();
    refresh();
    restartSSHAuthTaskIfKeyChanged();
}

QWidget *ConnectionDetailView::makeHeader()
{
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("header"));
    m_header->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(10);

    m_colorDot = new ColorDot(10, m_header);
    m_colorDot->setObjectName(QStringLiteral("colorDot"));
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyles::title3(font()));
    m_badge = new EnvironmentBadge(m_header);
    m_badge->setObjectName(QStringLiteral("badge"));

    m_connect = new QPushButton(QStringLiteral("Connect"), m_header);
    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->connect(m_config.id);
    });
    m_progress = new QProgressBar(m_header);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 10);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_header);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->disconnect(m_config.id);
    });
    m_disconnect = new QPushButton(QStringLiteral("Disconnect"), m_header);
    connect(m_disconnect, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->disconnect(m_config.id);
        if (m_onDisconnected)
            m_onDisconnected();
    });
    m_retry = new QPushButton(QStringLiteral("Retry"), m_header);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->connect(m_config.id);
    });
    m_edit = new QPushButton(QStringLiteral("Edit…"), m_header);
    connect(m_edit, &QPushButton::clicked, this, &ConnectionDetailView::openEditSheet);

    row->addWidget(m_colorDot);
    row->addWidget(m_title);
    row->addWidget(m_badge);
    row->addStretch(1);
    for (QWidget *control :
         {static_cast<QWidget *>(m_connect), static_cast<QWidget *>(m_progress), static_cast<QWidget *>(m_cancel),
          static_cast<QWidget *>(m_disconnect), static_cast<QWidget *>(m_retry), static_cast<QWidget *>(m_edit)})
        row->addWidget(control);
    return m_header;
}

QLabel *ConnectionDetailView::makeValue(QWidget *parent)
{
    auto *value = new QLabel(parent);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setFont(TextStyles::callout(font()));
    value->setWordWrap(true);
    return value;
}

void ConnectionDetailView::addSummaryRow(QGridLayout *grid, const QString &label, QWidget *value)
{
    auto *title = new QLabel(label, value->parentWidget());
    title->setFont(TextStyles::callout(font()));
    TextStyles::setTextColor(title, TextStyles::secondaryText(palette()));
    const int row = grid->count() / 2; // two widgets a row
    grid->addWidget(title, row, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(value, row, 1, Qt::AlignTop);
    value->setProperty("summaryLabel", label);
}

QWidget *ConnectionDetailView::makeSummary()
{
    auto *summary = new QWidget(this);
    summary->setObjectName(QStringLiteral("summary"));
    m_summary = new QGridLayout(summary);
    m_summary->setContentsMargins(20, 20, 20, 20);
    m_summary->setHorizontalSpacing(16);
    m_summary->setVerticalSpacing(8);
    m_summary->setColumnStretch(1, 1);

    auto *status = new QWidget(summary);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    m_statusDot = new ColorDot(8, status);
    m_statusDot->setObjectName(QStringLiteral("statusDot"));
    m_status = makeValue(status);
    m_status->setObjectName(QStringLiteral("status"));
    statusRow->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_status, 1);
    addSummaryRow(m_summary, QStringLiteral("Status"), status);

    const auto valueRow = [&](const QString &label, QLabel *&field) {
        field = makeValue(summary);
        field->setObjectName(label);
        addSummaryRow(m_summary, label, field);
    };
    valueRow(QStringLiteral("Host"), m_host);
    valueRow(QStringLiteral("Database"), m_database);
    valueRow(QStringLiteral("User"), m_user);
    valueRow(QStringLiteral("TLS"), m_tls);
    valueRow(QStringLiteral("SSH"), m_ssh);
    valueRow(QStringLiteral("SSH Auth"), m_sshAuth);
    return summary;
}

void ConnectionDetailView::refresh()
{
    const ConnectionStateMachine::State state = m_manager ? m_manager->state(m_config.id)
                                                          : ConnectionStateMachine::State::disconnected();
    const Kind kind = state.kind();

    QPalette headerColors = palette();
    const QColor window = headerColors.color(QPalette::Window);
    headerColors.setColor(QPalette::Window, m_config.environmentTag == EnvironmentTag::Production
                                                ? blend(window, TextStyles::red(), 0.12)
                                                : window);
    m_header->setPalette(headerColors);

    std::optional<RGBAColor> color = m_config.colorHex ? HexColor::parse(*m_config.colorHex) : std::nullopt;
    m_colorDot->setColor(
        color ? QColor::fromRgbF(float(color->red), float(color->green), float(color->blue), float(color->alpha))
              : palette().color(QPalette::Highlight));
    m_title->setText(m_config.nameOrHost());
    m_badge->setTag(m_config.environmentTag);

    m_connect->setVisible(kind == Kind::Disconnected);
    m_progress->setVisible(kind == Kind::Connecting || kind == Kind::Reconnecting);
    m_cancel->setVisible(kind == Kind::Connecting || kind == Kind::Reconnecting);
    m_disconnect->setVisible(kind == Kind::Connected);
    m_retry->setVisible(kind == Kind::Failed);

    const ConnectionStateDisplay display = ConnectionStateDisplay::of(state);
    m_statusDot->setColor(display.dotColor);
    m_status->setText(display.text);
    TextStyles::setTextColor(m_status, display.isFailure ? TextStyles::red() : palette().color(QPalette::WindowText));

    m_host->setText(m_config.host + QLatin1Char(':') + QString::number(m_config.port));
    m_database->setText(m_config.database);
    m_user->setText(m_config.user);
    m_tls->setText(rawValue(m_config.tlsMode));
    const auto showRow = [this](QLabel *value, bool visible) {
        value->setVisible(visible);
        const int index = m_summary->indexOf(value);
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        m_summary->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        if (QLayoutItem *title = m_summary->itemAtPosition(row, 0))
            title->widget()->setVisible(visible);
    };
    if (m_config.ssh)
        m_ssh->setText(m_config.ssh->user + QLatin1Char('@') + m_config.ssh->host + QLatin1Char(':')
                       + QString::number(m_config.ssh->port));
    showRow(m_ssh, m_config.ssh.has_value());
    m_sshAuth->setText(m_sshAuthDescription.value_or(QString()));
    showRow(m_sshAuth, m_config.ssh.has_value() && m_sshAuthDescription.has_value());
}

void ConnectionDetailView::restartSSHAuthTaskIfKeyChanged()
{
    if (!m_manager)
        return;
    TaskKey key{m_config.id, m_manager->state(m_config.id)};
    if (m_taskKey == key)
        return;
    m_taskKey = key;
    const KeptTask::Ticket ticket = m_sshAuthTask.start();
    std::shared_ptr<DatabaseConnection> live = m_manager->liveConnection(m_config.id);
    if (key.state.kind() == Kind::Connected && m_config.ssh && live) {
        whenDone(this, describeSSHAuth(std::move(live)),
                 [ticket](ConnectionDetailView &view, std::optional<QString> description) {
                     if (!view.m_sshAuthTask.isCurrent(ticket))
                         return;
                     view.m_sshAuthTask.finish(ticket);
                     view.m_sshAuthDescription = std::move(description);
                     view.refresh();
                 });
        return;
    }
    m_sshAuthTask.finish(ticket);
    m_sshAuthDescription.reset();
    refresh();
}

void ConnectionDetailView::openEditSheet()
{
    if (m_editSheet) {
        m_editSheet->raise();
        m_editSheet->activateWindow();
        return;
    }
    m_editSheet = new ConnectionSheet(m_manager, m_config, m_seams, this);
    m_editSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_editSheet->setWindowModality(Qt::WindowModal);
    m_editSheet->open();
}

} // namespace pelidor
