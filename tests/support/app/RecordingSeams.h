#pragma once

#include "app/base/AppSeams.h"
#include "app/shell/StandardViews.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace pelidor::test {

// Seams for widget tests: alerts and panels answer from queues the test fills (an empty queue
// answers "cancelled"), and everything asked, copied, beeped and revealed is recorded.
class RecordingAlertAsker final : public AlertAsker
{
public:
    std::deque<int> answers;
    QList<AlertQuestion> questions;
    // What each question was asked over.
    QList<QPointer<QWidget>> parents;
    // Runs while each question is up, before it is answered.
    std::function<void(const AlertQuestion &)> whileAsked;

    QCoro::Task<int> ask(QWidget *parent, AlertQuestion question) override
    {
        questions.append(question);
        parents.append(parent);
        if (whileAsked)
            whileAsked(question);
        int answer = -1;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }
};

class RecordingFileChooser final : public FileChooser
{
public:
    std::deque<std::optional<QString>> answers;
    QList<FileChooserRequest> requests;

    QCoro::Task<std::optional<QString>> choose(QWidget *, FileChooserRequest request) override
    {
        requests.append(request);
        std::optional<QString> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }
};

class RecordingClipboard final : public Clipboard
{
public:
    QString contents;
    int writes = 0;

    QString text() const override { return contents; }
    void setText(const QString &text) override
    {
        contents = text;
        ++writes;
    }
};

class CountingBeeper final : public Beeper
{
public:
    int beeps = 0;

    void beep() override { ++beeps; }
};

class RecordingFolderRevealer final : public FolderRevealer
{
public:
    QStringList revealed;

    void reveal(const QString &path) override { revealed.append(path); }
};

// One of each, kept typed so that a test reads what its view did; the sheets of other areas are
// the program's.
struct RecordingSeams {
    std::shared_ptr<RecordingFileChooser> fileChooser = std::make_shared<RecordingFileChooser>();
    std::shared_ptr<RecordingAlertAsker> alertAsker = std::make_shared<RecordingAlertAsker>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<CountingBeeper> beeper = std::make_shared<CountingBeeper>();
    std::shared_ptr<RecordingFolderRevealer> folderRevealer = std::make_shared<RecordingFolderRevealer>();

    AppSeams seams() const
    {
        return AppSeams{fileChooser, alertAsker, clipboard, beeper, folderRevealer, StandardViews::sheets()};
    }
};

} // namespace pelidor::test
