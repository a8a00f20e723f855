/*
 * Builds the import dialog and turns its state into the column mapping and options that the import
 * takes. The constructor fills the entry list and, when an encoding doubt is passed in, adds a
 * choice between two readings of the file. 上へ and 下へ reorder the entries by swapping the contents
 * of two neighbouring rows. OK reads the list back from top to bottom, runs its checks and only
 * then records the mapping and options and closes, so the caller reads them after the dialog was
 * accepted.
 */
#include "members/FImportDlg.h"

#include "controls/DialogButtons.h"
#include "controls/UserInterface.h"
#include "members/Consent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace yorukana {

TImportDlg::TImportDlg(const QStringList& fieldNames, QWidget* parent, const std::optional<EncodingDoubt>& doubt)
    : QDialog(parent), fieldNames_(fieldNames)
{
    setWindowTitle(u"インポート"_qs);
    setModal(true);
    // The member starts as all zeros, which would name field 0 at every position; -1 is the mark
    // for a position without a field, so the mapping is empty until OK.
    mapping_.fill(-1);

    Label1 = new QLabel(u"並び順"_qs, this);
    Label1->setObjectName(u"Label1"_qs);
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(u"CheckListBox1"_qs);
    CheckListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    // An item built with the list as its parent is appended to it, so row numbers follow field
    // numbers until the first move.
    for (const ImportEntry& entry : ImportEntries(fieldNames)) {
        auto* item = new QListWidgetItem(entry.text, CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.checked ? Qt::Checked : Qt::Unchecked);
    }
    CheckBox1 = new QCheckBox(u"１行目を項目見出しとして使用"_qs, this);
    CheckBox1->setObjectName(u"CheckBox1"_qs);
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(u"重複する場合は置き換える"_qs, this);
    CheckBox2->setObjectName(u"CheckBox2"_qs);
    CheckBox2->setChecked(true);
    // No answer is chosen for the publisher: the record says what they said.
    Label3 = new QLabel(u"同意の取得方法"_qs, this);
    Label3->setObjectName(u"Label3"_qs);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(u"ComboBox1"_qs);
    ComboBox1->setEditable(true);
    // Words typed by the publisher stay in the edit line and are not added to the choices on
    // Enter.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems(CommonConsentMethods());
    // A combo box selects its first item when items are added to it while empty. Index -1 undoes
    // that, which leaves the text empty and lets the placeholder show.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->lineEdit()->setPlaceholderText(u"選ぶか、入力してください"_qs);
    ComboBox1->setToolTip(u"このファイルのメンバーが、マガジンを受け取ることにどう同意したか。"
                          u"同意の記録として、取り込む行ごとに残ります。"_qs);
    Label3->setBuddy(ComboBox1);
    Button3 = new QPushButton(u"上へ"_qs, this);
    Button3->setObjectName(u"Button3"_qs);
    Button4 = new QPushButton(u"下へ"_qs, this);
    Button4->setObjectName(u"Button4"_qs);
    connect(Button3, &QPushButton::clicked, this, &TImportDlg::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TImportDlg::Button4Click);

    const OkCancelRow buttons = MakeOkCancelRow(this);
    Button1 = buttons.ok;
    Button2 = buttons.cancel;
    // OK checks first and closes the dialog only when the entries may be used.
    connect(Button1, &QPushButton::clicked, this, &TImportDlg::Button1Click);

    auto* moves = new QVBoxLayout;
    moves->addWidget(Button3);
    moves->addWidget(Button4);
    moves->addStretch();
    auto* list = new QHBoxLayout;
    list->addWidget(CheckListBox1, 1);
    list->addLayout(moves);
    auto* layout = new QVBoxLayout(this);
    // Without a doubt GroupBox1 and its buttons stay null, and Button1Click takes the null group
    // as the sign that there is no encoding to choose.
    if (doubt) {
        // Neither reading is right for the whole file: the publisher sees the lines each
        // reading breaks on, both ways, and picks the one that reads.
        GroupBox1 = new QGroupBox(u"文字コード"_qs, this);
        GroupBox1->setObjectName(u"GroupBox1"_qs);
        Label2 = new QLabel(u"このファイルには、UTF-8 としても Shift_JIS としても読めない行があります。"
                            u"正しく読めるほうを選んでください。\n\n"_qs
                                + EncodingDoubtText(*doubt),
                            GroupBox1);
        Label2->setObjectName(u"Label2"_qs);
        // The text quotes lines of the file. The default format would render a line that looks
        // like HTML instead of showing its characters.
        Label2->setTextFormat(Qt::PlainText);
        Label2->setWordWrap(true);
        // Neither button starts checked, so OK can tell that no choice was made; sharing GroupBox1
        // as parent makes the two exclude each other.
        RadioButton1 = new QRadioButton(u"UTF-8 として読む"_qs, GroupBox1);
        RadioButton1->setObjectName(u"RadioButton1"_qs);
        RadioButton2 = new QRadioButton(u"Shift_JIS として読む"_qs, GroupBox1);
        RadioButton2->setObjectName(u"RadioButton2"_qs);
        auto* group = new QVBoxLayout(GroupBox1);
        group->addWidget(Label2);
        group->addWidget(RadioButton1);
        group->addWidget(RadioButton2);
        layout->addWidget(GroupBox1);
    }
    layout->addWidget(Label1);
    layout->addLayout(list);
    layout->addWidget(CheckBox1);
    layout->addWidget(CheckBox2);
    auto* consent = new QHBoxLayout;
    consent->addWidget(Label3);
    consent->addWidget(ComboBox1, 1);
    layout->addLayout(consent);
    layout->addLayout(buttons.layout);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The row order is the column order, and unchecked entries are listed too because the check in
// Button1Click needs them. With name unchecked at the top and address and url checked below it,
// the mapping becomes 1, 2, -1, ...: an unchecked entry takes no position.
QList<ImportEntry> TImportDlg::entries() const
{
    QList<ImportEntry> list;
    for (int row = 0; row < CheckListBox1->count(); ++row) {
        const QListWidgetItem* item = CheckListBox1->item(row);
        list.append({item->text(), item->checkState() == Qt::Checked});
    }
    return list;
}

// The entries are checked first, then the encoding choice, then the consent text. Each refusal
// returns before anything is recorded, so mapping() and options() keep their earlier values while
// the dialog stays open.
void TImportDlg::Button1Click()
{
    const QList<ImportEntry> list = entries();
    const QString problem = ImportEntriesProblem(list);
    if (!problem.isEmpty()) {
        Ui().warning(this, problem);
        return;
    }
    // The group must be tested first, since the radio buttons are null whenever it is.
    if (GroupBox1 && !RadioButton1->isChecked() && !RadioButton2->isChecked()) {
        Ui().warning(this, u"ファイルの文字コードを選んでください。"_qs);
        return;
    }
    const QString consent = ComboBox1->currentText().trimmed();
    if (const QString refusal = ConsentMethodProblem(consent); !refusal.isEmpty()) {
        Ui().warning(this, refusal);
        ComboBox1->setFocus();
        return;
    }
    options_.consent = consent;
    mapping_ = ImportMappingOfEntries(list, fieldNames_);
    options_.headingLine = CheckBox1->isChecked();
    options_.replaceDuplicates = CheckBox2->isChecked();
    // With no choice shown, the encoding keeps its default, Automatic.
    if (GroupBox1)
        options_.encoding = RadioButton1->isChecked() ? TextEncoding::Utf8 : TextEncoding::Cp932;
    accept();
}

// The entry takes its check mark and the selection along.
void TImportDlg::exchange(int row, int other)
{
    QListWidgetItem* a = CheckListBox1->item(row);
    QListWidgetItem* b = CheckListBox1->item(other);
    // Only text and check state change places; the items stay in their rows, and their flags are
    // the same throughout.
    const QString text = a->text();
    const Qt::CheckState state = a->checkState();
    a->setText(b->text());
    a->setCheckState(b->checkState());
    b->setText(text);
    b->setCheckState(state);
    // In single selection this also selects the row, so another click moves the same entry one
    // step further.
    CheckListBox1->setCurrentRow(other);
}

void TImportDlg::Button3Click()
{
    const int row = CheckListBox1->currentRow();
    // A row above 0 rules out both the top entry and -1, the value for no current row. A row can
    // be current without being selected, and then nothing moves.
    if (row > 0 && CheckListBox1->item(row)->isSelected())
        exchange(row, row - 1);
}

void TImportDlg::Button4Click()
{
    const int row = CheckListBox1->currentRow();
    // The last row has no neighbour below: with eleven entries, row 10 stays where it is.
    if (row >= 0 && row < CheckListBox1->count() - 1 && CheckListBox1->item(row)->isSelected())
        exchange(row, row + 1);
}

}  // namespace yorukana
