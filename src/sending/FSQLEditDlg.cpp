/*
 * Runs a modal editor in which a send condition is put together, checked, loaded and saved. The
 * memo alone holds the condition: the lists above it only make pieces of text to insert, and a
 * check, a save or OK reads the memo afresh. Text enters it through EditorTextFromDisplayForm and
 * leaves it through DisplayFormFromEditor. The check button and OK share one cancellable
 * translation against the field names, but only OK with a valid result keeps the SQL and closes
 * the dialog, so sql_ means something only after acceptance.
 */
#include "sending/FSQLEditDlg.h"

#include "controls/CancellableWork.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "platform/Error.h"
#include "platform/TextFile.h"
#include "sending/ConditionFiles.h"
#include "sending/ConditionText.h"
#include "sending/Conditions.h"

#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

namespace yorukana {
namespace {

const QString kFilter = u"条件式(*.whr)"_qs;
const QString kSuffix = u"whr"_qs;

// The list cannot be typed into, so its current text is one of its items, or empty while the index
// is -1. The minimum length reserves room for ten characters, which matters for the operator and
// value lists: they start empty and are filled only when a field is chosen.
QComboBox* MakeChoice(const QString& name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    box->setMinimumContentsLength(10);
    return box;
}

// The buddy has to exist already, so each list is created before the label that belongs to it.
QLabel* MakeLabel(const QString& name, const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

// The button shows an icon and no text, so the tool tip is the one place that tells the user what
// it does.
QToolButton* MakeSpeedButton(const QString& name, QStyle::StandardPixmap icon, const QString& hint, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

TSQLEditDlg::TSQLEditDlg(const QStringList& fieldNames, const QString& display, QWidget* parent)
    : QDialog(parent), fieldNames_(fieldNames)
{
    setObjectName(u"SQLEditDlg"_qs);
    setWindowTitle(u"条件エディタ"_qs);
    setModal(true);

    ComboBox1 = MakeChoice(u"ComboBox1"_qs, this);
    ComboBox1->addItems(fieldNames_);
    // Adding items to an empty list selects the first one. Index -1 undoes that, so no field
    // counts as chosen until the user picks one, and Button1Click inserts nothing before then.
    ComboBox1->setCurrentIndex(-1);
    Label1 = MakeLabel(u"Label1"_qs, u"項目"_qs, ComboBox1, this);
    Button1 = new QPushButton(u"項目挿入"_qs, this);
    Button1->setObjectName(u"Button1"_qs);
    SpeedButton1 = MakeSpeedButton(u"SpeedButton1"_qs, QStyle::SP_DialogOpenButton, u"条件式を開く"_qs, this);
    SpeedButton2 = MakeSpeedButton(u"SpeedButton2"_qs, QStyle::SP_DialogSaveButton, u"条件式を保存"_qs, this);
    ComboBox2 = MakeChoice(u"ComboBox2"_qs, this);
    Label2 = MakeLabel(u"Label2"_qs, u"条件"_qs, ComboBox2, this);
    ComboBox3 = MakeChoice(u"ComboBox3"_qs, this);
    Label3 = MakeLabel(u"Label3"_qs, u"値"_qs, ComboBox3, this);
    ComboBox4 = MakeChoice(u"ComboBox4"_qs, this);
    ComboBox4->addItems(ConnectorChoices());
    ComboBox4->setCurrentIndex(-1);
    Label4 = MakeLabel(u"Label4"_qs, u"結合子"_qs, ComboBox4, this);
    Button5 = new QPushButton(u"結合子挿入"_qs, this);
    Button5->setObjectName(u"Button5"_qs);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_qs);
    // Names, operators and SQL are typed half-width: the input method stays off.
    Memo1->setAttribute(Qt::WA_InputMethodEnabled, false);
    // A long condition stays on one line and is scrolled sideways, so the line breaks on screen
    // are the ones really in the text.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(EditorTextFromDisplayForm(display));

    Button2 = new QPushButton(u"チェック"_qs, this);
    Button2->setObjectName(u"Button2"_qs);
    Button3 = new QPushButton(u"OK"_qs, this);
    Button3->setObjectName(u"Button3"_qs);
    Button4 = new QPushButton(u"キャンセル"_qs, this);
    Button4->setObjectName(u"Button4"_qs);

    // Connected only after the list was filled and reset to -1 above: those index changes would
    // otherwise already run ComboBox1Change while the dialog is being built.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TSQLEditDlg::ComboBox1Change);
    connect(Button1, &QPushButton::clicked, this, &TSQLEditDlg::Button1Click);
    connect(Button5, &QPushButton::clicked, this, &TSQLEditDlg::Button5Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TSQLEditDlg::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TSQLEditDlg::SpeedButton2Click);
    connect(Button2, &QPushButton::clicked, this, &TSQLEditDlg::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TSQLEditDlg::Button3Click);
    // Cancel goes straight to reject: nothing is translated and sql_ keeps its value.
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Label2, 0, 1);
    grid->addWidget(Label3, 0, 2);
    grid->addWidget(ComboBox1, 1, 0);
    grid->addWidget(ComboBox2, 1, 1);
    grid->addWidget(ComboBox3, 1, 2);
    grid->addWidget(Button1, 1, 3);
    auto* files = new QHBoxLayout;
    files->setSpacing(0);
    files->addWidget(SpeedButton1);
    files->addWidget(SpeedButton2);
    grid->addLayout(files, 1, 4);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(ComboBox4, 3, 0);
    grid->addWidget(Button5, 3, 3);
    grid->setColumnStretch(5, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button2);
    buttons->addStretch();
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
    setFixedSize(600, 420);
}

// Converts the memo's text at each call, so the result follows later typing and can differ from
// the text that was last checked.
QString TSQLEditDlg::displayForm() const
{
    return DisplayFormFromEditor(Memo1->toPlainText());
}

// Works through the list's own change signal, which fills the operators and values as a click
// would. The index counts from 0. Setting the index already chosen sends no signal, so the other
// two lists then keep their choices.
void TSQLEditDlg::chooseField(int index)
{
    ComboBox1->setCurrentIndex(index);
}

// Operators and values depend on the kind of the field, so both lists are emptied first and
// refilled for the new one. With index -1 they stay empty.
void TSQLEditDlg::ComboBox1Change(int index)
{
    ComboBox2->clear();
    ComboBox3->clear();
    if (index < 0)
        return;
    // The list counts from 0 and the items from 1: the first entry, index 0, is item 1.
    // Button1Click makes the same shift.
    const ItemKind kind = ItemKindAt(index + 1);
    ComboBox2->addItems(ItemOperators(kind));
    ComboBox3->addItems(ItemValues(kind));
    ComboBox2->setCurrentIndex(0);
    ComboBox3->setCurrentIndex(0);
}

void TSQLEditDlg::insertAtCaret(const QString& text)
{
    // Two cursors are needed. Inserting through the memo's own cursor would replace a selection;
    // the second one has none, so with characters 2 to 5 selected the text goes in at position 2
    // and the selected ones move behind it.
    QTextCursor caret = Memo1->textCursor();
    QTextCursor at(Memo1->document());
    at.setPosition(caret.selectionStart());
    at.insertText(EditorTextFromDisplayForm(text));
    // The move drops the selection and leaves the caret after all the text, so the next item or
    // connector is appended unless the user moves the caret back.
    caret.movePosition(QTextCursor::End);
    Memo1->setTextCursor(caret);
    Memo1->setFocus();
}

// Inserts one comparison made from the three lists. The operator is passed as its text but the
// value as its index, so the order of the entries from ItemValues matters to ItemText.
void TSQLEditDlg::Button1Click()
{
    const int index = ComboBox1->currentIndex();
    if (index < 0)
        return;
    insertAtCaret(ItemText(index + 1, ComboBox1->currentText(), ComboBox2->currentText(), ComboBox3->currentIndex(),
                           QDate::currentDate()));
    Memo1->setToolTip(u"さらに条件を続けるには、and(かつ) or(または)を入力してください。"_qs);
}

// A connector needs something before it, so nothing goes into an empty memo. A memo with only
// spaces or a line break does not count as empty.
void TSQLEditDlg::Button5Click()
{
    if (Memo1->document()->isEmpty())
        return;
    insertAtCaret(ConnectorText(ComboBox4->currentIndex()));
}

// Replaces the whole memo with a file's condition. An empty path ends it with the memo untouched.
// Loaded text is not checked here; that waits for the check button or OK.
void TSQLEditDlg::SpeedButton1Click()
{
    const QString path = Ui().openFileNameIn(this, ConditionFolder(), kFilter, kSuffix);
    if (path.isEmpty())
        return;
    Memo1->clear();
    try {
        Memo1->setPlainText(EditorTextFromDisplayForm(LoadConditionFile(path)));
    } catch (const FileError& e) {
        Ui().error(this, e.text());
    }
}

// Saves the text as it stands, without a check, so an unfinished condition can be put aside and
// taken up later. An empty memo is not saved, and no file name is asked for.
void TSQLEditDlg::SpeedButton2Click()
{
    if (Memo1->document()->isEmpty())
        return;
    const QString path = Ui().saveFileNameIn(this, ConditionFolder(), kFilter, kSuffix);
    if (path.isEmpty())
        return;
    try {
        if (SaveConditionFile(path, displayForm()))
            Ui().information(this, Utf8SavedNotice());
    } catch (const FileError& e) {
        Ui().error(this, e.text());
    }
}

// The work writes its result into a local variable through a reference, so this relies on
// RunCancellable coming back, normally or by an exception, only once the work has ended. Errors
// other than a cancel pass on to the caller.
std::optional<TranslatedCondition> TSQLEditDlg::translateAndCheck()
{
    // Read here: the check runs on a thread of its own, which must not touch the memo.
    const QString display = displayForm();
    TranslatedCondition condition;
    try {
        // The wait cursor lasts as long as the try block, so it is gone before the caller shows a
        // message.
        const WaitCursor wait;
        RunCancellable(this, u"条件式をチェックしています..."_qs, [&](const CancelFlag& cancel) {
            condition = TranslateAndCheck(display, fieldNames_, &cancel);
        });
    } catch (const ConditionCancelled&) {
        return std::nullopt;  // stopped by the publisher: the memo stays as it is
    }
    return condition;
}

// Only reports: neither a valid nor an invalid result is kept, and the dialog stays open.
void TSQLEditDlg::Button2Click()
{
    const std::optional<TranslatedCondition> condition = translateAndCheck();
    if (!condition)
        return;
    if (condition->check.valid)
        Ui().information(this, u"エラーはありません。"_qs);
    else
        Ui().warning(this, ConditionWarning(condition->check, fieldNames_));
}

// Translates again even right after a successful check, because the memo may have been edited
// since. A cancel or an invalid condition leaves the dialog open with sql_ unchanged.
void TSQLEditDlg::Button3Click()
{
    const std::optional<TranslatedCondition> condition = translateAndCheck();
    if (!condition)
        return;
    if (!condition->check.valid) {
        Ui().warning(this, ConditionWarning(condition->check, fieldNames_));
        return;
    }
    // Set before accept, so the SQL is in place when the opener's wait for the dialog ends.
    sql_ = condition->sql;
    accept();
}

}  // namespace yorukana
