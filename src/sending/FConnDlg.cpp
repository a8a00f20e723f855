/*
 * Fills a form from the stored server settings, reads the form back into a ServerSettings value,
 * and then saves that value or sends a test message with it. FormShow loads the settings and keeps
 * the loaded rows and password problems as members for later steps. Both the OK button and the
 * test button read the form through shownSettings, so they judge the same values. OK checks the
 * fields and saves before it accepts. The test hands the unsaved form values to a job whose
 * signals fill the memo and bring up the message boxes, while testRunning_ keeps the dialog open
 * and its buttons off until endTest.
 */
#include "sending/FConnDlg.h"

#include "controls/DialogButtons.h"
#include "controls/NumberSpin.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "platform/Error.h"
#include "sending/DkimKeys.h"
#include "sending/SendTestMail.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace yorukana {

namespace {

// Shown in an empty port field before any settings were stored.
constexpr int kShownSmtpPort = kDefaultSmtpPort;
constexpr int kShownPopPort = kDefaultPopPort;

// The parent owns the edit, so callers keep a plain pointer and never delete it. The object name
// passed in equals the member name, which lets findChild reach the control.
QLineEdit* MakeEdit(QWidget* parent, const char* name, bool password = false)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Host names, user names and passwords are typed in ASCII: no input method.
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The buddy has to exist before its label, which is why the constructor creates each field first
// and its caption after it.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QWidget* buddy)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    return label;
}

NumberSpin* MakePortSpin(QWidget* parent, const char* name)
{
    auto* spin = new NumberSpin(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // Port 0 cannot be entered. FormShow matches this by showing the default port for a stored
    // value of 0 or less.
    spin->setRange(1, 65535);
    spin->setStep(1);
    spin->setFastStep(10);
    spin->setDisplayFormat(u"#####0"_qs);
    return spin;
}

// A sending cap: digits only, empty for no limit.
QLineEdit* MakeCapEdit(QWidget* parent, const char* name)
{
    QLineEdit* edit = MakeEdit(parent, name);
    // The upper bound of eight digits fits an int, so a number typed within the range cannot
    // overflow in CapValue. The validator is a child of the edit and goes with it.
    edit->setValidator(new QIntValidator(0, 99999999, edit));
    edit->setPlaceholderText(u"制限なし"_qs);
    edit->setFixedWidth(90);
    return edit;
}

// An empty field gives 0, because toInt returns 0 for text that holds no number. 0 is the value
// for "no limit".
int CapValue(const QLineEdit* edit)
{
    return edit->text().trimmed().toInt();
}

// The inverse of CapValue: 0 and negative caps become an empty field, so the placeholder shows
// instead of a 0. A cap of 300 shows as "300".
QString CapText(int cap)
{
    return cap > 0 ? QString::number(cap) : QString();
}

}  // namespace

// Only builds, connects and lays out the controls. Their values come from FormShow when the dialog
// is shown, so a dialog that was never shown holds no stored settings.
TConnDlg::TConnDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(u"接続情報"_qs);
    setModal(true);

    Edit4 = MakeEdit(this, "Edit4");
    Label4 = MakeLabel(this, "Label4", u"SMTPサーバ"_qs, Edit4);
    NumberSpin2 = MakePortSpin(this, "NumberSpin2");
    Label7 = MakeLabel(this, "Label7", u"ポート"_qs, NumberSpin2);
    CheckBox2 = new QCheckBox(u"SMTPサーバは認証が必要"_qs, this);
    CheckBox2->setObjectName(u"CheckBox2"_qs);
    CheckBox3 = new QCheckBox(u"SSLを使用"_qs, this);
    CheckBox3->setObjectName(u"CheckBox3"_qs);
    Edit5 = MakeEdit(this, "Edit5");
    Label8 = MakeLabel(this, "Label8", u"ユーザ名"_qs, Edit5);
    Edit6 = MakeEdit(this, "Edit6", true);
    Label9 = MakeLabel(this, "Label9", u"パスワード"_qs, Edit6);

    CheckBox1 = new QCheckBox(u"POP before SMTP"_qs, this);
    CheckBox1->setObjectName(u"CheckBox1"_qs);
    Edit1 = MakeEdit(this, "Edit1");
    Label1 = MakeLabel(this, "Label1", u"POPサーバ"_qs, Edit1);
    NumberSpin1 = MakePortSpin(this, "NumberSpin1");
    Label6 = MakeLabel(this, "Label6", u"ポート"_qs, NumberSpin1);
    Edit2 = MakeEdit(this, "Edit2");
    Label2 = MakeLabel(this, "Label2", u"ユーザ名"_qs, Edit2);
    Edit3 = MakeEdit(this, "Edit3", true);
    Label3 = MakeLabel(this, "Label3", u"パスワード"_qs, Edit3);

    Edit8 = MakeCapEdit(this, "Edit8");
    Label11 = MakeLabel(this, "Label11", u"1 分あたりの最大送信数"_qs, Edit8);
    Edit9 = MakeCapEdit(this, "Edit9");
    Label12 = MakeLabel(this, "Label12", u"1 時間あたりの最大送信数"_qs, Edit9);
    Edit10 = MakeCapEdit(this, "Edit10");
    Label13 = MakeLabel(this, "Label13", u"1 日あたりの最大送信数"_qs, Edit10);
    for (QLineEdit* edit : {Edit8, Edit9, Edit10})
        edit->setToolTip(u"プロバイダの送信上限 (宛先の数)。空欄は制限なし。1 分と 1 時間の上限では送信を待ち、\n"
                         u"1 日の上限に達すると送信を止めて、残りを翌日に送れるようにします。"_qs);
    NumberSpin3 = new NumberSpin(this);
    NumberSpin3->setObjectName(u"NumberSpin3"_qs);
    NumberSpin3->setRange(1, kMaxConnections);
    NumberSpin3->setStep(1);
    NumberSpin3->setFastStep(1);
    NumberSpin3->setDisplayFormat(u"0"_qs);
    NumberSpin3->setToolTip(u"1 人に 1 通ずつ送るとき、同時に開く SMTP 接続の数 (1 から "_qs
                            + QString::number(kMaxConnections)
                            + u")。それぞれがログインします。\n"
                              u"サーバが開かせない接続は使いません。一括送信は 1 本で送ります。");
    Label14 = MakeLabel(this, "Label14", u"同時接続数"_qs, NumberSpin3);

    CheckBox6 = new QCheckBox(u"送信する時間帯"_qs, this);
    CheckBox6->setObjectName(u"CheckBox6"_qs);
    CheckBox6->setToolTip(u"この時間のあいだだけ新しいメールを送ります (終了が開始より前なら日をまたぎます)。\n"
                          u"時間帯の終わりに達した送信は止まり、次の開始時刻に予約の一覧から続けます。"_qs);
    // Both times show hours and minutes only, which matches the settings: they keep each time as a
    // minute of the day.
    const auto timeEdit = [this](const char* name) {
        auto* edit = new QTimeEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(u"H:mm"_qs);
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);
        return edit;
    };
    TimeEdit1 = timeEdit("TimeEdit1");
    TimeEdit2 = timeEdit("TimeEdit2");
    CheckBox7 = new QCheckBox(u"毎時 0 分前後を避ける"_qs, this);
    CheckBox7->setObjectName(u"CheckBox7"_qs);
    CheckBox7->setToolTip(u"毎時 58 分から 03 分までは新しいメールを送りません (携帯電話会社の求めに合わせて)。"_qs);
    NumberSpin4 = new NumberSpin(this);
    NumberSpin4->setObjectName(u"NumberSpin4"_qs);
    // The largest grace is 7 * 24 * 60 = 10080 minutes, one week. The normal step is ten minutes,
    // the fast one an hour.
    NumberSpin4->setRange(1, 7 * 24 * 60);
    NumberSpin4->setStep(10);
    NumberSpin4->setFastStep(60);
    NumberSpin4->setDisplayFormat(u"0"_qs);
    NumberSpin4->setToolTip(u"予定時刻をこの分数より過ぎて見つかった予約は、送らずに「予定時刻を過ぎています」として待ちます。"_qs);
    Label15 = MakeLabel(this, "Label15", u"予約の猶予 (分)"_qs, NumberSpin4);

    Edit7 = MakeEdit(this, "Edit7");
    Label10 = MakeLabel(this, "Label10", u"テスト用アドレス"_qs, Edit7);
    Button3 = new QPushButton(u"テスト"_qs, this);
    Button3->setObjectName(u"Button3"_qs);
    // Push buttons in a QDialog are auto-default. Without this line, Enter in a field could start
    // a test send.
    Button3->setAutoDefault(false);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_qs);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    const OkCancelRow buttons = MakeOkCancelRow(this);
    Button1 = buttons.ok;
    Button2 = buttons.cancel;

    connect(CheckBox1, &QCheckBox::clicked, this, &TConnDlg::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::clicked, this, &TConnDlg::CheckBox2Click);
    connect(CheckBox6, &QCheckBox::clicked, this, &TConnDlg::CheckBox6Click);
    connect(Button1, &QPushButton::clicked, this, &TConnDlg::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TConnDlg::Button3Click);

    auto* smtp = new QGridLayout;
    smtp->addWidget(Label4, 0, 0);
    smtp->addWidget(Edit4, 0, 1);
    smtp->addWidget(Label7, 0, 2);
    smtp->addWidget(NumberSpin2, 0, 3);
    smtp->addWidget(CheckBox2, 1, 0, 1, 2);
    smtp->addWidget(CheckBox3, 1, 2, 1, 2);
    smtp->addWidget(Label8, 2, 0);
    smtp->addWidget(Edit5, 2, 1);
    smtp->addWidget(Label9, 2, 2);
    smtp->addWidget(Edit6, 2, 3);
    auto* pop = new QGridLayout;
    pop->addWidget(CheckBox1, 0, 0, 1, 4);
    pop->addWidget(Label1, 1, 0);
    pop->addWidget(Edit1, 1, 1);
    pop->addWidget(Label6, 1, 2);
    pop->addWidget(NumberSpin1, 1, 3);
    pop->addWidget(Label2, 2, 0);
    pop->addWidget(Edit2, 2, 1);
    pop->addWidget(Label3, 2, 2);
    pop->addWidget(Edit3, 2, 3);
    auto* caps = new QGridLayout;
    caps->addWidget(Label11, 0, 0);
    caps->addWidget(Edit8, 0, 1);
    caps->addWidget(Label12, 0, 2);
    caps->addWidget(Edit9, 0, 3);
    caps->addWidget(Label13, 1, 0);
    caps->addWidget(Edit10, 1, 1);
    caps->addWidget(Label14, 1, 2);
    caps->addWidget(NumberSpin3, 1, 3);
    auto* hours = new QHBoxLayout;
    hours->addWidget(CheckBox6);
    hours->addWidget(TimeEdit1);
    hours->addWidget(new QLabel(u"〜"_qs, this));
    hours->addWidget(TimeEdit2);
    hours->addStretch(1);
    // The row with the two times spans all four columns, so its widths do not push the cap fields
    // above it apart.
    caps->addLayout(hours, 2, 0, 1, 4);
    caps->addWidget(CheckBox7, 3, 0, 1, 2);
    caps->addWidget(Label15, 3, 2);
    caps->addWidget(NumberSpin4, 3, 3);
    auto* test = new QHBoxLayout;
    test->addWidget(Label10);
    test->addWidget(Edit7, 1);
    test->addWidget(Button3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(smtp);
    layout->addLayout(pop);
    layout->addLayout(caps);
    layout->addLayout(test);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons.layout);
    // The size is fixed, and the memo is the only item with a stretch factor: it takes the height
    // that the rows above and below leave over.
    setFixedSize(520, 610);
}

// Defaulted here rather than in the header, because the unique_ptr members need the complete
// WaitCursor and TestSendJob types to delete them, and the header only declares these.
TConnDlg::~TConnDlg() = default;

void TConnDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Loading again then would overwrite what the user has typed.
    if (!event->spontaneous())
        FormShow();
}

// Puts every control into the stored state, so text left from an earlier, cancelled showing of the
// same dialog object is gone.
void TConnDlg::FormShow()
{
    ServerSettings s;
    // The ports are set before the load, so that the defaults still show if the load throws or
    // leaves them alone.
    s.smtpPort = kShownSmtpPort;
    s.popPort = kShownPopPort;
    try {
        rows_ = LoadServerSettings(s);
    } catch (const Error&) {
        // Rows kept from an earlier showing must not reach SaveServerSettings after a load that
        // failed.
        rows_ = {};
    }
    Edit4->setText(s.smtpServer);
    NumberSpin2->setValue(s.smtpPort > 0 ? s.smtpPort : kShownSmtpPort);
    CheckBox2->setChecked(s.smtpAuth);
    CheckBox3->setChecked(s.useSsl);
    Edit5->setText(s.smtpUser);
    Edit6->setText(s.smtpPassword);
    CheckBox1->setChecked(s.popBeforeSmtp);
    Edit1->setText(s.popServer);
    NumberSpin1->setValue(s.popPort > 0 ? s.popPort : kShownPopPort);
    Edit2->setText(s.popUser);
    Edit3->setText(s.popPassword);
    Edit8->setText(CapText(s.caps.perMinute));
    Edit9->setText(CapText(s.caps.perHour));
    Edit10->setText(CapText(s.caps.perDay));
    NumberSpin3->setValue(s.connections);
    CheckBox6->setChecked(s.hours.limited);
    // Splits a minute of the day into hour and minute: 1350 gives 22:30. The % 24 turns 1440 into
    // 0:00, since QTime has no hour 24 and would be invalid.
    TimeEdit1->setTime(QTime(s.hours.startMinute / 60 % 24, s.hours.startMinute % 60));
    TimeEdit2->setTime(QTime(s.hours.endMinute / 60 % 24, s.hours.endMinute % 60));
    CheckBox7->setChecked(s.hours.avoidTopOfHour);
    NumberSpin4->setValue(s.lateGraceMinutes);
    // The three click handlers are called by hand, because setChecked does not emit clicked.
    // Without these calls the dependent fields would keep the enabled state of the previous
    // showing.
    CheckBox6Click();
    smtpPasswordProblem_ = s.smtpPasswordProblem;
    popPasswordProblem_ = s.popPasswordProblem;
    CheckBox1Click();
    CheckBox2Click();
    // The test address and the log are not part of the stored settings, so each showing starts
    // with both empty.
    Edit7->clear();
    Memo1->clear();
}

// Enables the POP fields as a group. Disabled fields keep their text and shownSettings still reads
// them, so switching the option off and saving does not blank the POP account.
void TConnDlg::CheckBox1Click()
{
    const bool on = CheckBox1->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Label6),
                       static_cast<QWidget*>(NumberSpin1), static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit2),
                       static_cast<QWidget*>(Label3), static_cast<QWidget*>(Edit3)})
        w->setEnabled(on);
}

void TConnDlg::CheckBox6Click()
{
    TimeEdit1->setEnabled(CheckBox6->isChecked());
    TimeEdit2->setEnabled(CheckBox6->isChecked());
}

// The SSL box follows the authentication box together with user name and password, while server
// and port stay editable. As with the POP group, the disabled controls keep their values and
// shownSettings reads them.
void TConnDlg::CheckBox2Click()
{
    const bool on = CheckBox2->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(CheckBox3), static_cast<QWidget*>(Label8), static_cast<QWidget*>(Edit5),
                       static_cast<QWidget*>(Label9), static_cast<QWidget*>(Edit6)})
        w->setEnabled(on);
}

// Reads the controls as they stand, without checking them: the callers do that. Disabled controls
// are read as well.
ServerSettings TConnDlg::shownSettings() const
{
    ServerSettings s;
    s.smtpServer = Edit4->text();
    s.smtpPort = int(NumberSpin2->value());
    s.smtpAuth = CheckBox2->isChecked();
    s.useSsl = CheckBox3->isChecked();
    s.smtpUser = Edit5->text();
    s.smtpPassword = Edit6->text();
    s.popBeforeSmtp = CheckBox1->isChecked();
    s.popServer = Edit1->text();
    s.popPort = int(NumberSpin1->value());
    s.popUser = Edit2->text();
    s.popPassword = Edit3->text();
    s.caps = {CapValue(Edit8), CapValue(Edit9), CapValue(Edit10)};
    s.connections = int(NumberSpin3->value());
    // The inverse of the split in FormShow: 22:30 becomes 22 * 60 + 30 = 1350.
    const auto minute = [](const QTimeEdit* edit) { return edit->time().hour() * 60 + edit->time().minute(); };
    s.hours.limited = CheckBox6->isChecked();
    s.hours.startMinute = minute(TimeEdit1);
    s.hours.endMinute = minute(TimeEdit2);
    s.hours.avoidTopOfHour = CheckBox7->isChecked();
    s.lateGraceMinutes = int(NumberSpin4->value());
    // A typed password settles the problem of the stored one, so the problem travels along only
    // while the field is empty. The same holds for POP below.
    if (s.smtpPassword.isEmpty())
        s.smtpPasswordProblem = smtpPasswordProblem_;
    if (s.popPassword.isEmpty())
        s.popPasswordProblem = popPasswordProblem_;
    return s;
}

// Returns void so that a handler can report a problem and leave in one statement. The focus is set
// after the warning, which puts the user in the field to correct.
void TConnDlg::warnAt(QWidget* field, const QString& text)
{
    Ui().warning(this, text);
    field->setFocus();
}

// Stops at the first problem, so the user sees one message at a time. The POP and SMTP account
// fields are required only while their check box is on; what a switched-off group holds does not
// block saving here.
void TConnDlg::Button1Click()
{
    const ServerSettings s = shownSettings();
    if (s.popBeforeSmtp && s.popUser.isEmpty())
        return warnAt(Edit2, u"ユーザ名を入力してください"_qs);
    if (s.popBeforeSmtp && s.popPassword.isEmpty())
        return warnAt(Edit3, u"パスワードを入力してください"_qs);
    if (s.popBeforeSmtp && s.popServer.isEmpty())
        return warnAt(Edit1, u"POPサーバを入力してください"_qs);
    if (s.smtpAuth && s.smtpUser.isEmpty())
        return warnAt(Edit5, u"ユーザ名を入力してください"_qs);
    if (s.smtpAuth && s.smtpPassword.isEmpty())
        return warnAt(Edit6, u"パスワードを入力してください"_qs);
    // problem->field is used as an index, so the array must list the widgets in the order of that
    // enum: 0 focuses NumberSpin2, 6 focuses Edit8. A new enum value needs its widget at the same
    // position. The three caps share the entry Edit8, and both times share TimeEdit1.
    if (const std::optional<ServerSettingsProblem> problem = CheckServerSettings(s)) {
        QWidget* const fields[] = {NumberSpin2, Edit5, Edit6, NumberSpin1, Edit2, Edit3, Edit8, NumberSpin3, TimeEdit1,
                                   NumberSpin4};
        return warnAt(fields[int(problem->field)], problem->message);
    }
    // The error text is carried out of the block so that the wait cursor is already gone when the
    // message box opens.
    QString failure;
    {
        const WaitCursor wait;
        try {
            // rows_ comes from the load in FormShow, so the save has to follow a FormShow of the
            // same dialog.
            SaveServerSettings(s, rows_);
        } catch (const Error& e) {
            failure = e.text();
        }
    }
    if (!failure.isEmpty()) {
        // The stored rows are as they were; the dialog stays open with what was typed.
        Ui().error(this, u"接続情報を保存できませんでした。\n"_qs + failure);
        return;
    }
    accept();
}

// Tests what is typed, saved or not. All checks come before the dialog's state changes, so each
// early return leaves the buttons working and the previous log in the memo.
void TConnDlg::Button3Click()
{
    // A second start would replace testJob_ and so destroy a job that is still running.
    if (testRunning_)
        return;
    const ServerSettings s = shownSettings();
    if (s.smtpServer.isEmpty())
        return warnAt(Edit4, u"SMTPサーバをセットしてください"_qs);
    const QString address = Edit7->text();
    if (address.isEmpty())
        return warnAt(Edit7, u"メールアドレスをセットしてください"_qs);
    // The focus goes to the SMTP password if authentication is on and that password has a problem,
    // otherwise to the POP password.
    if (const QString problem = PasswordProblem(s); !problem.isEmpty())
        return warnAt(s.smtpAuth && !s.smtpPasswordProblem.isEmpty() ? Edit6 : Edit3, problem);
    // The test message goes signed as the address's domain signs its mail.
    std::shared_ptr<const DkimSigner> signer;
    QList<DkimPublication> dkimRecords;
    // The keys are fetched before the buttons go off, so an Error here needs only a message and no
    // endTest.
    try {
        signer = DkimSignerFor(address);
        dkimRecords = DkimPublicationsFor(address);
    } catch (const Error& e) {
        return warnAt(Edit7, e.text());
    }

    // From here on only endTest makes the dialog usable again. It is called from popFailed and
    // from finished, the two signals that close a test.
    testRunning_ = true;
    for (QPushButton* b : {Button1, Button2, Button3})
        b->setEnabled(false);
    waitCursor_ = std::make_unique<WaitCursor>();
    Memo1->clear();
    // Warnings from an earlier test would otherwise appear after this one's result if no new
    // report arrives.
    senderWarnings_.clear();
    testJob_ = std::make_unique<TestSendJob>(s, address);
    TestSendJob* job = testJob_.get();
    job->signWith(std::move(signer), std::move(dkimRecords));
    // The connections are made before start() so that no signal is missed. Memo1 or the dialog is
    // the receiver of each, so Qt runs the slots in the window's thread, where touching widgets is
    // allowed.
    connect(job, &TestSendJob::logLine, Memo1, &QPlainTextEdit::appendPlainText);
    connect(job, &TestSendJob::popFailed, this, [this](const QString& error) {
        // endTest comes before the message box, so the box opens without the wait cursor.
        // testFinished follows once the box has returned. The finished handler keeps the same
        // order.
        endTest();
        Ui().warning(this, u"POPサーバの接続に失敗しました "_qs + error);
        Q_EMIT testFinished();
    });
    // The report's lines go into the memo at once, but its warnings wait in senderWarnings_ until
    // finished arrives, so no box opens in the middle of the test.
    connect(job, &TestSendJob::senderChecked, this, [this](const SenderDomainReport& report) {
        for (const QString& line : report.lines())
            Memo1->appendPlainText(line);
        senderWarnings_ = report.warnings;
    });
    connect(job, &TestSendJob::finished, this, [this](bool ok, const QString& error) {
        endTest();
        if (ok)
            Ui().information(this, u"メールを送信しました。確認してください"_qs);
        else
            Ui().warning(this, u"送信テストに失敗しました "_qs + error);
        // The test's own result first; what the From domain means for delivery after it.
        if (!senderWarnings_.isEmpty())
            Ui().warning(this, senderWarnings_.join(u"\n\n"_qs));
        Q_EMIT testFinished();
    });
    job->start();
}

// Undoes what Button3Click set up: cursor, flag and buttons. testJob_ is left alone, because this
// runs while one of the job's own signals is being handled; deleting the sender there would pull
// it away under its own call.
void TConnDlg::endTest()
{
    waitCursor_.reset();
    testRunning_ = false;
    for (QPushButton* b : {Button1, Button2, Button3})
        b->setEnabled(true);
}

// QDialog sends both Esc and the window's close button through reject, so this one override blocks
// every way of cancelling during a test.
void TConnDlg::reject()
{
    // The test's answer still has to arrive in this dialog.
    if (!testRunning_)
        QDialog::reject();
}

}  // namespace yorukana
