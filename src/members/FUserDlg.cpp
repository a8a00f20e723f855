/*
 * Builds the dialog for one member of a magazine and stores what was entered. A user index of -1
 * means a new member, any other index a stored one, and that choice decides which controls exist,
 * what is loaded and whether OK inserts or updates. Loading fills the controls and remembers
 * stored counters and dates they cannot show, so that values() can hand them back unchanged. OK
 * validates the texts, asks the publisher about suppressed or duplicate addresses, writes, and
 * closes only when the store raised no error. Pasted and dropped text goes to the dialog as a
 * whole, which sorts it into the fields.
 */
#include "members/FUserDlg.h"

#include "controls/ByteLimitEdit.h"
#include "controls/DialogButtons.h"
#include "controls/LongDatePicker.h"
#include "controls/NumberSpin.h"
#include "controls/TextDropTarget.h"
#include "controls/UserInterface.h"
#include "members/AddressText.h"
#include "members/Consent.h"
#include "members/Suppression.h"
#include "platform/DateText.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace yorukana {

// The controls must exist before load() writes into them, and both steps read userIdx_, which is
// therefore set first.
TUserDlg::TUserDlg(int magIdx, int userIdx, const QStringList& fieldNames, QWidget* parent)
    : QDialog(parent), magIdx_(magIdx), userIdx_(userIdx)
{
    setWindowTitle(QStringLiteral("ユーザ管理"));
    setModal(true);
    buildControls(fieldNames);
    load();
}

// The seven names are used by position: 0-2 label the flags, 3-4 the counters and 5-6 the dates. A
// list that is too short gives empty labels, since value() returns an empty string past the end.
void TUserDlg::buildControls(const QStringList& fieldNames)
{
    auto label = [this](const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto edit = [this](const char* name, bool japanese) {
        auto* e = new ByteLimitEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setJapaneseInput(japanese);
        e->setToolTip(ByteLimitEdit::unrepresentableHint());
        return e;
    };
    auto spin = [this](const char* name, const QString& hint) {
        auto* s = new NumberSpin(this);
        s->setObjectName(QString::fromLatin1(name));
        // A stored counter may lie outside this range; load() notices when the spin shows another
        // number and keeps the stored one aside.
        s->setRange(0, kCounterInputMax);
        s->setStep(1);
        s->setFastStep(100);
        s->setDisplayFormat(QStringLiteral("###,###,###,##0"));
        s->setToolTip(hint);
        return s;
    };
    auto picker = [this](const char* name, const QString& hint) {
        auto* p = new LongDatePicker(this);
        p->setObjectName(QString::fromLatin1(name));
        p->setToolTip(hint);
        return p;
    };

    Label1 = label(QStringLiteral("名前"), "Label1");
    Edit1 = edit("Edit1", true);
    Label2 = label(QStringLiteral("アドレス"), "Label2");
    Edit2 = edit("Edit2", false);
    Label7 = label(QStringLiteral("url"), "Label7");
    Edit3 = edit("Edit3", false);

    CheckBox1 = new QCheckBox(QStringLiteral("配信停止"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    for (int i = 0; i < 3; ++i) {
        auto* box = new QCheckBox(fieldNames.value(i), this);
        // CheckBox1 is the pause box, so the three flags are named CheckBox2 to CheckBox4.
        box->setObjectName(u"CheckBox" + QString::number(i + 2));
        box->setToolTip(fieldNames.value(i));
        flagBoxes_[size_t(i)] = box;
    }

    Label3 = label(fieldNames.value(3), "Label3");
    NumberSpin1 = spin("NumberSpin1", fieldNames.value(3));
    Label4 = label(fieldNames.value(4), "Label4");
    NumberSpin2 = spin("NumberSpin2", fieldNames.value(4));
    Label5 = label(fieldNames.value(5), "Label5");
    DateTimePicker1 = picker("DateTimePicker1", fieldNames.value(5));
    Label6 = label(fieldNames.value(6), "Label6");
    DateTimePicker2 = picker("DateTimePicker2", fieldNames.value(6));

    const OkCancelRow buttons = MakeOkCancelRow(this);
    Button1 = buttons.ok;
    Button2 = buttons.cancel;
    connect(Button1, &QPushButton::clicked, this, &TUserDlg::Button1Click);

    auto* texts = new QGridLayout;
    texts->addWidget(Label1, 0, 0);
    texts->addWidget(Edit1, 0, 1);
    texts->addWidget(Label2, 1, 0);
    texts->addWidget(Edit2, 1, 1);
    texts->addWidget(Label7, 2, 0);
    texts->addWidget(Edit3, 2, 1);
    texts->setColumnMinimumWidth(1, 300);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(CheckBox1);
    for (QCheckBox* box : flagBoxes_)
        boxes->addWidget(box);
    boxes->addStretch();

    auto* fields = new QGridLayout;
    fields->addWidget(Label3, 0, 0);
    fields->addWidget(NumberSpin1, 0, 1);
    fields->addWidget(Label5, 0, 2);
    fields->addWidget(DateTimePicker1, 0, 3);
    fields->addWidget(Label4, 1, 0);
    fields->addWidget(NumberSpin2, 1, 1);
    fields->addWidget(Label6, 1, 2);
    fields->addWidget(DateTimePicker2, 1, 3);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(texts);
    layout->addLayout(boxes);
    layout->addLayout(fields);
    // A new member gets a note field for the consent record, a stored one the list of its recorded
    // events. The other pair stays null: Button1Click tests Edit4 before using it, and load()
    // reaches ListView1 only for a stored member.
    if (userIdx_ == -1) {
        Label8 = label(QStringLiteral("同意のメモ"), "Label8");
        Edit4 = edit("Edit4", true);
        Edit4->setToolTip(QStringLiteral("同意の記録に「手入力」とともに残します (いつ、どこで、どう同意を得たかなど)。"));
        auto* note = new QHBoxLayout;
        note->addWidget(Label8);
        note->addWidget(Edit4, 1);
        layout->addLayout(note);
    } else {
        Label9 = label(QStringLiteral("同意の記録"), "Label9");
        ListView1 = new QTreeWidget(this);
        ListView1->setObjectName(QStringLiteral("ListView1"));
        ListView1->setRootIsDecorated(false);
        ListView1->setSelectionMode(QAbstractItemView::NoSelection);
        ListView1->setHeaderLabels({QStringLiteral("日時"), QStringLiteral("内容"), QStringLiteral("同意の取得方法"),
                                    QStringLiteral("メモ"), QStringLiteral("取得元")});
        ListView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        ListView1->setMinimumSize(560, 110);
        layout->addWidget(Label9);
        layout->addWidget(ListView1);
    }
    layout->addLayout(buttons.layout);
    // The dialog keeps the size its layout asks for and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Paste1 = PopupMenu1->addAction(QStringLiteral("貼り付け"));
    Paste1->setObjectName(QStringLiteral("Paste1"));
    Paste1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    Paste1->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only through a widget its action belongs to; the popup menu alone is hidden
    // most of the time, so the action is added to the dialog as well.
    addAction(Paste1);
    connect(Paste1, &QAction::triggered, this, &TUserDlg::Paste1Click);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });

    // The whole dialog is one drop target, and Ctrl+V is the dialog's paste in every
    // field: the edits give up their own drop and paste for it.
    setAcceptDrops(true);
    // This has to come after the last control is made, because the search finds only widgets that
    // already exist. It goes down through all levels, so the inner edit of a composite control is
    // reached as well.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAcceptDrops(false);
        child->installEventFilter(this);
    }
}

// For a new member the pickers stay at today and nothing is read from the store. For a stored one
// the controls take the row's values, and whatever a control cannot represent is kept beside it
// for values().
void TUserDlg::load()
{
    const QDate today = QDate::currentDate();
    DateTimePicker1->setDate(today);
    DateTimePicker2->setDate(today);
    shownDates_ = {today, today};
    if (userIdx_ == -1)
        return;

    const std::optional<MemberRow> row = ReadMember(magIdx_, userIdx_);
    if (!row)
        return;
    const MemberValues& v = row->values;
    // Kept apart from Edit2, which the publisher may change: on OK the suppression check gets the
    // new values together with this address.
    storedAddress_ = v.address;
    Edit1->setText(v.name);
    Edit2->setText(v.address);
    Edit3->setText(v.url);
    CheckBox1->setChecked(v.paused);
    for (size_t i = 0; i < 3; ++i)
        flagBoxes_[i]->setChecked(v.flags[i]);
    NumberSpin* spins[] = {NumberSpin1, NumberSpin2};
    for (size_t i = 0; i < 2; ++i) {
        spins[i]->setValue(v.counters[i]);
        // Reading the spin back shows whether it took the number. If not, the stored one is
        // remembered: -5 appears as 0 because the range starts there.
        if (spins[i]->value() != v.counters[i])
            untouchedCounters_[i] = v.counters[i];
    }
    LongDatePicker* pickers[] = {DateTimePicker1, DateTimePicker2};
    for (size_t i = 0; i < 2; ++i) {
        // A text that is no valid date leaves the picker at today and is remembered as it stands.
        const QDate stored = DateFromText(v.dates[i]);
        if (stored.isValid())
            pickers[i]->setDate(stored);
        else
            untouchedDates_[i] = v.dates[i];
        // Read back from the picker, so that values() compares with the date really shown and not
        // with the stored text.
        shownDates_[i] = pickers[i]->date();
    }
    addDate_ = row->addDate;
    for (const ConsentEntry& e : MemberConsentEvents(magIdx_, userIdx_)) {
        auto* item = new QTreeWidgetItem(ListView1, {e.time, ConsentEventText(e.event), e.detail.method, e.detail.note,
                                                     e.detail.source});
        // A long note or file name reads whole where its column cuts it.
        for (int column = 0; column < item->columnCount(); ++column)
            item->setToolTip(column, item->text(column));
    }
}

// Collects the controls into the form the store takes. A counter or date that its control could
// not show is returned as stored as long as the control still shows what it did after loading, so
// that editing only the name does not overwrite it.
MemberValues TUserDlg::values() const
{
    MemberValues v;
    v.name = Edit1->text();
    v.address = Edit2->text();
    v.url = Edit3->text();
    v.paused = CheckBox1->isChecked();
    for (size_t i = 0; i < 3; ++i)
        v.flags[i] = flagBoxes_[i]->isChecked();
    const NumberSpin* spins[] = {NumberSpin1, NumberSpin2};
    for (size_t i = 0; i < 2; ++i) {
        const qint64 shown = spins[i]->value();
        const std::optional<qint64>& stored = untouchedCounters_[i];
        // The stored number is clamped the way the spin clamps it and compared with the number
        // shown. A stored -5 clamps to 0: while the spin shows 0 the result is -5, and once it
        // shows 3 the result is 3.
        v.counters[i] = stored && shown == qBound(spins[i]->minimum(), *stored, spins[i]->maximum()) ? *stored : shown;
    }
    const LongDatePicker* pickers[] = {DateTimePicker1, DateTimePicker2};
    for (size_t i = 0; i < 2; ++i) {
        const QDate shown = pickers[i]->date();
        // With an unreadable stored date and the picker still at the day it opened with, the
        // stored text goes back; any other day picked is written as that day's text.
        v.dates[i] = untouchedDates_[i] && shown == shownDates_[i] ? *untouchedDates_[i] : DateText(shown);
    }
    return v;
}

// For a new member the index is -1 and the add date unset until OK has inserted it; afterwards
// both are those of the stored row.
MemberRow TUserDlg::member() const
{
    return MemberRow{userIdx_, values(), addDate_};
}

// Checks run from the cheap to the costly: the texts, the consent note, then the questions that
// need the store. Each refusal returns with the dialog open and the input untouched, and every
// write comes after the last question.
void TUserDlg::Button1Click()
{
    const MemberValues v = values();
    if (const std::optional<MemberTextProblem> problem = ValidateMemberTexts(v)) {
        Ui().warning(this, problem->message);
        ByteLimitEdit* const edits[] = {Edit2, Edit1, Edit3};  // in MemberTextField order
        edits[int(problem->field)]->setFocus();
        return;
    }
    // The note field exists only for a new member.
    if (Edit4)
        if (const QString problem = ConsentNoteProblem(Edit4->text()); !problem.isEmpty()) {
            Ui().warning(this, problem);
            Edit4->setFocus();
            return;
        }
    try {
        // A member who would receive mail again at an address that asked to stop: only on
        // the publisher's word.
        if (const std::optional<QString> suppressed =
                SuppressedAddressOf(magIdx_, v, userIdx_ == -1 ? 0 : userIdx_, storedAddress_);
            suppressed
            && Ui().confirm(this, SuppressedQuestion(*suppressed), Buttons::YesNoDefaultNo) != Answer::Yes) {
            Edit2->setFocus();
            return;
        }
        // Only an insert asks about an address the magazine already has; an update goes straight
        // to the store. Any answer but Yes returns to the dialog. The index from the insert
        // replaces -1, so member() then describes the stored row.
        if (userIdx_ == -1) {
            if (CountMembersWithAddress(magIdx_, v.address) > 0
                && Ui().confirm(this, DuplicateAddressQuestion(), Buttons::YesNoCancel) != Answer::Yes)
                return;
            const QString today = TodayText();
            userIdx_ = InsertMember(magIdx_, v, today, {.note = Edit4->text()});
            addDate_ = today;
        } else {
            UpdateMember(magIdx_, userIdx_, v);
        }
        // Comes after the write on purpose: a write that throws skips this line, and the address
        // keeps its suppression.
        LiftSuppressionFor(magIdx_, v);
    } catch (const Error& e) {
        // Nothing was stored; the input stays for another try or a cancel.
        Ui().error(this, e.text());
        return;
    }
    // Set only once the store has taken the values, so a cancelled or failed dialog does not
    // change it.
    paused_ = v.paused;
    accept();
}

void TUserDlg::Paste1Click()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    const QString text = data->text();
    if (text.startsWith(u"http://"))
        Edit3->setText(text);
    else
        takeNameAndAddress(text);
}

// Dropped text is always split into name and address, without the url case of a paste. The window
// is then brought to the front, since the drag may have come from another program.
void TUserDlg::OleDropTarget1Drop(const QString& text)
{
    takeNameAndAddress(text);
    window()->raise();
    window()->activateWindow();
}

// A part that was not found leaves its field alone, so dropping a bare address keeps a name typed
// before.
void TUserDlg::takeNameAndAddress(const QString& text)
{
    const NameAndAddress found = SplitNameAndAddress(text);
    if (!found.name.isEmpty())
        Edit1->setText(found.name);
    if (!found.address.isEmpty())
        Edit2->setText(found.address);
}

// Returning true keeps the event from the focused edit, which would otherwise claim Ctrl+V for its
// own paste. Only exactly Ctrl+V is held back; other keys and events take their normal way.
bool TUserDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Left unaccepted, the override lets the key go on to the dialog's paste entry
    // instead of the focused edit.
    if (event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent*>(event)->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_V))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TUserDlg::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptTextDrag(event);
}

// Moves are answered by the same test as the entry, so the drag stays accepted while it crosses
// the dialog.
void TUserDlg::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptTextDrag(event);
}

void TUserDlg::dropEvent(QDropEvent* event)
{
    // The text is taken only when the drop passes the test used during the drag.
    if (AcceptTextDrag(event))
        OleDropTarget1Drop(event->mimeData()->text());
}

}  // namespace yorukana
