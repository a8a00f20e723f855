#pragma once
// A UserInterface for window tests: records every message and answers from a queue.

#include "controls/UserInterface.h"

#include <QList>
#include <QUrl>

#include <deque>
#include <functional>

namespace yorukana::test {

struct ShownMessage {
    MessageKind kind;
    QString text;
    Buttons buttons;
};

class ScriptedUi final : public UserInterface {
public:
    // Installs itself for the object's lifetime and restores the previous one after.
    static ScriptedUi& install()
    {
        auto ui = std::make_unique<ScriptedUi>();
        ScriptedUi& ref = *ui;
        ref.previous_ = SetUserInterface(std::move(ui));
        return ref;
    }
    static void uninstall()
    {
        auto* self = dynamic_cast<ScriptedUi*>(&Ui());
        if (self && self->previous_)
            SetUserInterface(std::move(self->previous_));
    }

    // Answers given in order; when none is queued, a box answers Ok/Yes is NOT assumed:
    // Ok for Buttons::Ok, Cancel otherwise, unless `agree` says Yes (or Ok) to everything.
    std::deque<Answer> answers;
    bool agree = false;
    std::deque<QString> files;     // for open and save dialogs; empty string = cancelled
    // Picked when no file is queued (empty: the dialog is cancelled).
    QString openOtherwise;
    QString saveOtherwise;
    QList<ShownMessage> messages;
    QList<QUrl> opened;
    QStringList dialogFolders;     // where each file dialog was asked to start
    bool openSucceeds = true;

    // Called with each message as it is shown, before it is answered: a test acts there as
    // a publisher would while the box is up (takes time over it, for one).
    std::function<void(const ShownMessage&)> whileShown;

    Answer message(QWidget*, MessageKind kind, const QString& text, Buttons buttons) override
    {
        messages.append({kind, text, buttons});
        if (whileShown)
            whileShown(messages.last());
        if (!answers.empty()) {
            Answer a = answers.front();
            answers.pop_front();
            return a;
        }
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        if (!agree)
            return Answer::Cancel;
        return buttons == Buttons::OkCancel ? Answer::Ok : Answer::Yes;
    }
    // Each confirmation with choices is recorded with them; tickChoices, when set, ticks
    // every shown choice before the answer.
    QList<QList<Choice>> choicesShown;
    bool tickChoices = false;
    Answer confirmWithChoices(QWidget* parent, const QString& text, QList<Choice>& choices) override
    {
        choicesShown.append(choices);
        if (tickChoices)
            for (Choice& c : choices)
                c.checked = c.checked || !c.caption.isEmpty();
        const Answer a = message(parent, MessageKind::Confirmation, text, Buttons::YesNo);
        return a == Answer::Yes ? Answer::Yes : Answer::No;
    }
    // Each text question as asked, and the answers in order (nullopt: cancelled). With none
    // queued the question is cancelled, unless `agree` takes the offered text.
    struct TextQuestion {
        QString text;
        QString initial;
    };
    QList<TextQuestion> textQuestions;
    std::deque<std::optional<QString>> texts;
    std::optional<QString> askText(QWidget*, const QString& text, const QString& initial) override
    {
        textQuestions.append({text, initial});
        bool given = agree;
        QString answer = initial;
        if (!texts.empty()) {
            given = texts.front().has_value();
            answer = texts.front().value_or(QString());
            texts.pop_front();
        }
        if (!given)
            return std::nullopt;
        return answer;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString& folder) override
    {
        dialogFolders.append(folder);
        return files.empty() ? openOtherwise : nextFile();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString& folder) override
    {
        dialogFolders.append(folder);
        return files.empty() ? saveOtherwise : nextFile();
    }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return openSucceeds;
    }

    QString lastText() const { return messages.isEmpty() ? QString() : messages.last().text; }

private:
    QString nextFile()
    {
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
    std::unique_ptr<UserInterface> previous_;
};

}  // namespace yorukana::test
