/*
 * Manages the DKIM keys of one mail domain: lists them with the DNS records to publish, and
 * creates, removes, exports, imports, checks and activates them. reload is the centre: it reads
 * the keys into sets_ and rebuilds the tree, the heading and the button states, and the handlers
 * that change keys call it afterwards. Tree rows carry only the name of their key set, which
 * chosen() turns back into a pointer into sets_; that pointer is good only until the next reload.
 * DNS work runs in a job started by startJob, whose results stay in dns_ and are matched to the
 * rows on each reload.
 */
#include "sending/FDkimDlg.h"

#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "platform/Error.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace yorukana {

namespace {

// Without auto-default, Enter does not press a button that happens to be near the focus, which
// matters here because some of them create or delete keys.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// The domain is taken from the address once and stays fixed for the dialog's life. It may be
// empty; reload then explains why and keeps the key buttons off.
TDkimDlg::TDkimDlg(const QString& fromAddress, QWidget* parent) : QDialog(parent), domain_(DkimDomainOf(fromAddress))
{
    setWindowTitle(u"DKIM 署名"_qs);
    setModal(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(u"Label1"_qs);
    Label1->setWordWrap(true);
    TreeWidget1 = new QTreeWidget(this);
    TreeWidget1->setObjectName(u"TreeWidget1"_qs);
    TreeWidget1->setRootIsDecorated(false);
    TreeWidget1->setHeaderLabels({u"セレクタ"_qs, u"方式"_qs, u"状態"_qs, u"DNS"_qs});
    TreeWidget1->header()->setStretchLastSection(true);
    TreeWidget1->setColumnWidth(0, 130);
    TreeWidget1->setColumnWidth(1, 70);
    TreeWidget1->setColumnWidth(2, 250);
    // The records to publish: read-only, but selectable and copyable as text.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_qs);
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A published key is one long run of characters without spaces, so word wrapping would find no
    // place to break it. The wrapping is only visual: toPlainText, used for copying, gets no extra
    // line breaks.
    Memo1->setWordWrapMode(QTextOption::WrapAnywhere);
    Memo1->setPlaceholderText(u"鍵を選ぶと、DNS に登録する TXT レコードがここに表示されます。"_qs);

    Button1 = MakeButton(this, "Button1", u"新しい鍵..."_qs);
    Button2 = MakeButton(this, "Button2", u"この鍵で署名"_qs);
    Button2->setToolTip(u"DNS がこの鍵を答えることを確かめてから、このドメインのメールに署名します。"_qs);
    Button3 = MakeButton(this, "Button3", u"DNS を確認"_qs);
    Button4 = MakeButton(this, "Button4", u"削除"_qs);
    Button5 = MakeButton(this, "Button5", u"書き出し..."_qs);
    Button5->setToolTip(u"別のコンピュータに移すため、秘密鍵をファイルに書き出します。"_qs);
    Button6 = MakeButton(this, "Button6", u"取り込み..."_qs);
    Button7 = MakeButton(this, "Button7", u"コピー"_qs);
    Button7->setToolTip(u"TXT レコードをクリップボードにコピーします。"_qs);
    Button8 = MakeButton(this, "Button8", u"閉じる"_qs);

    connect(TreeWidget1, &QTreeWidget::currentItemChanged, this, &TDkimDlg::showRecord);
    connect(Button1, &QPushButton::clicked, this, &TDkimDlg::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TDkimDlg::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TDkimDlg::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TDkimDlg::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TDkimDlg::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TDkimDlg::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TDkimDlg::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TDkimDlg::reject);

    auto* actions = new QGridLayout;
    actions->addWidget(Button1, 0, 0);
    actions->addWidget(Button2, 0, 1);
    actions->addWidget(Button3, 0, 2);
    actions->addWidget(Button4, 1, 0);
    actions->addWidget(Button5, 1, 1);
    actions->addWidget(Button6, 1, 2);
    auto* recordRow = new QHBoxLayout;
    recordRow->addWidget(new QLabel(u"DNS に登録するレコード"_qs, this), 1);
    recordRow->addWidget(Button7);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(Button8);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(TreeWidget1, 1);
    layout->addLayout(actions);
    layout->addLayout(recordRow);
    layout->addWidget(Memo1, 1);
    layout->addLayout(closeRow);
    resize(620, 520);
    // Comes last because it fills the tree and sets the state of buttons that all have to exist by
    // now.
    reload();
}

TDkimDlg::~TDkimDlg() = default;

// Gives nullptr when no row is current or the row's name is not in sets_. The result points into
// sets_, so it must not be kept across a reload.
const DkimKeySet* TDkimDlg::chosen() const
{
    const QTreeWidgetItem* item = TreeWidget1->currentItem();
    if (!item)
        return nullptr;
    const QString name = item->data(0, Qt::UserRole).toString();
    for (const DkimKeySet& set : sets_)
        if (set.name == name)
            return &set;
    return nullptr;
}

void TDkimDlg::reload()
{
    // Copied as a string, because the set that chosen() points to goes away with sets_.clear()
    // below.
    const QString keep = chosen() ? chosen()->name : QString();
    TreeWidget1->clear();
    sets_.clear();
    if (domain_.isEmpty()) {
        Label1->setText(u"メールアドレスにドメインがないため、DKIM の鍵は作れません。"_qs);
    } else {
        sets_ = LoadDkimKeys(domain_);
        const auto signing = std::find_if(sets_.begin(), sets_.end(),
                                          [](const DkimKeySet& s) { return s.state == DkimKeyState::Signing; });
        Label1->setText(u"ドメイン "_qs + domain_ + u" のメールに付ける DKIM 署名の鍵です (このドメインのマガジンすべてで共通)。"
                        + (signing == sets_.end() ? u"\nいまは署名していません。"_qs
                                                  : u"\nいまはセレクタ "_qs + signing->name + u" の鍵で署名しています。"));
    }
    QTreeWidgetItem* current = nullptr;
    for (const DkimKeySet& set : sets_) {
        // One row per record: a set with two records gets two rows with the same name, and
        // selecting either one chooses the whole set.
        for (const DkimKeyRecord& r : set.records) {
            QString dns;
            // Answers are matched by publication, so they survive a reload, and a record that was
            // not in the last check shows an empty DNS column.
            for (const DkimDnsResult& d : dns_)
                if (d.publication == r.publication())
                    dns = DkimDnsAnswerText(d.answer);
            auto* item = new QTreeWidgetItem(
                TreeWidget1, QStringList{r.selector, DkimAlgorithmName(r.algorithm), DkimStateText(set), dns});
            item->setData(0, Qt::UserRole, set.name);
            // Picks the first row of the set that was chosen before, or the very first row if none
            // was. With set a (two rows) and set b (one row), keep "b" gives the third row and an
            // empty keep gives the first. If the kept set has been removed, nothing matches and no
            // row becomes current.
            if (set.name == keep || (!current && keep.isEmpty()))
                current = current ? current : item;
        }
    }
    if (current)
        TreeWidget1->setCurrentItem(current);
    // Called directly, since without a current row no selection signal would come to empty the
    // memo and switch off the copy button.
    showRecord();
    const bool any = !sets_.isEmpty();
    // Creating and importing need only a domain and no running job. The other four also need at
    // least one key. Button7 belongs to showRecord, and Button8 to startJob.
    const bool usable = !domain_.isEmpty() && !dnsRunning();
    Button1->setEnabled(usable);
    Button6->setEnabled(usable);
    for (QPushButton* b : {Button2, Button3, Button4, Button5})
        b->setEnabled(usable && any);
}

void TDkimDlg::showRecord()
{
    const DkimKeySet* set = chosen();
    Memo1->setPlainText(set ? DkimPublishLines(*set).join(u'\n') : QString());
    Button7->setEnabled(set != nullptr);
}

// Leaving either prompt without agreeing changes nothing. The choice starts unchecked, which
// creates the keys with DkimAlgorithm::Rsa.
void TDkimDlg::Button1Click()
{
    QString selector;
    QList<UserInterface::Choice> choices{{u"Ed25519 の鍵も作り、RSA と両方の署名を付ける"_qs, false}};
    try {
        const std::optional<QString> typed =
            Ui().askText(this, u"新しい鍵のセレクタ (DNS のレコード名の先頭):"_qs, DefaultDkimSelector(domain_));
        if (!typed)
            return;
        selector = typed->trimmed();
        if (Ui().confirmWithChoices(this,
                                    u"ドメイン "_qs + domain_ + u" にセレクタ " + selector
                                        + u" の鍵を作ります。DNS に登録して「この鍵で署名」を押すまでは署名に使いません。",
                                    choices)
            != Answer::Yes)
            return;
        // Created after the prompts, so the wait cursor covers only the key creation. On an Error
        // it is destroyed before the catch block opens its warning.
        const WaitCursor wait;
        const DkimKeySet made =
            CreateDkimKeys(domain_, selector, choices[0].checked ? DkimAlgorithm::Ed25519 : DkimAlgorithm::Rsa);
        // The name of the set that was made, not the typed text, is what the rows carry, so the
        // search below needs this one.
        selector = made.name;
    } catch (const Error& e) {
        Ui().warning(this, e.text());
        return;
    }
    reload();
    // reload restores the earlier selection, so the new set is selected here, by its first row.
    for (int i = 0; i < TreeWidget1->topLevelItemCount(); ++i)
        if (TreeWidget1->topLevelItem(i)->data(0, Qt::UserRole).toString() == selector) {
            TreeWidget1->setCurrentItem(TreeWidget1->topLevelItem(i));
            break;
        }
}

// Takes over the job and runs it to its end with all buttons off except copying. Callers check
// dnsRunning() first, because assigning job_ would destroy a job still held there.
void TDkimDlg::startJob(std::unique_ptr<DkimDnsJob> job)
{
    job_ = std::move(job);
    for (QPushButton* b : {Button1, Button2, Button3, Button4, Button5, Button6, Button8})
        b->setEnabled(false);
    // Override cursors are stacked by Qt, so this one needs exactly one restoreOverrideCursor,
    // which the ended handler does.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // What the job says is shown once it has ended, without the hourglass.
    auto said = std::make_shared<std::optional<std::pair<MessageKind, QString>>>();
    connect(job_.get(), &DkimDnsJob::checked, this, [this](const QList<DkimDnsResult>& results) { dns_ = results; });
    // The lambdas run after startJob has returned, so they share the message through a shared_ptr
    // instead of referring to a local variable. It stays empty if the job has nothing to say, and
    // then no box opens.
    connect(job_.get(), &DkimDnsJob::used, this, [said](bool ok, const QString& text) {
        *said = std::pair{ok ? MessageKind::Information : MessageKind::Warning, text};
    });
    connect(job_.get(), &BackgroundJob::failed, this,
            [said](const QString& reason) { *said = std::pair{MessageKind::Error, reason}; });
    connect(job_.get(), &BackgroundJob::ended, this, [this, said] {
        QApplication::restoreOverrideCursor();
        // Its last signal is being delivered: the object goes once that is over.
        job_.release()->deleteLater();
        // reload does not cover the close button, so it is enabled here, before the try, and works
        // even if reload throws.
        Button8->setEnabled(true);
        try {
            // Runs after the job has been let go, because reload takes the button states from
            // dnsRunning(). An Error here replaces what the job said, so only one box opens.
            reload();
        } catch (const Error& e) {
            *said = std::pair{MessageKind::Error, e.text()};
        }
        if (*said)
            Ui().message(this, (*said)->first, (*said)->second, Buttons::Ok);
        // Sent after the message box has returned, so a listener finds the list already rebuilt
        // and the outcome shown.
        Q_EMIT dnsFinished();
    });
    job_->start();
}

// Hands the job the name of the chosen set. The outcome comes back through the used signal, and
// the reload at the end shows the new state.
void TDkimDlg::Button2Click()
{
    const DkimKeySet* set = chosen();
    if (!set || dnsRunning())
        return;
    if (set->state == DkimKeyState::Signing) {
        Ui().information(this, u"このドメインのメールには、すでにこの鍵で署名しています。"_qs);
        return;
    }
    startJob(std::make_unique<DkimDnsJob>(domain_, set->name));
}

// Asks for the records of all sets, not just the chosen one, so the DNS column is filled for the
// whole list at once.
void TDkimDlg::Button3Click()
{
    if (sets_.isEmpty() || dnsRunning())
        return;
    QList<DkimPublication> records;
    for (const DkimKeySet& set : sets_)
        records += set.publications();
    startJob(std::make_unique<DkimDnsJob>(domain_, records));
}

void TDkimDlg::Button4Click()
{
    const DkimKeySet* set = chosen();
    if (!set)
        return;
    QString question = DkimRemovalQuestion(*set);
    // An empty text means there is no special question for this set, so the ordinary one is asked.
    // It adds a note on leaving the DNS record in place while the set is still needed.
    if (question.isEmpty())
        question = u"セレクタ "_qs + set->name + u" の鍵を削除しますか？"
                   + (set->stillNeeded() ? u"\n(DNS のレコードは、送ったメールの確認のため、あと数日は残してください。)"_qs
                                         : QString());
    if (Ui().confirm(this, question, Buttons::YesNoDefaultNo) != Answer::Yes)
        return;
    try {
        RemoveDkimKeys(domain_, set->name);
    } catch (const Error& e) {
        Ui().warning(this, e.text());
    }
    // Reloads after a failure too, so the list shows what is stored now. After a removal no row is
    // current and the memo is empty.
    reload();
}

// Exports the keys of the whole domain, whichever row is selected. Success also ends in a warning,
// because the file holds private keys.
void TDkimDlg::Button5Click()
{
    const QString path = Ui().saveFileName(this, u"DKIM の鍵 (*.txt)"_qs, u"txt"_qs);
    if (path.isEmpty())
        return;
    try {
        const WaitCursor wait;
        ExportDkimKeys(domain_, path);
    } catch (const Error& e) {
        Ui().warning(this, e.text());
        return;
    }
    Ui().warning(this, DkimKeyFileWarning(path));
}

void TDkimDlg::Button6Click()
{
    const QString path = Ui().openFileName(this, u"DKIM の鍵 (*.txt)"_qs, u"txt"_qs);
    if (path.isEmpty())
        return;
    // Declared outside the try, because the message below reports it after the keys have been
    // reloaded.
    DkimImportOutcome outcome;
    try {
        const WaitCursor wait;
        outcome = ImportDkimKeys(domain_, path);
    } catch (const Error& e) {
        Ui().warning(this, e.text());
        return;
    }
    reload();
    QString text = u"DKIM の鍵を "_qs + QString::number(outcome.added) + u" 組取り込みました。";
    // waitingInstead names a selector that was imported but is not used for signing yet. The extra
    // line tells the user which button puts it to use.
    if (!outcome.waitingInstead.isEmpty())
        text += u"\nセレクタ "_qs + outcome.waitingInstead + u" は、「この鍵で署名」を押すまで署名に使いません。";
    Ui().information(this, text + u"\n\n" + DkimKeyFileWarning(path));
}

// Copies the memo exactly as showRecord filled it. That method enables this button only while a
// set is chosen, so there are records to copy.
void TDkimDlg::Button7Click()
{
    QApplication::clipboard()->setText(Memo1->toPlainText());
}

// Esc and the window's close button also end up here, so disabling Button8 alone would not keep
// the dialog open during a job.
void TDkimDlg::reject()
{
    // The job's answer still has to arrive in this dialog.
    if (!dnsRunning())
        QDialog::reject();
}

}  // namespace yorukana
