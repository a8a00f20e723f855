/*
 * Shows two modal dialogs for scheduled sends: one picks the moment of a send, the other edits an
 * entry's subject and body. Neither stores anything: the caller reads the values back from the
 * dialog once it is accepted. In both, OK checks the input first, and on a refusal it warns, puts
 * the focus on the field concerned and stays open.
 */
#include "sending/FScheduleDlg.h"

#include "controls/DialogButtons.h"
#include "controls/JapaneseFont.h"
#include "controls/UserInterface.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace yorukana {

TScheduleDlg::TScheduleDlg(Mode mode, const QDateTime& initial, const QString& about, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(mode == Mode::Schedule ? u"予約送信"_qs : u"時刻の変更"_qs);
    setModal(true);

    Label1 = new QLabel(about, this);
    Label1->setObjectName(u"Label1"_qs);
    Label1->setWordWrap(true);
    Label1->setMinimumWidth(340);
    Label2 = new QLabel(u"送信する日時"_qs, this);
    Label2->setObjectName(u"Label2"_qs);
    DateTimePicker1 = new QDateTimeEdit(this);
    DateTimePicker1->setObjectName(u"DateTimePicker1"_qs);
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDisplayFormat(u"yyyy年M月d日 HH:mm"_qs);
    // The picker shows wall-clock time, so a moment given in UTC or another zone is converted
    // first; dateTime() reads the fields back as local time.
    DateTimePicker1->setDateTime(initial.toLocalTime());
    // Typed in half-width digits, as every date of the program.
    DateTimePicker1->setAttribute(Qt::WA_InputMethodEnabled, false);
    Label2->setBuddy(DateTimePicker1);

    const OkCancelRow buttons = MakeOkCancelRow(this);
    Button1 = buttons.ok;
    Button2 = buttons.cancel;
    connect(Button1, &QPushButton::clicked, this, &TScheduleDlg::Button1Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    auto* form = new QFormLayout;
    form->addRow(Label2, DateTimePicker1);
    layout->addLayout(form);
    auto* note = new QLabel(u"日時はこのパソコンの時刻です。条件は送信するときに評価します。"_qs, this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addLayout(buttons.layout);
    // The window takes its size from its contents and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Cuts the time down to its hour and adds whole hours until at least ten minutes remain. At
// 14:50:00 exactly 600 seconds are left to 15:00, so that stands; at 14:51:00 only 540 are left
// and the result is 16:00. Late in the evening it runs over into the next day.
QDateTime TScheduleDlg::DefaultTime(const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    QDateTime hour(local.date(), QTime(local.time().hour(), 0), Qt::LocalTime);
    do
        hour = hour.addSecs(3600);
    while (local.secsTo(hour) < 10 * 60);
    return hour;
}

// The display format hides the seconds, but the picker may still carry those of the initial time.
// They are dropped: 10:30:45 comes back as 10:30:00, the time the user sees.
QDateTime TScheduleDlg::dateTime() const
{
    const QDateTime shown = DateTimePicker1->dateTime();
    return QDateTime(shown.date(), QTime(shown.time().hour(), shown.time().minute()), Qt::LocalTime);
}

void TScheduleDlg::Button1Click()
{
    // Compared with the clock at the moment of OK, not of opening: a time that was still ahead
    // when the dialog appeared may have passed while it stood open.
    try {
        CheckScheduleTime(dateTime(), QDateTime::currentDateTime());
    } catch (const Error& e) {
        Ui().warning(this, e.text());
        DateTimePicker1->setFocus();
        return;
    }
    accept();
}

TScheduleEditDlg::TScheduleEditDlg(const ScheduleEntry& entry, const QString& condition, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(u"予約の編集"_qs);
    setModal(true);

    Edit1 = new QLineEdit(entry.issue.subject, this);
    Edit1->setObjectName(u"Edit1"_qs);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_qs);
    Memo1->setPlainText(entry.issue.body);
    Memo1->setFont(JapaneseFixedFont(14));
    Memo1->setMinimumSize(560, 320);
    // A label, not a field: the condition can be read here but not changed.
    Label3 = new QLabel(condition, this);
    Label3->setObjectName(u"Label3"_qs);
    Label3->setWordWrap(true);

    const OkCancelRow buttons = MakeOkCancelRow(this);
    Button1 = buttons.ok;
    Button2 = buttons.cancel;
    // A body holds line breaks: Enter there is a new line, never OK.
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TScheduleEditDlg::Button1Click);

    auto* form = new QFormLayout;
    form->addRow(u"件名"_qs, Edit1);
    form->addRow(u"本文"_qs, Memo1);
    form->addRow(u"条件"_qs, Label3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons.layout);
}

QString TScheduleEditDlg::subject() const
{
    return Edit1->text();
}

QString TScheduleEditDlg::body() const
{
    return Memo1->toPlainText();
}

// The subject is checked first, so when both fields are empty the warning is about the subject.
// Only truly empty text is refused; a single space passes.
void TScheduleEditDlg::Button1Click()
{
    if (Edit1->text().isEmpty()) {
        Ui().warning(this, u"件名が未入力です。"_qs);
        Edit1->setFocus();
        return;
    }
    if (Memo1->toPlainText().isEmpty()) {
        Ui().warning(this, u"本文が未入力です。"_qs);
        Memo1->setFocus();
        return;
    }
    accept();
}

}  // namespace yorukana
