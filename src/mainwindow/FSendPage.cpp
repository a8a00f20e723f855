/*
 * Builds the form that decides who gets an issue and which member fields change after it, and
 * starts immediate, scheduled and proof sends. A click on a condition shows the inputs it needs;
 * inputs() gathers their values with the free condition held in MainState, and BuildTargetClause
 * turns them into the clause that selects the members. Subject, body and HTML come from the mail
 * page. Each kind of send passes checkSend first; sendOrSchedule then examines the messages, asks,
 * and either stores a schedule entry or records the issue. The signals issueScheduled and
 * issueRecorded hand the result on, while a proof runs as a job owned by this page.
 */
#include "mainwindow/FSendPage.h"

#include "controls/Application.h"
#include "controls/CancellableWork.h"
#include "controls/LongDatePicker.h"
#include "controls/NumberSpin.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "history/FHistDlg.h"
#include "history/History.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/MainState.h"
#include "mainwindow/Magazines.h"
#include "sending/DkimKeys.h"
#include "sending/FSQLEditDlg.h"
#include "sending/MailThread.h"
#include "sending/FScheduleDlg.h"
#include "sending/ProofCopy.h"
#include "sending/Schedule.h"
#include "sending/SendChannels.h"
#include "sending/SendConfirmation.h"
#include "sending/SendPacing.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "store/StoreLock.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace yorukana {
namespace {

constexpr int kConditionRows = 7;  // two columns of seven

}  // namespace

// ---- The page ----

TSendPage::TSendPage(MainState& state, TMailPage& mail, QWidget* parent)
    : QWidget(parent), state_(state), mail_(mail)
{
    setObjectName(u"TabSheet3"_qs);
    // Made without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto* controls = new QWidget;
    controls->setObjectName(u"SendPage"_qs);

    RadioGroup3 = new QGroupBox(u"送信条件"_qs, controls);
    RadioGroup3->setObjectName(u"RadioGroup3"_qs);
    conditionButtons = new QButtonGroup(controls);
    auto* conditionLayout = new QGridLayout(RadioGroup3);
    const QStringList entries = ConditionEntries();
    for (int i = 0; i < entries.size(); ++i) {
        auto* button = new QRadioButton(entries[i], RadioGroup3);
        button->setObjectName(u"Condition" + QString::number(i + 1));
        // Ids start at 1 and are the condition numbers used by condition() and LayoutForCondition.
        // The grid fills downwards: the eighth entry, i = 7, goes to row 0 of column 1.
        conditionButtons->addButton(button, i + 1);
        conditionLayout->addWidget(button, i % kConditionRows, i / kConditionRows);
    }

    Label7 = new QLabel(u"指定日"_qs, controls);
    Label7->setObjectName(u"Label7"_qs);
    DateTimePicker1 = new LongDatePicker(controls);
    DateTimePicker1->setObjectName(u"DateTimePicker1"_qs);
    RadioButton1 = new QRadioButton(u"年月日"_qs, controls);
    RadioButton1->setObjectName(u"RadioButton1"_qs);
    RadioButton2 = new QRadioButton(u"月日"_qs, controls);
    RadioButton2->setObjectName(u"RadioButton2"_qs);
    auto* kinds = new QButtonGroup(controls);
    kinds->addButton(RadioButton1);
    kinds->addButton(RadioButton2);

    Label6 = new QLabel(controls);
    Label6->setObjectName(u"Label6"_qs);
    NumberSpin1 = new NumberSpin(controls);
    NumberSpin1->setObjectName(u"NumberSpin1"_qs);
    NumberSpin1->setStep(1);
    NumberSpin1->setFastStep(100);
    NumberSpin1->setDisplayFormat(u"#####0"_qs);

    RadioGroup1 = new QGroupBox(controls);
    RadioGroup1->setObjectName(u"RadioGroup1"_qs);
    choiceLayout_ = new QGridLayout(RadioGroup1);
    choiceButtons = new QButtonGroup(controls);

    Button2 = new QPushButton(u"詳細設定..."_qs, controls);
    Button2->setObjectName(u"Button2"_qs);
    Button4 = new QPushButton(u"対象者表示..."_qs, controls);
    Button4->setObjectName(u"Button4"_qs);
    Button1 = new QPushButton(u"メール送信"_qs, controls);
    Button1->setObjectName(u"Button1"_qs);
    Button5 = new QPushButton(u"確認用に送信..."_qs, controls);
    Button5->setObjectName(u"Button5"_qs);
    Button6 = new QPushButton(u"予約送信..."_qs, controls);
    Button6->setObjectName(u"Button6"_qs);
    Button6->setToolTip(u"日時を決めて送ります。条件は送信するときに評価します。"_qs);

    updateLabel = new QLabel(u"送信後フラグを更新"_qs, controls);
    updateLabel->setObjectName(u"Label8"_qs);
    QFont bold = updateLabel->font();
    bold.setBold(true);
    updateLabel->setFont(bold);
    for (size_t i = 0; i < CheckBox.size(); ++i) {
        CheckBox[i] = new QCheckBox(controls);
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
    buttons->addWidget(Button5);
    buttons->addWidget(Button6);
    buttons->addWidget(Button1);

    auto* updates = new QGridLayout;
    updates->addWidget(updateLabel, 0, 0, 1, 3);
    for (int i = 0; i < 7; ++i) {
        // Flags on the first row, counters on the second, dates on the third.
        const int row = i < 3 ? 1 : i < 5 ? 2 : 3;
        // Counts from 0 again on each row: i = 4 gets row 2, column 1, and i = 5 gets row 3,
        // column 0.
        const int column = i < 3 ? i : i < 5 ? i - 3 : i - 5;
        updates->addWidget(CheckBox[size_t(i)], row, column);
    }

    auto* layout = new QVBoxLayout(controls);
    layout->addWidget(RadioGroup3);
    layout->addLayout(inputs);
    layout->addLayout(buttons);
    layout->addLayout(updates);
    layout->addStretch(1);

    // Scrolled, so the page's many inputs never set a minimum width for the window.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"SendPageScroll"_qs);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(controls);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(scroll);

    // idClicked and clicked come from user clicks, not from setChecked. Code that changes the
    // condition or the date kind must therefore refresh the inputs itself, as reset() does with
    // showInputsOf.
    connect(conditionButtons, &QButtonGroup::idClicked, this, &TSendPage::RadioGroup3Click);
    connect(RadioButton1, &QRadioButton::clicked, this, &TSendPage::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TSendPage::RadioButton1Click);
    connect(Button1, &QPushButton::clicked, this, &TSendPage::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TSendPage::Button2Click);
    connect(Button4, &QPushButton::clicked, this, &TSendPage::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TSendPage::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TSendPage::Button6Click);

    // The post-send captions name the current magazine's fields.
    connect(&state_, &MainState::currentMagazineChanged, this, [this](int magIdx) {
        if (magIdx != -1)
            applySendCaptions();
    });
    connect(&state_, &MainState::magazineFieldsChanged, this, &TSendPage::applySendCaptions);
}

int TSendPage::condition() const
{
    // checkedId() is -1 while no button is checked, which counts as condition 1.
    const int id = conditionButtons->checkedId();
    return id < 1 ? 1 : id;
}

void TSendPage::setCondition(int condition)
{
    // A number without a button changes nothing. Checking the button does not show the inputs of
    // the condition; the caller has to call showInputsOf.
    if (QAbstractButton* button = conditionButtons->button(condition))
        button->setChecked(true);
}

void TSendPage::showInputsOf(const ConditionLayout& layout, const QStringList& choiceEntries)
{
    Label7->setVisible(layout.showDate);
    DateTimePicker1->setVisible(layout.showDate);
    RadioButton1->setVisible(layout.showFullDateButton);
    RadioButton2->setVisible(layout.showMonthDayButton);
    // The button is set even when the layout hides it, since dateKind() reads the buttons and not
    // the layout. Without a forced kind the last choice stays.
    if (layout.forcedKind)
        (*layout.forcedKind == DateKind::FullDate ? RadioButton1 : RadioButton2)->setChecked(true);
    // Comes after the forced kind, or the picker would keep the format of the kind chosen before.
    applyDateKind();

    Label6->setVisible(layout.showNumber);
    NumberSpin1->setVisible(layout.showNumber);
    Label6->setText(layout.numberLabel);

    // New buttons every time: the previous choice must not survive a change of condition.
    for (QAbstractButton* b : choiceButtons->buttons()) {
        // buttons() returned a list of its own, so taking buttons out of the group does not
        // disturb the loop. Deleting the button also takes it out of the layout.
        choiceButtons->removeButton(b);
        delete b;
    }
    RadioGroup1->setVisible(layout.choice != ChoiceKind::None);
    RadioGroup1->setTitle(layout.choiceCaption);
    for (int i = 0; i < choiceEntries.size(); ++i) {
        auto* b = new QRadioButton(choiceEntries[i], RadioGroup1);
        b->setObjectName(u"Choice" + QString::number(i + 1));
        // Ids are the entries' indexes from 0, so choice() gives the index, or -1 until one is
        // picked. Three stand in a row: i = 4 goes to row 1, column 1.
        choiceButtons->addButton(b, i);
        choiceLayout_->addWidget(b, i / 3, i % 3);
    }
    Button2->setVisible(layout.showFreeButton);
}

void TSendPage::applyDateKind()
{
    // The month and day format hides the year, but the picker's date still has one, so inputs()
    // passes the kind along with the date.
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

ConditionInputs TSendPage::inputs() const
{
    // The values of hidden inputs are taken too; which of them count follows from the condition
    // number. The free condition is not kept on this page but in state_.
    const FreeCondition& free = state_.freeCondition();
    ConditionInputs in;
    in.condition = condition();
    in.date = DateTimePicker1->date();
    in.dateKind = dateKind();
    in.number = NumberSpin1->value();
    in.choice = choice();
    in.freeSql = free.sql;
    in.freeDisplay = free.display;
    return in;
}

std::optional<TargetClause> TSendPage::targetClause() const
{
    if (state_.currentMagazine() == -1)
        return std::nullopt;
    return BuildTargetClause(inputs(), state_.currentMagazine(), state_.fieldNames()).clause;
}

PostSendChoices TSendPage::postSendChoices() const
{
    PostSendChoices choices{};
    // Box and choice share the index, so the order of the check boxes is the order of
    // PostSendChoices: flags at 0 to 2, counters at 3 and 4, dates at 5 and 6.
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
    // The constructor leaves no condition chosen, so this gives the page its starting state.
    // RadioButton1 is set before showInputsOf, which formats the picker by it, and the empty list
    // of entries removes the choice buttons of the last condition.
    setCondition(1);
    DateTimePicker1->setDate(QDate::currentDate());
    RadioButton1->setChecked(true);
    showInputsOf(LayoutForCondition(1), {});
}

// ---- Handlers ----

bool TSendPage::EditFreeCondition()
{
    TSQLEditDlg dialog(state_.fieldNames(), state_.freeCondition().display, window());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Both forms are stored together, so what the user sees and what selects the members belong to
    // the same edit; cancelling keeps the previous pair.
    state_.setFreeCondition({dialog.displayForm(), dialog.sqlForm()});
    return true;
}

void TSendPage::applySendCaptions()
{
    setPostSendCaptions(state_.sendCaptions());
}

void TSendPage::RadioGroup3Click()
{
    // Conditions other than 1 need a magazine. The button has already moved when the click
    // arrives, so it is put back to 1, and the condition is read again below so that the inputs
    // shown fit it.
    if (state_.currentMagazine() == -1 && condition() != 1) {
        Ui().warning(window(), u"マガジン名を選択してください。"_qs);
        setCondition(1);
    }
    const int chosen = condition();
    showInputsOf(LayoutForCondition(chosen), ChoiceEntries(ChoiceKindOf(chosen), state_.fieldNames()));
}

void TSendPage::RadioButton1Click()
{
    applyDateKind();
}

// Runs the checks; after a failure the warning is shown and the focus goes where it says.
bool TSendPage::checkSend(bool forSending)
{
    SendCheck check;
    check.forSending = forSending;
    check.smtpServer = state_.serverSettings().smtpServer;
    check.magazine = state_.currentMagazine();
    check.subject = mail_.mailSubject();
    check.body = mail_.mailBody();
    check.condition = condition();
    check.choice = choice();
    check.freeSql = state_.freeCondition().sql;
    // Looking at the recipients needs neither a password nor a signing key, so these are examined
    // only before a send. Signing is looked up per magazine and is skipped while none is chosen.
    if (forSending) {
        check.passwordProblem = StoredPasswordProblem();
        if (check.magazine != -1)
            check.signingProblem = MagazineSigningProblem(check.magazine);
    }
    const std::optional<SendProblem> problem = ValidateSend(check);
    if (!problem)
        return true;
    Ui().warning(window(), problem->message);
    switch (problem->focus) {
    case SendFocus::Subject:
        mail_.showSubject();
        break;
    case SendFocus::Body:
        mail_.showBody();
        break;
    case SendFocus::Choice:
        // The page is asked to the front first, as the focus would not be seen on a page that is
        // hidden.
        Q_EMIT frontRequested();
        RadioGroup1->setFocus();
        break;
    case SendFocus::None:
        break;
    }
    return false;
}

void TSendPage::Button1Click()
{
    sendOrSchedule(std::nullopt);
}

void TSendPage::Button6Click()
{
    // Checked before the dialog opens, so nobody picks a time for mail that cannot go out.
    // sendOrSchedule checks again after the dialog.
    if (!checkSend(true))
        return;
    TScheduleDlg dialog(TScheduleDlg::Mode::Schedule, TScheduleDlg::DefaultTime(QDateTime::currentDateTime()),
                        u"「"_qs + mail_.mailSubject() + u"」を送る日時を選んでください。", window());
    if (dialog.exec() == QDialog::Accepted)
        sendOrSchedule(dialog.dateTime());
}

void TSendPage::sendOrSchedule(const std::optional<QDateTime>& at)
{
    if (!checkSend(true))
        return;
    // An empty "at" means sending now. Subject, body and choices are read once, so the messages
    // measured, the question and the issue stored afterwards are about the same text.
    IssueToRecord issue;
    const int magazine = state_.currentMagazine();
    issue.magIdx = magazine;
    issue.target = BuildTargetClause(inputs(), magazine, state_.fieldNames());
    issue.subject = mail_.mailSubject();
    issue.body = mail_.mailBody();
    issue.choices = postSendChoices();
    // The messages are looked at as the send will build them, so the question can say
    // which members get UTF-8 or lose characters, and what is too large is refused here.
    // So are the From domain's DNS records, so the question can say what keeps the mail
    // from arriving.
    std::optional<MailForms> forms;
    MessageSize size;
    QStringList domainWarnings;
    // When a send that must pause on the way (the day's cap, the end of the sending hours)
    // will be through, and how many a scheduled one selects now.
    QString finish;
    qint64 selected = 0;
    const QString smtpServer = state_.serverSettings().smtpServer;
    RunCommand([&] {
        // A template that cannot be used ends the command here; forms then stays empty and the
        // function returns below.
        issue.html = mail_.issueHtml();
        try {
            WaitCursor wait;
            RunCancellable(window(), u"送信するメールを調べています..."_qs, [&](const CancelFlag& cancel) {
                SetThreadBusyTimeout(kWindowBusyTimeoutMs);
                size = MeasureMessages(issue.magIdx, issue.target.clause, issue.subject, issue.body, issue.html, &cancel);
                forms = PreviewMailForms(issue.magIdx, issue.target.clause, issue.subject, issue.body, issue.html,
                                         &cancel);
                // After a stop the DNS lookups and the count are skipped, as their result would
                // not be used.
                if (!cancel)
                    domainWarnings = SendingDomainWarnings(issue.magIdx, smtpServer);
                const SendCaps caps = LoadSendCaps();
                const SendHours hours = LoadSendHours();
                // A plain send without caps or hours has no pause to estimate, so the extra count
                // is spared. The estimate starts at the scheduled time if there is one: for 09:00
                // tomorrow it runs from then, with the number of members who match now.
                if (!cancel && (at || caps.any() || hours.any())) {
                    selected = CountTargets(issue.target.clause, &cancel);
                    const QDateTime start = at ? *at : QDateTime::currentDateTime();
                    finish = FinishEstimateLine(EstimateFinish(selected, caps, hours, start), QDateTime::currentDateTime());
                }
            });
        } catch (const ConditionCancelled&) {
        }
    });
    if (!forms)
        return;  // stopped, or the store failed (already shown)
    if (!size.problem.isEmpty()) {
        Ui().warning(window(), size.problem);
        mail_.showBody();
        return;
    }
    SendConfirmation confirmation = SendConfirmation::forIssue(issue, state_.fieldNames(), *forms);
    confirmation.addLine(MessageSizeWarning(size));
    for (const QString& line : domainWarnings)
        confirmation.addLine(line);
    if (at)
        confirmation.addLine(u"予約: "_qs + at->toString(u"yyyy/MM/dd HH:mm"_qs)
                             + u" に送信します。条件は送信するときに評価します。いまの対象者は " + QString::number(selected)
                             + u" 人です。");
    confirmation.addLine(finish);
    // Up to this answer no issue has been recorded and no entry scheduled, so leaving here needs
    // no cleaning up.
    if (Ui().confirm(window(), confirmation.question(), Buttons::YesNoCancel) != Answer::Yes)
        return;
    if (at) {
        RunCommand([&] {
            KeepUtf8Choice(magazine);
            ScheduledIssue scheduled;
            scheduled.magIdx = magazine;
            scheduled.subject = issue.subject;
            scheduled.body = issue.body;
            // The inputs are stored rather than the finished clause, because the condition is
            // evaluated when the send is due; members who match by then are included.
            scheduled.condition = inputs();
            scheduled.choices = issue.choices;
            scheduled.html = issue.html;
            const std::optional<MagazineRecord> record = ReadMagazine(magazine);
            scheduled.individual = record && record->useUserName;
            const int id = ScheduleIssue(scheduled, *at, QDateTime::currentDateTime());
            Q_EMIT issueScheduled(id, *at);
        });
        return;
    }
    RunCommand([&] {
        KeepUtf8Choice(magazine);
        int magCnt = 0;
        // Held from the recording until the worker holds its own: a restore or a deletion
        // between the two would leave the issue recorded with nobody to send it.
        const StoreJobLock sending(StoreJobLock::Use::Send);
        try {
            WaitCursor wait;
            RunCancellable(window(), u"送信対象者を数えています..."_qs, [&](const CancelFlag& cancel) {
                SetThreadBusyTimeout(kWindowBusyTimeoutMs);
                // Counted before RecordIssue, which gets the count as part of the issue. One stop
                // button covers both steps.
                issue.count = CountTargets(issue.target.clause, &cancel);
                magCnt = RecordIssue(issue, QDateTime::currentDateTime(), &cancel);
            });
        } catch (const ConditionCancelled&) {
            return;  // the publisher stopped it: nothing was recorded
        }
        // Emitted while the lock "sending" is still held, so the receiver can start the worker
        // before this lock goes.
        Q_EMIT issueRecorded(SendJob{magazine, magCnt, std::nullopt}, issue.count);
    });
}

void TSendPage::Button2Click()
{
    EditFreeCondition();
}

void TSendPage::Button4Click()
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), u"マガジン名を選択してください。"_qs);
        return;
    }
    if (!checkSend(false))
        return;
    const TargetCondition target = BuildTargetClause(inputs(), state_.currentMagazine(), state_.fieldNames());
    RunCommand([&] {
        const int magIdx = state_.currentMagazine();
        // The lines are filled by the work and moved into the dialog afterwards; a stop returns
        // before the dialog, so half a list is not shown.
        MemberLines lines;
        try {
            WaitCursor wait;
            RunCancellable(window(), u"対象者を読み込んでいます..."_qs,
                           [&](const CancelFlag& cancel) { lines = TargetList(magIdx, target.clause, &cancel); });
        } catch (const ConditionCancelled&) {
            return;
        }
        THistDlg dialog(std::move(lines), window());
        dialog.exec();
    });
}

void TSendPage::setChosenMember(std::function<std::optional<int>()> chosen)
{
    // Kept as a function and called at each proof, so the selection at that moment counts. Without
    // one, or with no member selected, userIdx stays empty.
    chosenMember_ = std::move(chosen);
}

void TSendPage::Button5Click()
{
    // One proof at a time: proofJob_ stays set until ended arrives, which can be after the button
    // is enabled again.
    if (proofJob_ || !checkSend(true))
        return;
    const int magIdx = state_.currentMagazine();
    // If the default cannot be read the field just starts empty; the address is asked either way.
    QString offered;
    RunCommand([&] { offered = ProofDefaultAddress(magIdx); });
    const std::optional<QString> answer = Ui().askText(
        window(),
        u"確認用のメールを送る宛先:\n件名の前に [確認] を付け、一人のメンバーに届くとおりの内容を"
        u"この宛先だけに送ります。発行は記録しません。"_qs,
        offered);
    if (!answer)
        return;
    const QString address = answer->trimmed();
    if (const QString problem = ProofAddressProblem(address); !problem.isEmpty()) {
        Ui().warning(window(), problem);
        return;
    }
    ProofRequest request;
    request.magIdx = magIdx;
    request.clause = BuildTargetClause(inputs(), magIdx, state_.fieldNames()).clause;
    request.userIdx = chosenMember_ ? chosenMember_() : std::nullopt;
    request.subject = mail_.mailSubject();
    request.body = mail_.mailBody();
    request.address = address;
    // Becomes true only if issueHtml returns; RunCommand does not let its failure out, so the flag
    // carries it.
    bool usable = false;
    RunCommand([&] {
        request.html = mail_.issueHtml();
        usable = true;
    });
    if (!usable)
        return;  // the template cannot be used (already shown)
    proofJob_ = new ProofSendJob(std::move(request), this);
    Button5->setEnabled(false);
    connect(proofJob_, &ProofSendJob::finished, this, [this](bool ok, const QString& text) {
        Button5->setEnabled(true);
        if (ok)
            Ui().information(window(), text);
        else
            Ui().error(window(), text);
    });
    connect(proofJob_, &BackgroundJob::failed, this, [this](const QString& reason) {
        Button5->setEnabled(true);
        Ui().error(window(), reason);
    });
    connect(proofJob_, &BackgroundJob::ended, this, [this] {
        // deleteLater, because the job is still emitting this signal and must outlive the handler.
        // Clearing the pointer is what allows the next proof.
        proofJob_->deleteLater();
        proofJob_ = nullptr;
    });
    // Started after the connections, so that no early result is missed.
    proofJob_->start();
}

}  // namespace yorukana
