#include "app/sqleditor/SQLTabToolbar.h"

#include "app/base/SystemSymbol.h"
#include "app/base/TextStyles.h"
#include "app/sqleditor/SQLTabText.h"
#include "core/util/NameForDisplay.h"
#include "app/base/CommandButton.h"
#include "app/base/CommandDefinition.h"
#include "core/workspace/SQLEditorStore.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

namespace pelidor {

namespace {

using SQLTabText::Tone;
using Command = AppCommands::Command;

// An icon-only, borderless button running one of the window's commands, named by its help text.
QToolButton *iconButton(SymbolName symbol, Command command, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString(symbol.name()));
    button->setIcon(systemSymbol(symbol));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    CommandButton::bind(button, command);
    return button;
}

QPushButton *textButton(const QString &text, Command command, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    CommandButton::bind(button, command, QString(), CommandButton::Shortcut::NotNamed);
    return button;
}

// The 8 × 8 circle before the transaction's state.
class Dot final : public QWidget
{
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }

    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

QHBoxLayout *groupLayout(QWidget *group)
{
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return layout;
}

} // namespace

SQLTabToolbar::SQLTabToolbar(SQLEditorStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setFixedHeight(rowHeight);

    m_runCurrent = iconButton("play.fill", Command::RunStatement, this);
    m_runAll = iconButton("forward.fill", Command::RunAll, this);
    m_save = iconButton("square.and.arrow.down", Command::Save, this);

    m_runGroup = new QWidget(this);
    m_cancel = iconButton("stop.fill", Command::CancelQuery, m_runGroup);
    m_spinner = new QProgressBar(m_runGroup);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 10);
    m_elapsed = SQLTabText::smallLabel(QString(), Tone::Secondary, m_runGroup);
    QHBoxLayout *run = groupLayout(m_runGroup);
    run->setSpacing(10);
    run->addWidget(m_cancel);
    run->addWidget(m_spinner);
    run->addWidget(m_elapsed);

    m_transactionGroup = new QWidget(this);
    m_transactionDot = new Dot(m_transactionGroup);
    m_transactionLabel = SQLTabText::smallLabel(QString(), Tone::Secondary, m_transactionGroup);
    m_commit = textButton(QStringLiteral("Commit"), Command::CommitTransaction, m_transactionGroup);
    m_rollback = textButton(QStringLiteral("Rollback"), Command::RollbackTransaction, m_transactionGroup);
    QHBoxLayout *transaction = groupLayout(m_transactionGroup);
    transaction->addWidget(m_transactionDot, 0, Qt::AlignVCenter);
    transaction->addWidget(m_transactionLabel);
    transaction->addWidget(m_commit);
    transaction->addWidget(m_rollback);

    m_file = SQLTabText::smallLabel(QString(), Tone::Secondary, this);
    m_definition = new QWidget(this);
    m_definition->setToolTip(QStringLiteral("Definition tab — %1 runs this buffer (CREATE OR REPLACE)")
                                 .arg(CommandDefinition::of(Command::Save).shortcutText()));
    auto *definitionIcon = new QLabel(m_definition);
    definitionIcon->setPixmap(systemSymbol("square.and.pencil").pixmap(12, 12));
    m_definitionName = SQLTabText::smallLabel(QString(), Tone::Secondary, m_definition);
    QHBoxLayout *definition = groupLayout(m_definition);
    definition->setSpacing(4);
    definition->addWidget(definitionIcon);
    definition->addWidget(m_definitionName);
    m_database = SQLTabText::smallLabel(nameForDisplay(store->database()), Tone::Tertiary, this);
    m_beautify = iconButton("wand.and.stars", Command::BeautifySQL, this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(10);
    for (QWidget *item : {static_cast<QWidget *>(m_runCurrent), static_cast<QWidget *>(m_runAll),
                          static_cast<QWidget *>(m_save), m_runGroup, m_transactionGroup})
        layout->addWidget(item, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    for (QWidget *item : {static_cast<QWidget *>(m_file), m_definition, static_cast<QWidget *>(m_database),
                          static_cast<QWidget *>(m_beautify)})
        layout->addWidget(item, 0, Qt::AlignVCenter);

    m_tick.setInterval(elapsedTick);
    connect(&m_tick, &QTimer::timeout, this, &SQLTabToolbar::refreshElapsed);
    connect(store, &SQLEditorStore::runningChanged, this, &SQLTabToolbar::refreshRun);
    connect(store, &SQLEditorStore::transactionStateChanged, this, &SQLTabToolbar::refreshTransaction);
    connect(store, &SQLEditorStore::fileBindingChanged, this, &SQLTabToolbar::refreshBinding);
    refreshRun();
    refreshTransaction();
    refreshBinding();
}

QString SQLTabToolbar::elapsedText(Instant from, Instant to)
{
    const std::int64_t micros = std::max<std::int64_t>(0, to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch());
    const std::int64_t tenths = (micros + 50'000) / 100'000;
    const std::int64_t minutes = tenths / 600;
    const double rest = double(tenths % 600) / 10.0;
    return QString::asprintf("%lld:%04.1f", static_cast<long long>(minutes), rest);
}

void SQLTabToolbar::refreshRun()
{
    if (!m_store)
        return;
    const bool showsRun = m_store->isRunning() && m_store->runStartedAt().has_value();
    m_runGroup->setVisible(showsRun);
    if (showsRun) {
        // The start shown is the one read when the group appeared.
        m_shownStart = *m_store->runStartedAt();
        refreshElapsed();
        m_tick.start();
    } else {
        m_tick.stop();
    }
}

void SQLTabToolbar::refreshElapsed()
{
    m_elapsed->setText(elapsedText(m_shownStart, Instant::now()));
}

void SQLTabToolbar::refreshTransaction()
{
    if (!m_store)
        return;
    const TransactionState state = m_store->transactionState();
    m_transactionGroup->setVisible(state != TransactionState::Idle);
    const bool failed = state == TransactionState::Failed;
    static_cast<Dot *>(m_transactionDot)->setColor(failed ? TextStyles::red() : TextStyles::orange());
    m_transactionLabel->setText(failed ? QStringLiteral("Transaction (failed)") : QStringLiteral("Transaction"));
}

void SQLTabToolbar::refreshBinding()
{
    if (!m_store)
        return;
    const std::optional<QString> &file = m_store->boundFileURL();
    m_file->setVisible(file.has_value());
    if (file) {
        QString text = QFileInfo(*file).fileName();
        if (m_store->hasUnsavedFileChanges())
            text += QStringLiteral(" \u2022");
        m_file->setText(text);
        m_file->setToolTip(*file);
    }
    const std::optional<QString> &definition = m_store->boundDefinitionName();
    m_definition->setVisible(definition.has_value());
    m_definitionName->setText(nameForDisplay(definition.value_or(QString())));
}

} // namespace pelidor
