/*
 * Adds a magazine or edits a stored one, moving values between the controls and a MagazineRecord.
 * Both public constructors lead to the private one, which builds the controls, fills the signature
 * list and then loads either the defaults or the stored record. The text fields sit in one array
 * indexed by MagazineField, so loading, saving and focusing a refused field share the same lookup.
 * OK gathers a record, validates it and then inserts or updates by mode. The signature editor
 * lives as long as the dialog, while the DKIM dialog is made for each click.
 */
#include "mainwindow/FMagzineDlg.h"

#include "compose/FSignDlg.h"
#include "compose/HtmlTemplates.h"
#include "compose/Signatures.h"
#include "controls/ByteLimitEdit.h"
#include "controls/DialogButtons.h"
#include "controls/UserInterface.h"
#include "platform/Error.h"
#include "sending/FDkimDlg.h"
#include "sending/SendConfirmation.h"
#include "store/Store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace yorukana {
namespace {

// The position in this array is the position in the record's fieldNames, and it also pairs with
// the edit names and the grid cells in buildControls. Reordering it would attach stored names to
// other fields.
constexpr MagazineField kNameFields[] = {
    MagazineField::Flag1Name, MagazineField::Flag2Name, MagazineField::Flag3Name, MagazineField::Count1Name,
    MagazineField::Count2Name, MagazineField::Date1Name, MagazineField::Date2Name,
};

// Counts from Name, so Name is slot 0 and the field declared right after it is slot 1. Inserting
// or moving enumerators changes the slots.
int Slot(MagazineField field)
{
    return int(field) - int(MagazineField::Name);
}

// Runs while the constructor's argument is evaluated, so a missing magazine or a store error is
// thrown before any part of the dialog exists.
StoredMagazine MagazineToEdit(int magIdx)
{
    std::optional<MagazineRecord> record = ReadMagazine(magIdx);
    if (!record)
        throw StoreError(u"マガジン " + QString::number(magIdx) + u" はありません。");
    return StoredMagazine{magIdx, std::move(*record)};
}

}  // namespace

TMagzineDlg::TMagzineDlg(QWidget* parent) : TMagzineDlg(std::nullopt, parent) {}

TMagzineDlg::TMagzineDlg(int magIdx, QWidget* parent) : TMagzineDlg(MagazineToEdit(magIdx), parent) {}

TMagzineDlg::TMagzineDlg(const std::optional<StoredMagazine>& stored, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("マガジン名"));
    setModal(true);
    // Must come before everything below: until then the control pointers are null and the edit
    // slots are empty.
    buildControls();
    // A child of the dialog, so it is freed with it and needs no delete.
    signEditor_ = new TSignDlg(this);
    const QStringList signatures = ListSignatureFiles();
    ComboBox1->addItems(signatures);
    // Adding items to an empty combo box selects the first one by itself; this puts it back to no
    // signature.
    ComboBox1->setCurrentIndex(-1);
    if (!stored) {
        mode_ = MagazineDialogMode::Add;
        const QStringList defaults = DefaultFieldNames();
        // value(i) gives an empty string past the end, so a shorter list of defaults just leaves
        // the remaining fields blank.
        for (int i = 0; i < 7; ++i)
            edit(kNameFields[i])->setText(defaults.value(i));
        CheckBox2->setChecked(DefaultUtf8WhenNeeded());
        return;
    }
    mode_ = MagazineDialogMode::Edit;
    loadStored(*stored, signatures);
}

void TMagzineDlg::buildControls()
{
    // Besides making the edit, this records it in the slot of its field, which is what edit()
    // looks up later. A field never passed through here would give a null pointer when the record
    // is loaded or read.
    auto makeEdit = [this](MagazineField field, const char* name, bool japanese) {
        auto* e = new ByteLimitEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setByteLimit(MagazineFieldByteLimit(field));
        e->setJapaneseInput(japanese);
        e->setToolTip(ByteLimitEdit::unrepresentableHint());
        edits_[size_t(Slot(field))] = e;
        return e;
    };

    auto* top = new QGridLayout;
    auto addRow = [top](QWidget* label, QWidget* field) {
        // An empty QGridLayout already counts one row, so the first pair lands in row 1, the next
        // in row 2, and so on. Rows thus appear in the order of the calls.
        const int row = top->rowCount();
        top->addWidget(label, row, 0);
        top->addWidget(field, row, 1);
    };
    addRow(new QLabel(QStringLiteral("マガジン名"), this), makeEdit(MagazineField::Name, "Edit1", true));
    addRow(new QLabel(QStringLiteral("発行者名"), this), makeEdit(MagazineField::Owner, "Edit2", true));
    // The address's domain signs with its DKIM key: the keys sit beside the address.
    Button3 = new QPushButton(QStringLiteral("DKIM 署名..."), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a field could
    // then press this one instead of OK.
    Button3->setAutoDefault(false);
    Button3->setToolTip(QStringLiteral("このアドレスのドメインのメールに付ける DKIM 署名の鍵 (同じドメインのマガジンで共通)"));
    connect(Button3, &QPushButton::clicked, this, &TMagzineDlg::Button3Click);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(makeEdit(MagazineField::Address, "Edit3", false), 1);
    addressRow->addWidget(Button3);
    auto* addressField = new QWidget(this);
    addressField->setLayout(addressRow);
    addressRow->setContentsMargins(0, 0, 0, 0);
    addRow(new QLabel(QStringLiteral("メールアドレス"), this), addressField);

    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    // The full-width spaces line the caption up with the four-character ones above it;
    // rich text would fold them into one unless told to keep them.
    Label4->setText(QStringLiteral("<a href=\"sign\" style=\"white-space:pre\">署　　　名</a>"));
    Label4->setTextFormat(Qt::RichText);
    Label4->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Label4->setFocusPolicy(Qt::StrongFocus);
    Label4->setCursor(Qt::PointingHandCursor);
    // Reached by Tab like the fields around it, so it shows where the focus is.
    Label4->setStyleSheet(QStringLiteral("QLabel { border: 1px solid transparent; }"
                                         "QLabel:focus { border: 1px dotted palette(highlight); }"));
    // The keys that open the signature editor are caught in eventFilter; the mouse goes through
    // linkActivated.
    Label4->installEventFilter(this);
    connect(Label4, &QLabel::linkActivated, this, &TMagzineDlg::Label4Click);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setMinimumContentsLength(16);
    addRow(Label4, ComboBox1);

    addRow(new QLabel(QStringLiteral("メール宛名"), this), makeEdit(MagazineField::Atena, "Edit4", true));
    ByteLimitEdit* url = makeEdit(MagazineField::UnsubscribeUrl, "Edit12", false);
    url->setPlaceholderText(QStringLiteral("https://example.jp/stop?t={token}"));
    // Replaces the general hint makeEdit has set on this edit.
    url->setToolTip(QStringLiteral("読者が配信停止するページの URL (空でもかまいません)。{token} はメンバーごとの配信停止トークンに"
                                   "置き換わります。\n差し込みのあるメールと「個別に送信」のメールには、この URL とワンクリック"
                                   "配信停止をヘッダに入れます。\nグループ送信のメールは誰宛てかを示さないため、URL は入れず、"
                                   "マガジンのメールアドレス宛ての配信停止だけを入れます。"));
    addRow(new QLabel(MagazineFieldLabel(MagazineField::UnsubscribeUrl), this), url);

    // The magazine's default for its issues; the mail page may change it for one issue.
    CheckBox3 = new QCheckBox(QStringLiteral("HTML でも送る"), this);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox3->setToolTip(QStringLiteral("本文を Markdown として読んだ HTML を、テキストと一緒に送ります (multipart/alternative)。\n"
                                         "テンプレートは組み込みのもののほか、ドキュメントフォルダの HTMLテンプレート フォルダの "
                                         "HTML ファイルを使えます。"));
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(false);
    // The visible text may combine caption and name, but the item's data is the bare name. Lookups
    // and the stored value use the data, so the text can change freely.
    for (const HtmlTemplate& t : ListHtmlTemplates())
        ComboBox2->addItem(t.caption == t.name ? t.name : t.caption + u" (" + t.name + u')', t.name);
    ComboBox2->setCurrentIndex(ComboBox2->findData(DefaultHtmlTemplateName()));
    auto* htmlRow = new QHBoxLayout;
    htmlRow->setContentsMargins(0, 0, 0, 0);
    htmlRow->addWidget(CheckBox3);
    htmlRow->addWidget(new QLabel(QStringLiteral("テンプレート"), this));
    htmlRow->addWidget(ComboBox2, 1);
    auto* htmlField = new QWidget(this);
    htmlField->setLayout(htmlRow);
    addRow(new QLabel(QStringLiteral("HTML メール"), this), htmlField);
    top->setColumnStretch(1, 1);

    auto* groupTitle = new QLabel(QStringLiteral("フラグ名称"), this);
    QFont bold = groupTitle->font();
    bold.setBold(true);
    groupTitle->setFont(bold);

    // Flags in the left column, counters and dates in the right one.
    auto* names = new QGridLayout;
    const char* editNames[] = {"Edit5", "Edit6", "Edit7", "Edit8", "Edit9", "Edit10", "Edit11"};
    for (int i = 0; i < 7; ++i) {
        const MagazineField field = kNameFields[i];
        // The first three fields fill the left pair of columns, the other four the right pair.
        // Index 2 goes to column 0, row 2; index 3 starts over at column 2, row 0; index 6 ends at
        // column 2, row 3. Each edit sits one column right of its label.
        const int column = i < 3 ? 0 : 2;
        const int row = i < 3 ? i : (i - 3);
        names->addWidget(new QLabel(MagazineFieldLabel(field), this), row, column);
        names->addWidget(makeEdit(field, editNames[i], true), row, column + 1);
    }

    CheckBox2 = new QCheckBox(Utf8ChoiceCaption(), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setToolTip(QStringLiteral(
        "① ㈱ Ⅰ ㍻ などの NEC 特殊文字、髙 﨑 德 などの IBM 拡張文字（機種依存文字）は ISO-2022-JP の文字ではなく、\n"
        "多くのメールソフトで「?」や文字化けになります。𠮷 や絵文字は ISO-2022-JP では送れません。\n"
        "オンにすると、そのような文字を含むメールだけを UTF-8 で送ります。それ以外のメールは ISO-2022-JP のままです。\n"
        "オフにすると、機種依存文字はそのまま ISO-2022-JP で送り（読めるメールソフトもあります）、𠮷 や絵文字は「?」になります。"));

    CheckBox1 = new QCheckBox(QStringLiteral("個別に送信"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setToolTip(QStringLiteral("ONにした場合には送信に時間がかかります。"));

    const OkCancelRow buttons = MakeOkCancelRow(this);
    Button1 = buttons.ok;
    Button2 = buttons.cancel;
    connect(Button1, &QPushButton::clicked, this, &TMagzineDlg::Button1Click);
    // Index 0 puts the box ahead of what the shared OK and Cancel row already holds.
    buttons.layout->insertWidget(0, CheckBox1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(6);
    layout->addWidget(groupTitle);
    layout->addLayout(names);
    layout->addSpacing(6);
    layout->addWidget(CheckBox2);
    layout->addSpacing(6);
    layout->addLayout(buttons.layout);
    // Keeps the dialog at the size its layout asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The signatures must be the very list the combo box was filled from, in the same order, because
// the index found in it is used directly as the combo box index.
void TMagzineDlg::loadStored(const StoredMagazine& stored, const QStringList& signatures)
{
    magIdx_ = stored.magIdx;
    const MagazineRecord& r = stored.record;
    edit(MagazineField::Name)->setText(r.name);
    edit(MagazineField::Owner)->setText(r.owner);
    edit(MagazineField::Address)->setText(r.address);
    edit(MagazineField::Atena)->setText(r.atena);
    edit(MagazineField::UnsubscribeUrl)->setText(r.unsubscribeUrl);
    for (int i = 0; i < 7; ++i)
        edit(kNameFields[i])->setText(r.fieldNames.value(i));
    CheckBox1->setChecked(r.useUserName);
    CheckBox2->setChecked(r.utf8WhenNeeded);
    ComboBox1->setCurrentIndex(SignatureIndex(signatures, r.sign));
    CheckBox3->setChecked(r.sendHtml);
    // An empty template in the record means the default one, the reverse of what record() does
    // when storing.
    const QString name = r.htmlTemplate.isEmpty() ? DefaultHtmlTemplateName() : r.htmlTemplate;
    if (ComboBox2->findData(name) < 0)
        // A file gone since it was chosen: shown as it is named, refused by OK.
        ComboBox2->addItem(name + QStringLiteral(" (見つかりません)"), name);
    // Always finds an entry, since a name that was not listed has just been added.
    ComboBox2->setCurrentIndex(ComboBox2->findData(name));
}

// A field that lies before Name gives a negative slot, which becomes a huge number as size_t, so
// the one upper bound turns away both ends.
ByteLimitEdit* TMagzineDlg::edit(MagazineField field) const
{
    // The template is chosen from a list, not typed.
    if (field == MagazineField::None || size_t(Slot(field)) >= edits_.size())
        return nullptr;
    return edits_[size_t(Slot(field))];
}

QString TMagzineDlg::magazineName() const
{
    return edit(MagazineField::Name)->text();
}

// Takes the texts exactly as typed, without trimming. It only reads the controls, so it can be
// called without changing the dialog.
MagazineRecord TMagzineDlg::record() const
{
    MagazineRecord r;
    r.name = edit(MagazineField::Name)->text();
    r.owner = edit(MagazineField::Owner)->text();
    r.address = edit(MagazineField::Address)->text();
    r.atena = edit(MagazineField::Atena)->text();
    r.unsubscribeUrl = edit(MagazineField::UnsubscribeUrl)->text();
    // With nothing chosen, the signature stays as a fresh record has it.
    if (ComboBox1->currentIndex() >= 0)
        r.sign = ComboBox1->currentText();
    // Appends in array order, the order in which loadStored hands the names back to the edits.
    for (MagazineField field : kNameFields)
        r.fieldNames << edit(field)->text();
    r.useUserName = CheckBox1->isChecked();
    r.sendHtml = CheckBox3->isChecked();
    // The default template is stored as none, so a magazine follows the default.
    const QString name = ComboBox2->currentData().toString();
    r.htmlTemplate = name == DefaultHtmlTemplateName() ? QString() : name;
    r.utf8WhenNeeded = CheckBox2->isChecked();
    return r;
}

// Works on the address as it stands in the field, stored or not. Without a domain there is nothing
// to tie a key to, so the user is sent back to the address.
void TMagzineDlg::Button3Click()
{
    const QString address = edit(MagazineField::Address)->text().trimmed();
    if (DkimDomainOf(address).isEmpty()) {
        Ui().warning(this, QStringLiteral("DKIM の鍵は差出人アドレスのドメインごとに作ります。先にメールアドレスを入力してください。"));
        edit(MagazineField::Address)->setFocus();
        return;
    }
    // Covers only the construction, whose errors are shown here and leave the magazine dialog
    // open.
    try {
        dkimDialog_ = new TDkimDlg(address, this);
    } catch (const Error& e) {
        Ui().error(this, e.text());
        return;
    }
    dkimDialog_->exec();
    // Deleting the dialog also clears the QPointer, so dkimDialog_ is null again once this
    // returns.
    delete dkimDialog_;
}

// A refused field keeps the dialog open for correction, while an error thrown by the check or the
// store is shown and the dialog still closes as accepted.
void TMagzineDlg::Button1Click()
{
    // Taken once, so the values that are checked are the values that are stored.
    const MagazineRecord r = record();
    try {
        if (const auto problem = ValidateMagazine(r, mode_)) {
            Ui().warning(this, problem->message);
            // The template has no edit and needs its own branch. For a problem tied to no field,
            // edit() returns null and the focus stays where it is.
            if (problem->field == MagazineField::HtmlTemplate)
                ComboBox2->setFocus();
            else if (ByteLimitEdit* e = edit(problem->field))
                e->setFocus();
            return;
        }
        // Adding takes over the new number, which the caller can then read through magIdx(). If
        // the insert throws, the number stays -1.
        if (mode_ == MagazineDialogMode::Edit)
            UpdateMagazine(magIdx_, r);
        else
            magIdx_ = InsertMagazine(r);
    } catch (const Error& e) {
        // The caller goes on as after OK: the list is read again and shows what was stored.
        Ui().error(this, e.text());
    }
    accept();
}

bool TMagzineDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Label4 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            Label4Click();
            // Consumes the key; passed on, Enter would reach the dialog and press its default
            // button. Other keys and events take the normal way.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Opens the editor on the chosen signature. The list is refilled however the editor was closed, so
// changes to the signature files show up at once.
void TMagzineDlg::Label4Click()
{
    signEditor_->start(ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString());
    signEditor_->exec();
    refillSignatures();
}

void TMagzineDlg::refillSignatures()
{
    // Remembered by name before the list is emptied, because the indexes may shift when files come
    // or go.
    const QString chosen = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
    ComboBox1->clear();
    ComboBox1->addItems(ListSignatureFiles());
    // A name no longer listed gives -1 from findText, so the box ends with no signature instead of
    // a neighbouring one. The explicit -1 undoes the automatic choice of the first item.
    ComboBox1->setCurrentIndex(chosen.isEmpty() ? -1 : ComboBox1->findText(chosen));
}

}  // namespace yorukana
