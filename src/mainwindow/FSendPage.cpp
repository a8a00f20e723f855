// The "メール送信" page: choosing the condition and its inputs, listing the targets,
// and the send command that records the issue and starts its worker.

#include "mainwindow/FMainSend.h"

#include "controls/CancellableWork.h"
#include "controls/LongDatePicker.h"
#include "controls/NumberSpin.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "mainwindow/FMain.h"
#include "history/FHistDlg.h"
#include "history/History.h"
#include "mainwindow/Magazines.h"
#include "platform/Folders.h"
#include "sending/MailThread.h"
#include "sending/SendChannels.h"
#include "sending/SendConfirmation.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace yorukana {
namespace {

constexpr int kConditionRows = 7;  // two columns of seven

// The worker's side of the main window: progress counted on the window's thread before
// the worker goes on, everything drawn or shown there too.
class MainWindowReporter final : public SendReporter {
public:
    explicit MainWindowReporter(TMainForm* form) : form_(form) {}

    void progress(int count) override
    {
        TMainForm* form = form_;
        QMetaObject::invokeMethod(form_, [form, count] { form->addProgress(count); }, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(form_, [form] { form->refreshProgress(); }, Qt::QueuedConnection);
    }
    void connectionFailed(const QString& text) override
    {
        TMainForm* form = form_;
        QMetaObject::invokeMethod(form_, [form, text] { Ui().error(form, text); }, Qt::QueuedConnection);
    }
    void stoppedEarly(const QString& text) override
    {
        TMainForm* form = form_;
        const QString message = text + u"\n送信していないメンバーには、「履歴」の「未送信分を送信...」で送信できます。";
        QMetaObject::invokeMethod(form_, [form, message] { Ui().error(form, message); }, Qt::QueuedConnection);
    }
    void ended() override
    {
        form_->sendFinished() = true;
        TMainForm* form = form_;
        QMetaObject::invokeMethod(form_, [form] { form->refreshProgress(); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(form_, [form] { form->refreshUnfinishedNotice(); }, Qt::QueuedConnection);
        --form_->sendingCount();
    }

private:
    TMainForm* form_;  // outlives every worker: the window waits for them before it goes
};

}  // namespace

// ---- The page ----

TSendPage::TSendPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"SendPage"_qs);

    RadioGroup3 = new QGroupBox(u"送信条件"_qs, this);
    RadioGroup3->setObjectName(u"RadioGroup3"_qs);
    conditionButtons = new QButtonGroup(this);
    auto* conditionLayout = new QGridLayout(RadioGroup3);
    const QStringList entries = ConditionEntries();
    for (int i = 0; i < entries.size(); ++i) {
        auto* button = new QRadioButton(entries[i], RadioGroup3);
        button->setObjectName(u"Condition" + QString::number(i + 1));
        conditionButtons->addButton(button, i + 1);
        conditionLayout->addWidget(button, i % kConditionRows, i / kConditionRows);
    }

    Label7 = new QLabel(u"指定日"_qs, this);
    Label7->setObjectName(u"Label7"_qs);
    DateTimePicker1 = new LongDatePicker(this);
    DateTimePicker1->setObjectName(u"DateTimePicker1"_qs);
    RadioButton1 = new QRadioButton(u"年月日"_qs, this);
    RadioButton1->setObjectName(u"RadioButton1"_qs);
    RadioButton2 = new QRadioButton(u"月日"_qs, this);
    RadioButton2->setObjectName(u"RadioButton2"_qs);
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(RadioButton1);
    kinds->addButton(RadioButton2);

    Label6 = new QLabel(this);
    Label6->setObjectName(u"Label6"_qs);
    NumberSpin1 = new NumberSpin(this);
    NumberSpin1->setObjectName(u"NumberSpin1"_qs);
    NumberSpin1->setStep(1);
    NumberSpin1->setFastStep(100);
    NumberSpin1->setDisplayFormat(u"#####0"_qs);

    RadioGroup1 = new QGroupBox(this);
    RadioGroup1->setObjectName(u"RadioGroup1"_qs);
    choiceLayout_ = new QGridLayout(RadioGroup1);
    choiceButtons = new QButtonGroup(this);

    Button2 = new QPushButton(u"詳細設定..."_qs, this);
    Button2->setObjectName(u"Button2"_qs);
    Button4 = new QPushButton(u"対象者表示..."_qs, this);
    Button4->setObjectName(u"Button4"_qs);
    Button1 = new QPushButton(u"メール送信"_qs, this);
    Button1->setObjectName(u"Button1"_qs);

    updateLabel = new QLabel(u"送信後フラグを更新"_qs, this);
    updateLabel->setObjectName(u"Label8"_qs);
    QFont bold = updateLabel->font();
    bold.setBold(true);
    updateLabel->setFont(bold);
    for (size_t i = 0; i < CheckBox.size(); ++i) {
        CheckBox[i] = new QCheckBox(this);
        CheckBox[i]->setObjectName(u"CheckBox" + QString::number(i + 1));
    }
    setPostSendCaptions(SendPageCaptions(DefaultFieldNames()));

    auto* inputs = new QGridLayout;
    inputs->addWidget(Label7, 0, 0);
    inputs->addWidget(DateTimePicker1, 0, 1);
    inputs->addWidget(RadioButton1, 0, 2);
    inputs->addWidget(RadioButton2, 0, 3);
    inputs->addWidget(Label6, 1, 0);
    inputs->addWidget(NumberSpin1, 1, 1);
    inputs->addWidget(RadioGroup1, 2, 0, 1, 4);
    inputs->setColumnStretch(4, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button2);
    buttons->addWidget(Button4);
    buttons->addStretch(1);
    buttons->addWidget(Button1);

    auto* updates = new QGridLayout;
    updates->addWidget(updateLabel, 0, 0, 1, 3);
    for (int i = 0; i < 7; ++i) {
        // Flags on the first row, counters on the second, dates on the third.
        const int row = i < 3 ? 1 : i < 5 ? 2 : 3;
        const int column = i < 3 ? i : i < 5 ? i - 3 : i - 5;
        updates->addWidget(CheckBox[size_t(i)], row, column);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RadioGroup3);
    layout->addLayout(inputs);
    layout->addLayout(buttons);
    layout->addLayout(updates);
    layout->addStretch(1);
}

int TSendPage::condition() const
{
    const int id = conditionButtons->checkedId();
    return id < 1 ? 1 : id;
}

void TSendPage::setCondition(int condition)
{
    if (QAbstractButton* button = conditionButtons->button(condition))
        button->setChecked(true);
}

void TSendPage::showInputsOf(const ConditionLayout& layout, const QStringList& choiceEntries)
{
    Label7->setVisible(layout.showDate);
    DateTimePicker1->setVisible(layout.showDate);
    RadioButton1->setVisible(layout.showFullDateButton);
    RadioButton2->setVisible(layout.showMonthDayButton);
    if (layout.forcedKind)
        (*layout.forcedKind == DateKind::FullDate ? RadioButton1 : RadioButton2)->setChecked(true);
    applyDateKind();

    Label6->setVisible(layout.showNumber);
    NumberSpin1->setVisible(layout.showNumber);
    Label6->setText(layout.numberLabel);

    // New buttons every time: the previous choice must not survive a change of condition.
    for (QAbstractButton* b : choiceButtons->buttons()) {
        choiceButtons->removeButton(b);
        delete b;
    }
    RadioGroup1->setVisible(layout.choice != ChoiceKind::None);
    RadioGroup1->setTitle(layout.choiceCaption);
    for (int i = 0; i < choiceEntries.size(); ++i) {
        auto* b = new QRadioButton(choiceEntries[i], RadioGroup1);
        b->setObjectName(u"Choice" + QString::number(i + 1));
        choiceButtons->addButton(b, i);
        choiceLayout_->addWidget(b, i / 3, i % 3);
    }
    Button2->setVisible(layout.showFreeButton);
}

void TSendPage::applyDateKind()
{
    DateTimePicker1->setDisplayFormat(dateKind() == DateKind::FullDate ? LongDatePicker::longDateFormat()
                                                                        : u"M月d日"_qs);
}

DateKind TSendPage::dateKind() const
{
    return RadioButton2->isChecked() ? DateKind::MonthDay : DateKind::FullDate;
}

int TSendPage::choice() const
{
    return choiceButtons->checkedId();
}

void TSendPage::setChoice(int index)
{
    if (QAbstractButton* b = choiceButtons->button(index))
        b->setChecked(true);
}

ConditionInputs TSendPage::inputs(const QString& freeSql, const QString& freeDisplay) const
{
    ConditionInputs in;
    in.condition = condition();
    in.date = DateTimePicker1->date();
    in.dateKind = dateKind();
    in.number = NumberSpin1->value();
    in.choice = choice();
    in.freeSql = freeSql;
    in.freeDisplay = freeDisplay;
    return in;
}

PostSendChoices TSendPage::postSendChoices() const
{
    PostSendChoices choices{};
    for (size_t i = 0; i < choices.size(); ++i)
        choices[i] = CheckBox[i]->isChecked();
    return choices;
}

void TSendPage::setPostSendCaptions(const QStringList& captions)
{
    for (size_t i = 0; i < CheckBox.size(); ++i)
        CheckBox[i]->setText(captions.value(qsizetype(i)));
}

void TSendPage::reset()
{
    setCondition(1);
    DateTimePicker1->setDate(QDate::currentDate());
    RadioButton1->setChecked(true);
    showInputsOf(LayoutForCondition(1), {});
}

// ---- The main window's handlers ----

void TMainForm::prepareSendPage()
{
    if (!SendPage) {
        SendPage = new TSendPage;
        // Scrolled, so the page's many inputs never set a minimum width for the window.
        auto* scroll = new QScrollArea(TabSheet3);
        scroll->setObjectName(u"SendPageScroll"_qs);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(SendPage);
        auto* layout = new QVBoxLayout(TabSheet3);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll);
        connect(SendPage->conditionButtons, &QButtonGroup::idClicked, this, &TMainForm::RadioGroup3Click);
        connect(SendPage->RadioButton1, &QRadioButton::clicked, this, &TMainForm::RadioButton1Click);
        connect(SendPage->RadioButton2, &QRadioButton::clicked, this, &TMainForm::RadioButton1Click);
        connect(SendPage->Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
        connect(SendPage->Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
        connect(SendPage->Button4, &QPushButton::clicked, this, &TMainForm::Button4Click);
    }
    SendPage->reset();
}

void TMainForm::RadioGroup3Click()
{
    if (CurrentMagazine == -1 && SendPage->condition() != 1) {
        Ui().warning(this, u"マガジン名を選択してください。"_qs);
        SendPage->setCondition(1);
    }
    const int condition = SendPage->condition();
    SendPage->showInputsOf(LayoutForCondition(condition), ChoiceEntries(ChoiceKindOf(condition), FieldNames));
}

void TMainForm::RadioButton1Click()
{
    SendPage->applyDateKind();
}

// Runs the checks; after a failure the warning is shown and the focus goes where it says.
bool TMainForm::checkSend(bool forSending)
{
    SendCheck check;
    check.forSending = forSending;
    check.smtpServer = SendServerName();
    check.magazine = CurrentMagazine;
    check.subject = mailSubject();
    check.body = mailBody();
    check.condition = SendPage->condition();
    check.choice = SendPage->choice();
    check.freeSql = Condition.sql;
    if (forSending)
        check.passwordProblem = StoredPasswordProblem();
    const std::optional<SendProblem> problem = ValidateSend(check);
    if (!problem)
        return true;
    Ui().warning(this, problem->message);
    switch (problem->focus) {
    case SendFocus::Subject:
    case SendFocus::Body:
        PageControl1->setCurrentWidget(TabSheet2);
        if (QWidget* field = problem->focus == SendFocus::Subject ? static_cast<QWidget*>(subjectEdit()) : bodyEditor())
            field->setFocus();
        break;
    case SendFocus::Choice:
        PageControl1->setCurrentWidget(TabSheet3);
        SendPage->RadioGroup1->setFocus();
        break;
    case SendFocus::None:
        break;
    }
    return false;
}

void TMainForm::Button1Click()
{
    if (!checkSend(true))
        return;
    IssueToRecord issue;
    issue.magIdx = CurrentMagazine;
    issue.target = BuildTargetClause(SendPage->inputs(Condition.sql, Condition.display), CurrentMagazine, FieldNames);
    issue.subject = mailSubject();
    issue.body = mailBody();
    issue.choices = SendPage->postSendChoices();
    // The messages are looked at as the send will build them, so the question can say
    // which members get UTF-8 or lose characters.
    std::optional<MailForms> forms;
    runCommand([&] {
        try {
            WaitCursor wait;
            RunCancellable(this, u"送信するメールを調べています..."_qs, [&](const CancelFlag& cancel) {
                SetThreadBusyTimeout(kWindowBusyTimeoutMs);
                forms = PreviewMailForms(issue.magIdx, issue.target.clause, issue.subject, issue.body, &cancel);
            });
        } catch (const ConditionCancelled&) {
        }
    });
    if (!forms)
        return;  // stopped, or the store failed (already shown)
    const SendConfirmation confirmation = SendConfirmation::forIssue(issue, FieldNames, *forms);
    if (Ui().confirm(this, confirmation.question(), Buttons::YesNoCancel) != Answer::Yes)
        return;
    runCommand([&] {
        int magCnt = 0;
        try {
            WaitCursor wait;
            RunCancellable(this, u"送信対象者を数えています..."_qs, [&](const CancelFlag& cancel) {
                SetThreadBusyTimeout(kWindowBusyTimeoutMs);
                issue.count = CountTargets(issue.target.clause, &cancel);
                magCnt = RecordIssue(issue, QDateTime::currentDateTime(), &cancel);
            });
        } catch (const ConditionCancelled&) {
            return;  // the publisher stopped it: nothing was recorded
        }
        FillMemberList(CurrentMagazine);
        startSend(SendJob{CurrentMagazine, magCnt, std::nullopt}, issue.count);
    });
}

void TMainForm::startSend(const SendJob& job, qint64 count)
{
    ++SendingCount;
    StartSendWorker(job, SmtpChannelFactory(), std::make_unique<MainWindowReporter>(this));
    if (ProgressDone == ProgressTotal)
        ProgressTotal = ProgressDone = 0;
    ProgressTotal += int(count);
    refreshProgress();
}

void TMainForm::Button2Click()
{
    EditFreeCondition();
}

void TMainForm::Button4Click()
{
    if (CurrentMagazine == -1) {
        Ui().warning(this, u"マガジン名を選択してください。"_qs);
        return;
    }
    if (!checkSend(false))
        return;
    const TargetCondition target =
        BuildTargetClause(SendPage->inputs(Condition.sql, Condition.display), CurrentMagazine, FieldNames);
    runCommand([&] {
        const int magIdx = CurrentMagazine;
        MemberLines lines;
        try {
            WaitCursor wait;
            RunCancellable(this, u"対象者を読み込んでいます..."_qs,
                           [&](const CancelFlag& cancel) { lines = TargetList(magIdx, target.clause, &cancel); });
        } catch (const ConditionCancelled&) {
            return;
        }
        THistDlg dialog(std::move(lines), this);
        dialog.exec();
    });
}

void TMainForm::N42Click()
{
    // The send error logs are the ones a publisher looks for: their folder is opened.
    EnsureFolder(SendErrorLogFolder());
    Ui().openUrl(QUrl::fromLocalFile(SendErrorLogFolder()));
}

void TMainForm::stopSendWorkers()
{
    RequestStopSendWorkers();
    // Workers count their progress through blocking calls into this thread: waiting
    // without answering them would never end.
    WaitForSendWorkers([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20); });
}

void TMainForm::applySendCaptions(const QStringList& captions)
{
    if (SendPage)
        SendPage->setPostSendCaptions(captions);
}

QString TMainForm::SendServerName() const
{
    return Settings.smtpServer;
}

}  // namespace yorukana
