/*
 * Reads returned mail from a POP3 mailbox, lists what it would change for the members and applies
 * that on confirmation. Button1Click saves the account and starts a ScanReadJob, whose plan is
 * kept in plan_ and listed through ScanItemModel; Button3Click hands plan_ to a ScanApplyJob. Both
 * jobs report by signals, and the reason of a failure waits in failure_ until jobEnded shows it.
 * work_ tells which job runs, so that one runs at a time, and setBusy derives the state of the
 * controls from it.
 */
#include "sending/FScanDlg.h"

#include "controls/NumberSpin.h"
#include "controls/UserInterface.h"
#include "mail/Credentials.h"
#include "platform/Error.h"
#include "sending/ScanJobs.h"
#include "store/MagazineRecord.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace yorukana {

// The read's items for the list: the ones that act first, each group in mailbox order.
class ScanItemModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The order here is also the order of the captions in headerData and of the widths in the
    // dialog's constructor, so a new column needs an entry in all three and a case in cell().
    // ColumnCount stays last, as it is the number of columns.
    enum Column { Verdict, Issue, Member, Address, Bounces, Detail, ColumnCount };

    void show(const ScanReading& reading)
    {
        beginResetModel();
        // The items are copied, so sorting them for display leaves the plan that will be applied
        // in its own order.
        items_ = reading.plan.items;
        // Stable, so the order within each group is kept: of A, B, C, D with B and D acting, the
        // list shows B, D, A, C.
        std::stable_partition(items_.begin(), items_.end(), [](const ScanItem& item) { return Acts(item.verdict); });
        names_ = reading.names;
        endResetModel();
    }
    void clear()
    {
        beginResetModel();
        items_.clear();
        names_.clear();
        endResetModel();
    }

    // The view is a tree view and asks for the children of rows too; answering 0 for a valid
    // parent keeps the table flat.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QStringList captions = {u"判定"_qs, u"号"_qs,   u"メンバー"_qs,
                                             u"アドレス"_qs, u"回数"_qs, u"詳細"_qs};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return captions.value(section);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= items_.size())
            return {};
        const ScanItem& item = items_[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return cell(item, index.column());
        case Qt::FontRole:
            if (Acts(item.verdict)) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::ToolTipRole:
            if (index.column() == Detail)
                return ToolTip(item);
            return {};
        default:
            return {};
        }
    }

private:
    static QString ToolTip(const ScanItem& item)
    {
        QStringList lines;
        for (const QString& line : {item.detail, item.subject, item.sender})
            if (!line.isEmpty())
                lines << line;
        return lines.join(u'\n');
    }

    QString cell(const ScanItem& item, int column) const
    {
        switch (column) {
        case Verdict:
            return VerdictText(item.verdict);
        case Issue:
            return item.magCnt > 0 ? QString::number(item.magCnt) : QString();
        case Member: {
            if (item.userIdx <= 0)
                return {};
            const QString name = names_.value(item.userIdx);
            // The number stands alone when no name is known: 12 shows as "12", and with a name as
            // "12", a space and the name.
            return name.isEmpty() ? QString::number(item.userIdx) : QString::number(item.userIdx) + u' ' + name;
        }
        case Address:
            return item.address;
        case Bounces:
            return item.bounces > 0 ? QString::number(item.bounces) : QString();
        case Detail:
            return item.detail.isEmpty() ? item.subject : item.detail;
        default:
            return {};
        }
    }

    QList<ScanItem> items_;
    QHash<int, QString> names_;
};

namespace {

QLineEdit* MakeScanEdit(QWidget* parent, const char* name, bool password = false)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Host names, user names and passwords are typed in ASCII: no input method.
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel* MakeScanLabel(QWidget* parent, const char* name, const QString& caption, QWidget* buddy = nullptr)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(buddy);
    return label;
}

NumberSpin* MakeScanSpin(QWidget* parent, const char* name, qint64 minimum, qint64 maximum)
{
    auto* spin = new NumberSpin(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    spin->setStep(1);
    spin->setFastStep(10);
    spin->setDisplayFormat(u"#####0"_qs);
    return spin;
}

QPushButton* MakeScanButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default, and Enter in a text field would press one of
    // them; with this off, Enter there starts neither a read nor an apply.
    button->setAutoDefault(false);
    return button;
}

QString ReadSummary(const ScanPlan& plan)
{
    int messages = 0;
    // Only items with a uid count as messages: five items of which two have none give "3 通". The
    // counts further down are taken from the whole plan.
    for (const ScanItem& item : plan.items)
        if (!item.uid.isEmpty())
            ++messages;
    QString text = u"%1 通を読み込みました。"_qs.arg(messages);
    if (plan.stopped)
        text += u"中止したため、読み込んだところまでを表示しています。"_qs;
    const ScanPlanCounts counts = CountScanPlan(plan);
    if (!counts.anything())
        return text + u"\n適用するものはありません。"_qs;
    return text + u"\n適用すると、"_qs + ScanPlanSentence(counts);
}

}  // namespace

TScanDlg::TScanDlg(int magIdx, QWidget* parent) : QDialog(parent), magIdx_(magIdx)
{
    setWindowTitle(u"返送メールの処理"_qs);
    setModal(true);

    Label7 = MakeScanLabel(this, "Label7", QString());
    Label7->setTextFormat(Qt::PlainText);
    Edit1 = MakeScanEdit(this, "Edit1");
    Label1 = MakeScanLabel(this, "Label1", u"受信サーバー (POP3)"_qs, Edit1);
    NumberSpin1 = MakeScanSpin(this, "NumberSpin1", 1, 65535);
    Label2 = MakeScanLabel(this, "Label2", u"ポート"_qs, NumberSpin1);
    CheckBox1 = new QCheckBox(u"SSL"_qs, this);
    CheckBox1->setObjectName(u"CheckBox1"_qs);
    CheckBox1->setToolTip(u"ポート 995 では最初から暗号化し、それ以外のポートでは STLS で暗号化してからログインします。"_qs);
    Edit2 = MakeScanEdit(this, "Edit2");
    Label3 = MakeScanLabel(this, "Label3", u"ユーザー名"_qs, Edit2);
    Edit3 = MakeScanEdit(this, "Edit3", true);
    Label4 = MakeScanLabel(this, "Label4", u"パスワード"_qs, Edit3);
    NumberSpin2 = MakeScanSpin(this, "NumberSpin2", 1, kMostBounceLimit);
    Label5 = MakeScanLabel(this, "Label5", u"配信停止にする返送の回数"_qs, NumberSpin2);
    NumberSpin2->setMinimumWidth(70);
    NumberSpin2->setToolTip(u"別々の号で、この回数だけ配信できなかったメンバーを配信停止にします。"_qs);
    Button4 = MakeScanButton(this, "Button4", u"設定を保存"_qs);

    Button1 = MakeScanButton(this, "Button1", u"読み込み"_qs);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(u"ProgressBar1"_qs);
    // An empty bar for the idle state; a range of 0 to 0 would show Qt's moving busy indicator,
    // which is used while a job starts.
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressBar1->setFormat(u"%v / %m"_qs);
    Button2 = MakeScanButton(this, "Button2", u"中止"_qs);
    Label6 = MakeScanLabel(this, "Label6", QString());
    Label6->setTextFormat(Qt::PlainText);
    Label6->setWordWrap(true);

    model_ = new ScanItemModel(this);
    ListView1 = new QTreeView(this);
    ListView1->setObjectName(u"ListView1"_qs);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setModel(model_);
    const int widths[] = {110, 40, 120, 180, 40, 260};
    // The header has sections only once the model is set, so the widths come after setModel. They
    // follow the Column order and add up to 750, within the 800 the dialog opens with.
    for (int column = 0; column < ScanItemModel::ColumnCount; ++column)
        ListView1->header()->resizeSection(column, widths[column]);

    Button3 = MakeScanButton(this, "Button3", u"適用"_qs);
    Button5 = MakeScanButton(this, "Button5", u"閉じる"_qs);

    connect(Button4, &QPushButton::clicked, this, &TScanDlg::Button4Click);
    connect(Button1, &QPushButton::clicked, this, &TScanDlg::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TScanDlg::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TScanDlg::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &TScanDlg::reject);

    auto* account = new QGroupBox(u"返送メールが届くメールボックス"_qs, this);
    account->setObjectName(u"GroupBox1"_qs);
    auto* grid = new QGridLayout(account);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label2, 0, 2);
    grid->addWidget(NumberSpin1, 0, 3);
    grid->addWidget(CheckBox1, 0, 4);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(Label4, 1, 2);
    grid->addWidget(Edit3, 1, 3, 1, 2);
    grid->addWidget(Label5, 2, 0);
    grid->addWidget(NumberSpin2, 2, 1, Qt::AlignLeft);
    grid->addWidget(Button4, 2, 3, 1, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    auto* read = new QHBoxLayout;
    read->addWidget(Button1);
    read->addWidget(ProgressBar1, 1);
    read->addWidget(Button2);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(Button3);
    bottom->addWidget(Button5);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label7);
    layout->addWidget(account);
    layout->addLayout(read);
    layout->addWidget(Label6);
    layout->addWidget(ListView1, 1);
    layout->addLayout(bottom);
    resize(800, 560);
    setBusy();
}

// Defined here, where ScanJobs.h gives the full job types that deleting readJob_ and applyJob_
// needs.
TScanDlg::~TScanDlg() = default;

void TScanDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // loading again then would drop typed settings and the plan just read.
    if (!event->spontaneous())
        FormShow();
}

void TScanDlg::FormShow()
{
    ScanAccount account;
    try {
        account = LoadScanAccount();
    } catch (const Error&) {
        // Shown empty: saving writes the row anew.
    }
    Edit1->setText(account.server);
    NumberSpin1->setValue(account.port);
    CheckBox1->setChecked(account.secure);
    Edit2->setText(account.user);
    Edit3->setText(account.password);
    NumberSpin2->setValue(std::min(account.bounceLimit, kMostBounceLimit));
    passwordProblem_ = account.passwordProblem;

    std::optional<MagazineRecord> magazine;
    if (magIdx_ != -1) {
        try {
            magazine = ReadMagazine(magIdx_);
        } catch (const Error&) {
        }
    }
    // A magazine that cannot be read or found counts as none chosen: -1 keeps Button1Click and
    // Button3Click from starting a job, while the account can still be saved.
    if (!magazine)
        magIdx_ = -1;
    Label7->setText(magazine ? u"マガジン: "_qs + magazine->name : u"マガジンが選ばれていません。受信の設定だけを保存できます。"_qs);
    plan_ = {};
    model_->clear();
    Label6->clear();
    setBusy();
}

ScanAccount TScanDlg::shownAccount() const
{
    ScanAccount account;
    account.server = Edit1->text().trimmed();
    account.port = int(NumberSpin1->value());
    account.secure = CheckBox1->isChecked();
    account.user = Edit2->text();
    account.password = Edit3->text();
    account.bounceLimit = int(NumberSpin2->value());
    // A typed password makes the problem of the stored one irrelevant, so the problem goes along
    // only while the field is empty.
    if (account.password.isEmpty())
        account.passwordProblem = passwordProblem_;
    return account;
}

bool TScanDlg::busy() const
{
    return work_ != Work::None;
}

void TScanDlg::warnAt(QWidget* field, const QString& text)
{
    Ui().warning(this, text);
    field->setFocus();
}

bool TScanDlg::saveAccount(const ScanAccount& account)
{
    if (const std::optional<LoginProblem> p = Pop3LoginProblem(account.user, account.password)) {
        warnAt(p->field == LoginField::User ? Edit2 : Edit3, p->message);
        return false;
    }
    try {
        SaveScanAccount(account);
    } catch (const Error& e) {
        Ui().error(this, u"受信の設定を保存できませんでした。\n"_qs + e.text());
        return false;
    }
    // From here an empty password field gets the plain request to enter one, not the old problem
    // of the stored password.
    passwordProblem_.clear();
    return true;
}

void TScanDlg::Button4Click()
{
    if (!busy() && saveAccount(shownAccount()))
        Label6->setText(u"受信の設定を保存しました。"_qs);
}

void TScanDlg::Button1Click()
{
    if (busy() || magIdx_ == -1)
        return;
    const ScanAccount account = shownAccount();
    if (account.server.isEmpty())
        return warnAt(Edit1, u"受信サーバーを入力してください"_qs);
    if (account.user.isEmpty())
        return warnAt(Edit2, u"ユーザー名を入力してください"_qs);
    if (account.password.isEmpty())
        return warnAt(Edit3, account.passwordProblem.isEmpty() ? u"パスワードを入力してください"_qs
                                                               : account.passwordProblem);
    // The settings are saved before the read, and a failed save stops it, so the account a read
    // uses is one that was just stored.
    if (!saveAccount(account))
        return;

    // The old plan goes before the new read begins: if the read fails, nothing of an earlier one
    // is left to apply.
    plan_ = {};
    model_->clear();
    failure_.clear();
    Label6->setText(u"メールボックスを読み込んでいます…"_qs);
    ProgressBar1->setRange(0, 0);
    readAccount_ = account;
    // The previous read job was kept after it ended, so it is not deleted inside its own signal;
    // it is replaced here, with no job running.
    readJob_ = std::make_unique<ScanReadJob>(magIdx_, account);
    ScanReadJob* job = readJob_.get();
    connect(job, &ScanReadJob::progressed, this, [this](int done, int total) {
        // A total of 0 gives a range of 0 to 1, an empty bar; 0 to 0 would bring back the busy
        // indicator.
        ProgressBar1->setRange(0, std::max(total, 1));
        ProgressBar1->setValue(done);
    });
    connect(job, &ScanReadJob::finished, this, &TScanDlg::readFinished);
    // Only noted here; jobEnded shows it, so the failure has to arrive before ended.
    connect(job, &BackgroundJob::failed, this, [this](const QString& reason) { failure_ = reason; });
    connect(job, &BackgroundJob::ended, this, &TScanDlg::jobEnded);
    // Set before the job starts: jobEnded decides by work_ what has ended, and setBusy locks the
    // fields by it.
    work_ = Work::Read;
    setBusy();
    job->start();
}

void TScanDlg::readFinished(const ScanReading& reading)
{
    // The apply button is not enabled yet; that happens when jobEnded calls setBusy with this
    // plan. A plan marked as stopped is kept as well, and ReadSummary says that it is partial.
    plan_ = reading.plan;
    model_->show(reading);
    Label6->setText(ReadSummary(plan_));
}

void TScanDlg::Button2Click()
{
    if (work_ == Work::Read) {
        // This only asks: work_ stays at Read until the job reports its end. The button goes off
        // so that it cannot be pressed again meanwhile, and reject() comes through here too.
        readJob_->requestStop();
        Button2->setEnabled(false);
        Label6->setText(u"中止しています…"_qs);
    }
}

void TScanDlg::Button3Click()
{
    if (busy() || magIdx_ == -1)
        return;
    const ScanPlanCounts counts = CountScanPlan(plan_);
    if (!counts.anything()) {
        Ui().information(this, u"適用するものはありません。"_qs);
        return;
    }
    if (Ui().confirm(this, ApplyScanQuestion(counts), Buttons::YesNoDefaultNo) != Answer::Yes)
        return;
    failure_.clear();
    Label6->setText(u"適用しています…"_qs);
    ProgressBar1->setRange(0, 0);
    // The messages are removed from the mailbox they were read from, whatever the fields
    // say by now.
    applyJob_ = std::make_unique<ScanApplyJob>(plan_, readAccount_);
    ScanApplyJob* job = applyJob_.get();
    connect(job, &ScanApplyJob::finished, this,
            [this](const ScanResult& result) { Label6->setText(ScanResultLine(result)); });
    // A partial failure: the records are written, but the mail is still in the mailbox. It goes
    // into failure_ like a full failure, with its own text, so jobEnded reports it instead of the
    // result line.
    connect(job, &ScanApplyJob::removalFailed, this, [this](const QString& reason) {
        failure_ = u"返送の回数と配信停止は記録しましたが、処理したメールをメールボックスから削除できませんでした。"
                   u"次に読み込んで適用すると削除します。\n"_qs
            + reason;
    });
    connect(job, &BackgroundJob::failed, this, [this](const QString& reason) {
        failure_ = u"返送メールの処理を適用できませんでした。\n"_qs + reason;
    });
    connect(job, &BackgroundJob::ended, this, &TScanDlg::jobEnded);
    work_ = Work::Apply;
    setBusy();
    job->start();
}

void TScanDlg::jobEnded()
{
    const Work ended = work_;
    work_ = Work::None;
    if (ended == Work::Apply) {
        // A plan is applied once; a new read shows what is left.
        plan_ = {};
        model_->clear();
    }
    // Runs after the plan is cleared, so the apply button is off after an apply, and on after a
    // read that found something to apply.
    setBusy();
    // reject() sets this during a read alone, so closing here skips the read's messages and
    // scanEnded, and no membersChanged is lost.
    if (closeWhenStopped_) {
        closeWhenStopped_ = false;
        QDialog::reject();
        return;
    }
    if (ended == Work::Apply) {
        // Sent after a failure too, since a failed removal comes after the members were already
        // updated.
        Q_EMIT membersChanged();
        if (failure_.isEmpty()) {
            Ui().information(this, Label6->text());
        } else {
            Label6->clear();
            Ui().error(this, failure_);
        }
    } else if (!failure_.isEmpty()) {
        Label6->clear();
        Ui().error(this, u"メールボックスを読み込めませんでした。\n"_qs + failure_);
    }
    Q_EMIT scanEnded();
}

// The states set here follow from work_, magIdx_ and plan_, so a change to one of them needs this
// call afterwards; readFinished leaves it to jobEnded.
void TScanDlg::setBusy()
{
    const bool idle = work_ == Work::None;
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, NumberSpin1, CheckBox1, Edit2, Edit3, NumberSpin2, Button4})
        w->setEnabled(idle);
    // Closing during a read stops it; an apply is seen through.
    Button5->setEnabled(work_ != Work::Apply);
    Button1->setEnabled(idle && magIdx_ != -1);
    Button2->setEnabled(work_ == Work::Read);
    Button3->setEnabled(idle && CountScanPlan(plan_).anything());
    // Counts only mean something while a read runs.
    ProgressBar1->setTextVisible(work_ == Work::Read);
    if (idle) {
        ProgressBar1->setRange(0, 1);
        ProgressBar1->setValue(0);
    }
}

void TScanDlg::reject()
{
    // Button5 is disabled during an apply, but Escape and the window's close button still arrive
    // here.
    if (work_ == Work::Apply)
        return;  // the store's answer still has to arrive here
    if (work_ == Work::Read) {
        // The dialog stays open until the job has ended; jobEnded then sees the flag and closes
        // it.
        closeWhenStopped_ = true;
        Button2Click();
        return;
    }
    QDialog::reject();
}

}  // namespace yorukana
