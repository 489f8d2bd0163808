// Return and keypad Enter answer the program's questions and sheets only when pressed alone: each
// dialog as the program shows it, each key pressed where the keyboard is in it.
#include "app/base/DialogAlertAsker.h"
#include "app/base/DialogReturnKeys.h"
#include "app/base/ProductionAlert.h"
#include "app/base/SavedQueryNameDialog.h"
#include "app/connections/ReconnectSheet.h"
#include "app/grid/SQLPreviewSheet.h"
#include "app/sidebar/TypedConfirmationSheet.h"
#include "support/AwaitTask.h"
#include "support/app/RecordingSeams.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <xcb/xproto.h>

#include <map>

using namespace pelidor;
using namespace pelidor::test;

namespace {

// How a press comes: clicked, or as a repeat of the key held down, which X11 sends as a release
// and a press at the same time and Qt flags as a repeat, or not when the press came in late.
enum class Coming { Clicked, Repeat, UnflaggedRepeat };

struct Press {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Coming coming = Coming::Clicked;
};

const Press presses[] = {
    {"Return", Qt::Key_Return, Qt::NoModifier},
    {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
    {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier},
    {"Ctrl+Shift+Return", Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier},
    {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier},
    {"Alt+Return", Qt::Key_Return, Qt::AltModifier},
    {"Meta+Return", Qt::Key_Return, Qt::MetaModifier},
    {"Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier},
    // AltGr on a French or German keyboard, X11's group switch: Right Alt on a US one
    {"AltGr+Return", Qt::Key_Return, Qt::GroupSwitchModifier},
    // The run key held down over the question it opened, Ctrl let go first: plain repeats
    {"Return held down", Qt::Key_Return, Qt::NoModifier, Coming::Repeat},
    {"keypad Enter held down", Qt::Key_Enter, Qt::KeypadModifier, Coming::Repeat},
    {"Return held down, unflagged", Qt::Key_Return, Qt::NoModifier, Coming::UnflaggedRepeat},
    {"Escape", Qt::Key_Escape, Qt::NoModifier},
};

// One question or sheet, shown as the program shows it, and what answered it: the name of the
// button or action, empty while nothing did.
class Shown
{
public:
    virtual ~Shown() = default;
    virtual QWidget *window() const = 0;
    QString answer;
};

using Maker = std::function<std::unique_ptr<Shown>()>;

// A production question over a window, through the program's alert seam.
class ShownAlert final : public Shown
{
public:
    ShownAlert()
    {
        m_parent.show();
        m_answer.emplace(m_asker.ask(&m_parent, productionAlert(ProductionConfirmation::runQuestion(1))));
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                m_box = box;
        }
        if (m_box)
            QObject::connect(m_box, &QMessageBox::buttonClicked, m_box,
                             [this](QAbstractButton *button) { answer = button->text(); });
    }
    ~ShownAlert() override
    {
        if (m_box)
            m_box->reject();
        await(std::move(*m_answer));
    }
    QWidget *window() const override { return m_box; }

private:
    QWidget m_parent;
    DialogAlertAsker m_asker;
    std::optional<QCoro::Task<int>> m_answer;
    QPointer<QMessageBox> m_box;
};

// A dialog the test owns, answering through the callbacks it was made with.
template <typename Dialog>
class ShownSheet final : public Shown
{
public:
    template <typename Make>
    explicit ShownSheet(Make make) : m_dialog(make(answer))
    {
        m_dialog->show();
        QApplication::setActiveWindow(m_dialog.get());
    }
    QWidget *window() const override { return m_dialog.get(); }
    Dialog *dialog() const { return m_dialog.get(); }

private:
    std::unique_ptr<Dialog> m_dialog;
};

std::unique_ptr<Shown> typedConfirmation()
{
    auto shown = std::make_unique<ShownSheet<TypedConfirmationSheet>>([](QString &answer) {
        return std::make_unique<TypedConfirmationSheet>(
            QStringLiteral("Drop table public.orders?"), QStringLiteral("This cannot be undone."),
            QStringLiteral("orders"), QStringLiteral("Drop"), true, [&answer] { answer = QStringLiteral("Drop"); },
            [&answer] { answer = QStringLiteral("Cancel"); }, AppFonts::defaultFonts());
    });
    QTest::keyClicks(shown->dialog()->field(), QStringLiteral("orders"));
    return shown;
}

void answersByResult(QDialog *dialog, QString &answer, const QString &accepted, const QString &rejected)
{
    QObject::connect(dialog, &QDialog::finished, dialog, [&answer, accepted, rejected](int result) {
        answer = result == QDialog::Accepted ? accepted : rejected;
    });
}

std::unique_ptr<Shown> savedQueryName()
{
    return std::make_unique<ShownSheet<SavedQueryNameDialog>>([](QString &answer) {
        auto dialog = std::make_unique<SavedQueryNameDialog>(QStringLiteral("Save Query"), QString(),
                                                             QStringLiteral("orders by day"));
        answersByResult(dialog.get(), answer, QStringLiteral("Save"), QStringLiteral("Cancel"));
        return dialog;
    });
}

std::unique_ptr<Shown> reconnectPrompt()
{
    return std::make_unique<ShownSheet<ReconnectSheet>>([](QString &answer) {
        return std::make_unique<ReconnectSheet>(
            QStringLiteral("Shop"), QStringLiteral("connection refused"), false,
            [&answer] { answer = QStringLiteral("Retry"); }, [&answer] { answer = QStringLiteral("Edit…"); },
            [&answer] { answer = QStringLiteral("Close"); });
    });
}

std::unique_ptr<Shown> sqlPreview()
{
    return std::make_unique<ShownSheet<SQLPreviewSheet>>([](QString &answer) {
        static const RecordingSeams seams;
        return std::make_unique<SQLPreviewSheet>(QStringLiteral("DELETE FROM orders WHERE id = 1"), seams.seams(),
                                                 [&answer] { answer = QStringLiteral("Done"); });
    });
}

// A sheet holding a multi-line field that has the keyboard, over a default button.
std::unique_ptr<Shown> multiLineField()
{
    return std::make_unique<ShownSheet<QDialog>>([](QString &answer) {
        auto dialog = std::make_unique<QDialog>();
        auto *text = new QPlainTextEdit(dialog.get());
        auto *save = new QPushButton(QStringLiteral("Save"), dialog.get());
        save->setDefault(true);
        auto *layout = new QVBoxLayout(dialog.get());
        layout->addWidget(text);
        layout->addWidget(save);
        QObject::connect(text, &QPlainTextEdit::textChanged, dialog.get(),
                         [&answer] { answer = QStringLiteral("a line break"); });
        answersByResult(dialog.get(), answer, QStringLiteral("Save"), QStringLiteral("Cancel"));
        QObject::connect(save, &QPushButton::clicked, dialog.get(), &QDialog::accept);
        text->setFocus();
        return dialog;
    });
}

// A field of a main window: not a dialog, so the rule leaves its keys alone.
std::unique_ptr<Shown> mainWindowField()
{
    return std::make_unique<ShownSheet<QMainWindow>>([](QString &answer) {
        auto window = std::make_unique<QMainWindow>();
        auto *field = new QLineEdit;
        window->setCentralWidget(field);
        QObject::connect(field, &QLineEdit::returnPressed, window.get(),
                         [&answer] { answer = QStringLiteral("Return"); });
        field->setFocus();
        return window;
    });
}

// X11's Return key.
constexpr quint32 returnKeycode = 36;

// The X server's event of the key, as the filter reads it before Qt.
void fromX11(DialogReturnKeys &keys, uint8_t type, xcb_timestamp_t time)
{
    xcb_key_press_event_t event{};
    event.response_type = type;
    event.detail = returnKeycode;
    event.time = time;
    keys.nativeEventFilter("xcb_generic_event_t", &event, nullptr);
}

void pressAs(QWidget *widget, const Press &press, DialogReturnKeys &keys)
{
    switch (press.coming) {
    case Coming::Clicked:
        QTest::keyClick(widget, press.key, press.modifiers);
        break;
    case Coming::Repeat:
        QTest::simulateEvent(widget, true, press.key, press.modifiers, QString(), true);
        break;
    case Coming::UnflaggedRepeat: {
        fromX11(keys, XCB_KEY_RELEASE, 4242);
        fromX11(keys, XCB_KEY_PRESS, 4242);
        QKeyEvent release(QEvent::KeyRelease, press.key, press.modifiers, returnKeycode, 0, 0);
        QApplication::sendEvent(widget, &release);
        QKeyEvent again(QEvent::KeyPress, press.key, press.modifiers, returnKeycode, 0, 0);
        QApplication::sendEvent(widget, &again);
        break;
    }
    }
}

struct Row {
    const char *name;
    Maker make;
    // The answer of a key; every key not named answers nothing.
    std::map<std::string, QString> answers;
};

} // namespace

TEST(DialogReturnKeysTest, AModifiedReturnAnswersNoQuestionOrSheet)
{
    const QString alone[] = {QStringLiteral("Return"), QStringLiteral("keypad Enter")};
    const auto byReturnAlone = [&alone](const QString &answer, const std::optional<QString> &escape) {
        std::map<std::string, QString> answers;
        for (const QString &key : alone)
            answers[key.toStdString()] = answer;
        if (escape)
            answers["Escape"] = *escape;
        return answers;
    };
    std::map<std::string, QString> multiLine = byReturnAlone(QStringLiteral("a line break"), QStringLiteral("Cancel"));
    multiLine["Shift+Return"] = QStringLiteral("a line break");
    multiLine["AltGr+Return"] = QStringLiteral("a line break");
    multiLine["Return held down"] = QStringLiteral("a line break");
    multiLine["keypad Enter held down"] = QStringLiteral("a line break");
    multiLine["Return held down, unflagged"] = QStringLiteral("a line break");
    std::map<std::string, QString> everyReturn;
    for (const Press &press : presses) {
        if (press.key != Qt::Key_Escape)
            everyReturn[press.name] = QStringLiteral("Return");
    }

    // The program's filter has no X server to read here: this one is told its events.
    DialogReturnKeys keys;
    qApp->installEventFilter(&keys);

    const Row rows[] = {
        {"production question", [] { return std::make_unique<ShownAlert>(); },
         byReturnAlone(QStringLiteral("Run"), QStringLiteral("Cancel"))},
        {"typed confirmation", typedConfirmation, byReturnAlone(QStringLiteral("Drop"), QStringLiteral("Cancel"))},
        {"Save Query's name", savedQueryName, byReturnAlone(QStringLiteral("Save"), QStringLiteral("Cancel"))},
        {"reconnect prompt", reconnectPrompt, byReturnAlone(QStringLiteral("Retry"), QStringLiteral("Close"))},
        {"SQL preview", sqlPreview, byReturnAlone(QStringLiteral("Done"), std::nullopt)},
        {"multi-line field in a sheet", multiLineField, multiLine},
        {"field of a main window", mainWindowField, everyReturn},
    };
    for (const Row &row : rows) {
        for (const Press &press : presses) {
            const std::unique_ptr<Shown> shown = row.make();
            ASSERT_TRUE(shown->window()) << row.name;
            QWidget *focused = shown->window()->focusWidget();
            ASSERT_TRUE(focused) << row.name;
            pressAs(focused, press, keys);
            const auto expected = row.answers.find(press.name);
            EXPECT_EQ(shown->answer, expected == row.answers.end() ? QString() : expected->second)
                << row.name << ", " << press.name << " in " << focused->metaObject()->className();
        }
    }
}
