/*
 * Builds its widgets once and afterwards only rewrites them: refresh() reads the manager's state
 * and the held config and sets texts, colours and visibility from them. Both manager signals are
 * filtered by connection id before they lead there. Beside this runs one asynchronous question,
 * how the SSH tunnel authenticated, keyed by connection and state so that it is asked again only
 * when one of them changes. Its answer is stored in m_sshAuthDescription and reaches the screen
 * through another refresh(). The connection buttons do not touch the widgets themselves: they call
 * the manager, and its stateChanged signal brings the result back.
 */
#include "app/connections/ConnectionDetailView.h"

#include "app/base/ConnectionStateDisplay.h"
#include "app/base/DialogDeletion.h"
#include "app/base/DisconnectGuard.h"
#include "app/base/TextStyles.h"
#include "app/base/WhenDone.h"
#include "app/connections/ConnectionSheet.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/ColorDot.h"
#include "app/kit/Divider.h"
#include "app/kit/EnvironmentBadge.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"
#include "core/models/HexColor.h"
#include "core/util/LongText.h"
#include "core/workspace/ConnectionsManager.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

namespace {

using Kind = ConnectionStateMachine::State::Kind;

// Mixes each channel linearly and gives an opaque colour, since the alpha of both inputs is
// ignored. At opacity 0.12 a channel of 1.0 under one of 0.0 becomes 1.0 * 0.88 + 0.0 * 0.12 =
// 0.88.
QColor blend(const QColor &under, const QColor &over, double opacity)
{
    return QColor::fromRgbF(float(under.redF() * (1 - opacity) + over.redF() * opacity),
                            float(under.greenF() * (1 - opacity) + over.greenF() * opacity),
                            float(under.blueF() * (1 - opacity) + over.blueF() * opacity));
}

// The task holds the connection until it has answered.
QCoro::Task<std::optional<QString>> describeSSHAuth(std::shared_ptr<DatabaseConnection> connection)
{
    // The pointer is a by-value parameter, so it lives in the coroutine's frame; a reference could
    // dangle once the coroutine suspends.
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
    // The widgets have to exist before refresh() first runs, because it uses their pointers
    // without checking them.
    Column{makeHeader(), divider(), makeSummary(), st}.spacing(0).attachTo(this);

    // The manager reports on all its connections, so other ids are ignored. The state is drawn
    // first; the SSH question follows and refreshes again if its outcome changes what is shown.
    QObject::connect(manager, &ConnectionsManager::stateChanged, this, [this](const QUuid &id) {
        if (id == m_config.id) {
            refresh();
            restartSSHAuthTaskIfKeyChanged();
        }
    });
    QObject::connect(manager, &ConnectionsManager::savedConnectionChanged, this, [this](const QUuid &id) {
        if (id != m_config.id || !m_manager)
            return;
        // A connection the manager no longer has gives no record, and the pane then keeps the
        // config it already holds.
        if (std::optional<ConnectionConfig> saved = m_manager->connection(id))
            setConfig(std::move(*saved));
    });
    refresh();
    restartSSHAuthTaskIfKeyChanged();
}

ConnectionDetailView::~ConnectionDetailView() = default;

// The answer comes later, so the manager is checked again in the callback: it may have been
// destroyed while the question stood. The disconnect comes before m_onDisconnected, which runs
// last because the host may drop this pane in response.
void ConnectionDetailView::disconnectAfterAsking(bool endsSelection)
{
    if (!m_manager)
        return;
    whenDone(this, DisconnectGuard::confirm(*m_manager, m_config.id, m_seams, window()),
             [endsSelection](ConnectionDetailView &view, bool agreed) {
                 if (!agreed || !view.m_manager)
                     return;
                 view.m_manager->disconnect(view.m_config.id);
                 if (endsSelection && view.m_onDisconnected)
                     view.m_onDisconnected();
             });
}

void ConnectionDetailView::setConfig(ConnectionConfig config)
{
    if (config == m_config)
        return;
    // The task key holds only the id and the state. Turning SSH on or off in the record changes
    // neither, so the key is cleared by hand; otherwise restartSSHAuthTaskIfKeyChanged() would
    // return early and the SSH Auth row would keep its old content.
    const bool sshChanged = config.id != m_config.id || config.ssh.has_value() != m_config.ssh.has_value();
    m_config = std::move(config);
    if (sshChanged)
        m_taskKey.reset();
    refresh();
    restartSSHAuthTaskIfKeyChanged();
}

QWidget *ConnectionDetailView::makeHeader()
{
    // Transparent is only a starting value; refresh() gives the dot its colour before the
    // constructor ends.
    m_colorDot = colorDot(Qt::transparent, 10, this);
    m_colorDot->setObjectName(QStringLiteral("colorDot"));
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("title"));
    // A connection name is free text, so anything in it that looks like markup is shown as typed
    // instead of being rendered.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TextStyles::title3(font()));
    m_badge = new EnvironmentBadge;
    m_badge->setObjectName(QStringLiteral("badge"));

    m_connect = new QPushButton(QStringLiteral("Connect"));
    connect(m_connect, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->connect(m_config.id);
    });
    m_progress = busyIndicator(BusySize::Small, this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setAccessibleName(QStringLiteral("Connecting"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    // Cancelling an attempt keeps the connection selected, so the pane stays and offers "Connect"
    // again; "Disconnect" below passes true and also ends the selection.
    connect(m_cancel, &QPushButton::clicked, this, [this] { disconnectAfterAsking(false); });
    m_disconnect = new QPushButton(QStringLiteral("Disconnect"));
    connect(m_disconnect, &QPushButton::clicked, this, [this] { disconnectAfterAsking(true); });
    m_retry = new QPushButton(QStringLiteral("Retry"));
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_manager)
            m_manager->connect(m_config.id);
    });
    m_edit = new QPushButton(QStringLiteral("Edit…"));
    connect(m_edit, &QPushButton::clicked, this, &ConnectionDetailView::openEditSheet);

    m_header = Row{m_colorDot, m_title, m_badge, st, m_connect, m_progress, m_cancel, m_disconnect, m_retry, m_edit}
                   .margins(Space::pt20, 14)
                   .spacing(Space::pt10)
                   .emerge(this);
    m_header->setObjectName(QStringLiteral("header"));
    // A plain child widget does not paint its palette's Window colour by itself. Without this the
    // production tint that refresh() puts into the palette would not show.
    m_header->setAutoFillBackground(true);
    return m_header;
}

// Makes a label whose text the user can select and copy with mouse or keyboard, and which wraps
// instead of widening the pane. With a null parent the label gets its owner when the layout takes
// it in.
QLabel *ConnectionDetailView::makeValue(QWidget *parent)
{
    auto *value = new QLabel(parent);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setFont(TextStyles::callout(font()));
    value->setWordWrap(true);
    return value;
}

QWidget *ConnectionDetailView::makeSummary()
{
    m_statusDot = colorDot(Qt::transparent, 8, this);
    m_statusDot->setObjectName(QStringLiteral("statusDot"));
    m_status = makeValue(nullptr);
    m_status->setObjectName(QStringLiteral("status"));
    // The dot stands beside the first line of a message that wraps.
    m_statusDot->setFixedHeight(m_status->fontMetrics().height());
    QWidget *status = Row{align(Qt::AlignTop, m_statusDot), grow(m_status)}.spacing(Space::pt6).emerge();

    // A label names its value, in the secondary tone, against the column's trailing edge.
    const auto row = [this](const QString &label, QWidget *field) -> GridRow {
        QLabel *title = secondaryLabel(label, TextStyles::callout(font()));
        return {align(Qt::AlignRight | Qt::AlignTop, title), align(Qt::AlignTop, field)};
    };
    // A value named as its label, the summary's rows found by it.
    const auto value = [this](QLabel *&field, const QString &label) {
        // The member is passed by reference to the pointer, so one call creates the label, stores
        // it for refresh() and returns it to the grid being built.
        field = makeValue(nullptr);
        field->setObjectName(label);
        return field;
    };
    auto *summary = new QWidget(this);
    summary->setObjectName(QStringLiteral("summary"));
    // The layout is kept because refresh() looks up a value's row in it to hide the row's title
    // too. Column 1, the values, takes the spare width.
    m_summary =
        Grid{
            row(QStringLiteral("Status"), status),
            row(QStringLiteral("Host"), value(m_host, QStringLiteral("Host"))),
            row(QStringLiteral("Database"), value(m_database, QStringLiteral("Database"))),
            row(QStringLiteral("User"), value(m_user, QStringLiteral("User"))),
            row(QStringLiteral("TLS"), value(m_tls, QStringLiteral("TLS"))),
            row(QStringLiteral("SSH"), value(m_ssh, QStringLiteral("SSH"))),
            row(QStringLiteral("SSH Auth"), value(m_sshAuth, QStringLiteral("SSH Auth"))),
        }
            .spacing(Space::pt16, Space::pt8)
            .margins(Space::pt20)
            .stretchColumn(1)
            .attachTo(summary);
    return summary;
}

// Redraws everything from the current state, config and SSH description, and may be called at any
// time after construction. It starts no task, so the task code can call it without a loop.
void ConnectionDetailView::refresh()
{
    // The manager is held weakly; once it is gone the pane shows a disconnected connection instead
    // of failing.
    const ConnectionStateMachine::State state = m_manager ? m_manager->state(m_config.id)
                                                          : ConnectionStateMachine::State::disconnected();
    const Kind kind = state.kind();

    // The tint starts from the view's own palette, not from the header's. Reading the header's
    // would blend red into an already tinted colour and deepen it with each refresh.
    QPalette headerColors = palette();
    const QColor window = headerColors.color(QPalette::Window);
    headerColors.setColor(QPalette::Window, m_config.environmentTag == EnvironmentTag::Production
                                                ? blend(window, TextStyles::red(), 0.12)
                                                : window);
    m_header->setPalette(headerColors);

    // An absent colour and a text that does not parse both end in the palette's highlight colour.
    std::optional<RGBAColor> color = m_config.colorHex ? HexColor::parse(*m_config.colorHex) : std::nullopt;
    m_colorDot->setColor(
        color ? QColor::fromRgbF(float(color->red), float(color->green), float(color->blue), float(color->alpha))
              : palette().color(QPalette::Highlight));
    m_title->setText(shownLine(m_config.nameOrHost()));
    m_badge->setTag(m_config.environmentTag);

    // The kinds decide which actions show: Connecting and Reconnecting share the progress mark and
    // "Cancel", while Disconnected, Connected and Failed show one button each. "Edit…" is not
    // switched here and stays in every state.
    m_connect->setVisible(kind == Kind::Disconnected);
    m_progress->setVisible(kind == Kind::Connecting || kind == Kind::Reconnecting);
    m_cancel->setVisible(kind == Kind::Connecting || kind == Kind::Reconnecting);
    m_disconnect->setVisible(kind == Kind::Connected);
    m_retry->setVisible(kind == Kind::Failed);

    const ConnectionStateDisplay display = ConnectionStateDisplay::of(state);
    m_statusDot->setColor(display.dotColor);
    m_status->setText(shownText(display.text));
    // The same label serves all states, so the normal tone has to be set again after a failure or
    // the text would stay red.
    if (display.isFailure)
        setTextColor(m_status, TextStyles::red());
    else
        setTone(m_status, Tone::Primary);

    m_host->setText(shownLine(m_config.host) + QLatin1Char(':') + QString::number(m_config.port));
    m_database->setText(shownLine(m_config.database));
    m_user->setText(shownLine(m_config.user));
    m_tls->setText(rawValue(m_config.tlsMode));
    // Hides a value together with its title. The grid is asked for the value's row and the title
    // is the item in column 0 of that row, so rows can be reordered without changing this.
    const auto showRow = [this](QLabel *value, bool visible) {
        value->setVisible(visible);
        const int index = m_summary->indexOf(value);
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        m_summary->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        if (QLayoutItem *title = m_summary->itemAtPosition(row, 0))
            title->widget()->setVisible(visible);
    };
    // Without SSH the label keeps its former text, which does not matter because the row is hidden
    // just below.
    if (m_config.ssh)
        m_ssh->setText(shownLine(m_config.ssh->user) + QLatin1Char('@') + shownLine(m_config.ssh->host)
                       + QLatin1Char(':') + QString::number(m_config.ssh->port));
    showRow(m_ssh, m_config.ssh.has_value());
    m_sshAuth->setText(m_sshAuthDescription.value_or(QString()));
    // The row needs both a tunnel in the record and an answer from the connection, so it stays out
    // of sight until the first answer arrives.
    showRow(m_sshAuth, m_config.ssh.has_value() && m_sshAuthDescription.has_value());
}

// Asks how the tunnel authenticated when the connection or its state has changed since the last
// call. Going from Connecting to Connected starts the question; going on to Disconnected clears
// the answer. A repeated signal with an equal state does nothing.
void ConnectionDetailView::restartSSHAuthTaskIfKeyChanged()
{
    if (!m_manager)
        return;
    TaskKey key{m_config.id, m_manager->state(m_config.id)};
    if (m_taskKey == key)
        return;
    m_taskKey = key;
    // A ticket is taken on both paths, also when nothing will be asked, so that a question begun
    // for an earlier key can be told from the current one.
    const KeptTask::Ticket ticket = m_sshAuthTask.start();
    std::shared_ptr<DatabaseConnection> live = m_manager->liveConnection(m_config.id);
    if (key.state.kind() == Kind::Connected && m_config.ssh && live) {
        whenDone(this, describeSSHAuth(std::move(live)),
                 [ticket](ConnectionDetailView &view, std::optional<QString> description) {
                     // A late answer belongs to a state that has passed; storing it would show the
                     // authentication of a connection no longer in use.
                     if (!view.m_sshAuthTask.isCurrent(ticket))
                         return;
                     view.m_sshAuthTask.finish(ticket);
                     view.m_sshAuthDescription = std::move(description);
                     view.refresh();
                 });
        return;
    }
    // There is nothing to ask, so the ticket is finished at once and the old description is
    // dropped.
    m_sshAuthTask.finish(ticket);
    m_sshAuthDescription.reset();
    refresh();
}

// Keeps to one sheet per pane: a second click brings the open one forward. The QPointer turns null
// when the sheet is destroyed, and the next click then builds a new one from the config of that
// moment.
void ConnectionDetailView::openEditSheet()
{
    if (m_editSheet) {
        m_editSheet->raise();
        m_editSheet->activateWindow();
        return;
    }
    m_editSheet = new ConnectionSheet(m_manager, m_config, m_seams, this);
    m_editSheet->setWindowModality(Qt::WindowModal);
    deleteWhenFinished(m_editSheet);
    // open() returns at once and does not wait for the sheet, so no code after it may rely on a
    // result. A saved change arrives through the manager's savedConnectionChanged signal.
    m_editSheet->open();
}

} // namespace pelidor
