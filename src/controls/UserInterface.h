#pragma once
// The one way windows talk to the user outside their own controls: message boxes, file
// dialogs and the desktop's "open" operation. Tests install a scripted implementation,
// so a question is answered or a file picked without a modal loop.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

namespace yorukana {

enum class MessageKind { Warning, Error, Information, Confirmation };

enum class Answer { Ok, Yes, No, Cancel };

// YesNoDefaultNo: Yes and No with No as the default button, for a question whose Yes
// gives something up (Enter must not abandon a send).
enum class Buttons { Ok, YesNo, YesNoDefaultNo, YesNoCancel, OkCancel };

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A message box with the platform's title for its kind ("警告", "エラー", "情報", "確認").
    virtual Answer message(QWidget* parent, MessageKind kind, const QString& text, Buttons buttons) = 0;

    // A confirmation (title "確認", buttons Yes and No) with a check box per choice under
    // its text, each ticked as given; the user's ticks come back in choices. Choices with
    // an empty caption are not shown.
    struct Choice {
        QString caption;
        bool checked = false;
    };
    virtual Answer confirmWithChoices(QWidget* parent, const QString& text, QList<Choice>& choices) = 0;

    // One line of text asked for (title "確認"), the field holding initial; nullopt when
    // the user cancelled.
    virtual std::optional<QString> askText(QWidget* parent, const QString& text, const QString& initial) = 0;

    // File dialogs; an empty result means the user cancelled. filter uses Qt's form
    // ("bakファイル (*.bak)"); defaultSuffix is added when the name has none; folder is
    // where the dialog starts (the dialog's own choice when empty).
    virtual QString openFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                 const QString& folder = QString()) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                                 const QString& folder = QString()) = 0;
    // The same with the folder first, as the condition files' dialogs call them.
    QString openFileNameIn(QWidget* parent, const QString& folder, const QString& filter, const QString& defaultSuffix)
    {
        return openFileName(parent, filter, defaultSuffix, folder);
    }
    QString saveFileNameIn(QWidget* parent, const QString& folder, const QString& filter, const QString& defaultSuffix)
    {
        return saveFileName(parent, filter, defaultSuffix, folder);
    }

    // Hands a web page, a file or a folder to the desktop; false when nothing took it.
    virtual bool openUrl(const QUrl& url) = 0;
    // The same, and when nothing took it a warning says so with the path or address, so a
    // click on a desktop without a launcher does not go unanswered.
    bool open(QWidget* parent, const QUrl& url);

    // Shortcuts for the common boxes.
    void warning(QWidget* parent, const QString& text) { message(parent, MessageKind::Warning, text, Buttons::Ok); }
    void error(QWidget* parent, const QString& text) { message(parent, MessageKind::Error, text, Buttons::Ok); }
    void information(QWidget* parent, const QString& text) { message(parent, MessageKind::Information, text, Buttons::Ok); }
    Answer confirm(QWidget* parent, const QString& text, Buttons buttons = Buttons::YesNo)
    {
        return message(parent, MessageKind::Confirmation, text, buttons);
    }
};

// The implementation in use (the real dialogs unless a test installed another).
UserInterface& Ui();

// Installs another implementation; returns the previous one.
std::unique_ptr<UserInterface> SetUserInterface(std::unique_ptr<UserInterface> ui);

// The warning of a file, folder or address the desktop did not open.
QString CannotOpenMessage(const QUrl& url);

// The platform's title of a box of that kind.
QString MessageTitle(MessageKind kind);

}  // namespace yorukana
