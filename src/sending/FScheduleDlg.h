#pragma once
// The dialogs of scheduled sends: the time an issue goes ("予約送信...", and "時刻の変更..."
// of an entry in the list), by the computer's clock and never in the past; and the edit of
// a scheduled issue's subject and body before it goes ("編集...").

#include "sending/Schedule.h"

#include <QDateTime>
#include <QDialog>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace yorukana {

class TScheduleDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode {
        Schedule,  // "予約送信": a new issue
        Move,      // "時刻の変更": an entry of the list
    };
    // about: what the time is for (the subject and who it goes to), shown above it.
    TScheduleDlg(Mode mode, const QDateTime& initial, const QString& about, QWidget* parent = nullptr);

    // The next whole hour after `now`, at least ten minutes away: where the picker starts
    // for a new issue.
    static QDateTime DefaultTime(const QDateTime& now);

    QDateTimeEdit* picker() const { return DateTimePicker1; }
    // The chosen moment, to the minute, in local time.
    QDateTime dateTime() const;

    // OK: a time in the past is refused with a warning and the dialog stays open.
    void Button1Click();

private:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QDateTimeEdit* DateTimePicker1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

class TScheduleEditDlg : public QDialog {
    Q_OBJECT
public:
    // The entry's subject and body in the fields; its condition and post-send changes
    // shown as they are (the command line changes those).
    TScheduleEditDlg(const ScheduleEntry& entry, const QString& condition, QWidget* parent = nullptr);

    QString subject() const;
    QString body() const;
    QLineEdit* subjectEdit() const { return Edit1; }
    QPlainTextEdit* bodyEdit() const { return Memo1; }

    // OK: an empty subject or body is refused as the send refuses it.
    void Button1Click();

private:
    QLineEdit* Edit1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

}  // namespace yorukana
