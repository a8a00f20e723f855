/*
 * Shows the members of the current magazine in ListView2 through memberModel_ and carries out the
 * menu, keyboard and drop commands that act on them. state_ says which magazine is current, with
 * -1 for none, and its signals make the page rebuild its columns and refill its rows. A typical
 * command checks for a magazine or a selection, asks the user what it needs, and then does the
 * store work inside RunCommand. Afterwards it brings the list up to date, either by rereading just
 * the members it touched or by a full refill, which also drops the sort. Changed counts, result
 * lines and requests to bring the page forward leave as signals.
 */
#include "mainwindow/FMemberPage.h"

#include "controls/Application.h"
#include "controls/ByteLimitEdit.h"
#include "controls/FindDialog.h"
#include "controls/HandlerAction.h"
#include "controls/ListIcons.h"
#include "controls/ReportView.h"
#include "controls/TextDropTarget.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "mainwindow/FDispOptDlg.h"
#include "mainwindow/MainState.h"
#include "mainwindow/Magazines.h"
#include "mainwindow/MemberList.h"
#include "members/AddressText.h"
#include "members/CsvExport.h"
#include "members/CsvImport.h"
#include "members/FCountDlg.h"
#include "members/FDateDlg.h"
#include "members/FImportDlg.h"
#include "members/FProgressDlg.h"
#include "members/FUserDlg.h"
#include "members/HomePage.h"
#include "members/MemberStore.h"
#include "platform/DateText.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace yorukana {
namespace {

// Width of a column with no stored preference, until the next successful fill fits it to its
// contents.
constexpr int kDefaultMemberColumnWidth = 50;

// FieldNames positions of the user fields.
constexpr int kFirstCounterName = 3;
// The menus number the dates from 1, so N16Click looks up kFirstDateName + date - 1: date 2 gives
// 5 + 2 - 1 = 6. Counters work the same way from position 3.
constexpr int kFirstDateName = 5;

// The warning the import and the removal by list have always given, and what the system
// said, since a missing file or a folder is not a file another program holds open.
QString UnreadableFileWarning(const InputFileError& e)
{
    return u"選択されたファイルは他のアプリケーションで開かれている可能性があります。処理を中断します。\n"_qs + e.text();
}

// The texts of the list's address cells, top to bottom as the list shows them.
QStringList AddressCellTexts(const MemberListModel& model)
{
    // Entry i belongs to model row i. The search and the address check use positions in this list
    // directly as row numbers, so no row may be skipped, not even one with an empty address.
    QStringList texts;
    texts.reserve(model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row)
        texts << MemberCellText(MemberColumn::Address, model.member(row));
    return texts;
}

// Runs work with the progress window shown from the moment the line count is known; the
// window closes however the work ends.
template <typename Work>
auto WithProgressWindow(QWidget* parent, const QString& text, Work work)
{
    // The two callbacks below refer to this local window, so work must not keep them after it
    // returns. If total is not called, the window is never shown.
    TProgressDlg window(text, parent);
    const auto total = [&window](int lines) {
        window.setMaximum(lines);
        window.show();
        // repaint() draws at once instead of queueing a paint event, so the window has its text
        // before the work goes on.
        window.repaint();
    };
    const auto done = [&window](int position) { window.setPosition(position); };
    return work(total, done);
}

}  // namespace

// ---- The page ----

TMemberPage::TMemberPage(MainState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(u"TabSheet1"_qs);

    memberModel_ = new MemberListModel(this);
    memberModel_->setPausedDecoration(MakeListIcon(ListIcon::Paused));
    ListView2 = MakeReportView(u"ListView2"_qs, memberModel_, this);
    // The delegate is parented to the view because setItemDelegate does not take ownership.
    ListView2->setItemDelegate(new PictureRoomDelegate(ListView2));
    ListView2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView2->header()->setSectionsClickable(true);
    ListView2->header()->setSortIndicatorShown(true);
    // Section -1 means no column carries the arrow: rows appear in the order they were read until
    // a head is clicked.
    ListView2->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Sends the list's key presses through eventFilter, which picks out Delete and Insert.
    ListView2->installEventFilter(this);
    connect(ListView2, &QAbstractItemView::doubleClicked, this, &TMemberPage::E3Click);
    OleDropTarget1 = new TextDropTarget(ListView2->viewport(), this);
    connect(OleDropTarget1, &TextDropTarget::dropped, this, &TMemberPage::OleDropTarget1Drop);
    connect(ListView2->header(), &QHeaderView::sectionClicked, this, &TMemberPage::ListView2ColumnClick);
    ListView2->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the requested position is in viewport coordinates, so it is mapped from
    // the viewport and not from ListView2. PopupMenu1 is read when the signal arrives, so it may
    // be created after this connection.
    connect(ListView2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListView2->viewport()->mapToGlobal(at)); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListView2);

    // Needs ListView2 to exist, since the menu's shortcut actions are added to it.
    buildPopupMenu();

    connect(&state_, &MainState::currentMagazineChanged, this, &TMemberPage::currentMagazineChanged);
    // An edited magazine may have renamed its fields: the column heads follow.
    connect(&state_, &MainState::magazineFieldsChanged, this, &TMemberPage::BuildMemberColumns);
}

void TMemberPage::buildPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_qs);
    AddHandlerItem(PopupMenu1, u"メンバー追加(&A)"_qs, "PopupAdd", HANDLER(this, A1Click));
    AddHandlerItem(PopupMenu1, u"メンバー修正(&E)"_qs, "PopupEdit", HANDLER(this, E3Click));
    AddHandlerItem(PopupMenu1, u"メンバー削除(&D)"_qs, "PopupDelete", HANDLER(this, yu1Click));
    PopupMenu1->addSeparator();
    QMenu* on = AddSubmenu(PopupMenu1, u"フラグON(&N)"_qs, u"PopupFlagOn"_qs);
    // The number after the handler is the tag A4Click decodes: 1 to 3 switch that flag on, 11 to
    // 13 switch flags 1 to 3 off.
    AddHandlerItem(on, u"フラグ１"_qs, "PopupFlagOn1", HANDLER(this, A4Click), 1, QKeySequence(Qt::CTRL | Qt::Key_F1));
    AddHandlerItem(on, u"フラグ２"_qs, "PopupFlagOn2", HANDLER(this, A4Click), 2, QKeySequence(Qt::CTRL | Qt::Key_F2));
    AddHandlerItem(on, u"フラグ３"_qs, "PopupFlagOn3", HANDLER(this, A4Click), 3, QKeySequence(Qt::CTRL | Qt::Key_F3));
    QMenu* off = AddSubmenu(PopupMenu1, u"フラグOFF(&F)"_qs, u"PopupFlagOff"_qs);
    AddHandlerItem(off, u"フラグ１"_qs, "PopupFlagOff1", HANDLER(this, A4Click), 11, QKeySequence(Qt::SHIFT | Qt::Key_F1));
    AddHandlerItem(off, u"フラグ２"_qs, "PopupFlagOff2", HANDLER(this, A4Click), 12, QKeySequence(Qt::SHIFT | Qt::Key_F2));
    AddHandlerItem(off, u"フラグ３"_qs, "PopupFlagOff3", HANDLER(this, A4Click), 13, QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QMenu* counters = AddSubmenu(PopupMenu1, u"カウンタ設定(&C)"_qs, u"PopupCounter"_qs);
    AddHandlerItem(counters, u"カウンタ１"_qs, "PopupCounter1", HANDLER(this, N15Click), 1,
                   QKeySequence(Qt::CTRL | Qt::Key_F6));
    AddHandlerItem(counters, u"カウンタ２"_qs, "PopupCounter2", HANDLER(this, N15Click), 2,
                   QKeySequence(Qt::CTRL | Qt::Key_F7));
    QMenu* dates = AddSubmenu(PopupMenu1, u"日付設定(&H)"_qs, u"PopupDate"_qs);
    AddHandlerItem(dates, u"日付１"_qs, "PopupDate1", HANDLER(this, N16Click), 1, QKeySequence(Qt::SHIFT | Qt::Key_F6));
    AddHandlerItem(dates, u"日付２"_qs, "PopupDate2", HANDLER(this, N16Click), 2, QKeySequence(Qt::SHIFT | Qt::Key_F7));
    PopupMenu1->addSeparator();
    AddHandlerItem(PopupMenu1, u"休止・再開(&S)"_qs, "PopupSleep", HANDLER(this, S2Click));

    // The pop-up's shortcuts work while it is closed, but only where it opens: a key
    // pressed on another page must not change members selected out of sight. The main
    // menu's shortcuts work anywhere in the window through the menu bar.
    for (QAction* action : PopupMenu1->findChildren<QAction*>())
        if (!action->shortcut().isEmpty()) {
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // This shortcut context is judged by the widgets an action has been added to. Adding
            // the actions to the list lets the keys work while it has the focus, even though the
            // menu itself is hidden.
            ListView2->addAction(action);
        }
}

void TMemberPage::currentMagazineChanged(int magIdx)
{
    // No magazine current any more leaves the rows as they were until a command clears them.
    if (magIdx == -1)
        return;
    // Columns go first: the rebuild notes which of them have no stored width, and the fill then
    // fits exactly those to the new rows.
    BuildMemberColumns();
    FillMemberList(magIdx);
}

// ---- Columns and rows ----

void TMemberPage::BuildMemberColumns()
{
    // Sets up columns, captions and widths but reads no members. The sort is forgotten because a
    // remembered column number may now mean another column.
    MemberColumns = MemberColumnsForMagazine(state_.currentMagazine());
    memberModel_->setColumns(MemberColumns, MemberColumnCaptions(MemberColumns, state_.fieldNames()));
    MemberSort.reset();
    QHeaderView* header = ListView2->header();
    header->setSortIndicator(-1, Qt::AscendingOrder);
    Preferences p;
    unsizedColumns_.clear();
    for (int k = 0; k < MemberColumns.size(); ++k) {
        // Preference names count from 1, so the width of column 0 is looked up under the name for
        // 1.
        const auto stored = p.integer(MemberColumnWidthName(k + 1));
        header->resizeSection(k, stored.value_or(kDefaultMemberColumnWidth));
        if (!stored)
            unsizedColumns_ << k;
    }
}

void TMemberPage::FillMemberList(int magIdx)
{
    RunCommand([this, magIdx] {
        WaitCursor wait;
        // Read first: a read that fails leaves the rows the list had.
        std::vector<MemberRow> rows = ReadMembers(magIdx);
        memberModel_->setRows(std::move(rows));
        // std::exchange empties the list as it hands it over, so a column is fitted once after a
        // rebuild and later refills keep the widths the user has dragged. A read that throws never
        // gets here, and the columns stay listed for the next fill.
        for (int column : std::exchange(unsizedColumns_, {}))
            FitColumnToContents(ListView2, column);
        // The new rows are in reading order, so an arrow left from an earlier sort would be wrong.
        MemberSort.reset();
        ListView2->header()->setSortIndicator(-1, Qt::AscendingOrder);
    });
}

void TMemberPage::clearRows()
{
    memberModel_->clearRows();
}

void TMemberPage::storeMemberColumnWidths()
{
    Preferences p;
    const QHeaderView* header = ListView2->header();
    for (int k = 0; k < header->count(); ++k)
        p.setInteger(MemberColumnWidthName(k + 1), header->sectionSize(header->logicalIndex(k)));
}

void TMemberPage::ListView2ColumnClick(int column)
{
    if (state_.currentMagazine() == -1)
        return;
    // MemberSort remembers earlier clicks and decides the direction, which is why each rebuild and
    // each successful refill resets it.
    const Qt::SortOrder order = MemberSort.click(column);
    ListView2->header()->setSortIndicator(column, order);
    WaitCursor wait;
    memberModel_->sortByColumn(column, order);
}

// The topmost selected member's user index, whatever the order of selection, or nothing when no
// row is selected.
std::optional<int> TMemberPage::selectedMember() const
{
    const QList<int> rows = selectedMemberRows();
    if (rows.isEmpty())
        return std::nullopt;
    return memberModel_->userIdx(rows.first());
}

// The selection model gives rows in no promised order, so they are sorted: selecting row 7 and
// then row 2 returns 2, 7. Callers rely on first() being the topmost row.
QList<int> TMemberPage::selectedMemberRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : ListView2->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Takes user indexes, not row numbers, because rows can shift when one disappears during the
// reread. The count signal is sent only if the number of rows really changed.
void TMemberPage::rereadMemberRows(const QList<int>& userIdxs)
{
    const int before = memberModel_->rowCount();
    RereadMembers(*memberModel_, state_.currentMagazine(), userIdxs);
    // A member deleted meanwhile by another program leaves the list.
    if (memberModel_->rowCount() != before)
        Q_EMIT memberCountChanged();
}

// For commands that may add or remove many members. The signal follows the refill so that a
// listener asking for the count finds the new rows.
void TMemberPage::refillAndCount()
{
    FillMemberList(state_.currentMagazine());
    Q_EMIT memberCountChanged();
}

bool TMemberPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView2 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Insert) {
            ListView2KeyDown(key);
            // Returning true keeps the key from the tree view; other keys fall through to the
            // normal handling.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMemberPage::ListView2KeyDown(int key)
{
    if (key == Qt::Key_Delete)
        yu1Click();
    else if (key == Qt::Key_Insert)
        A1Click();
}

void TMemberPage::O1Click()
{
    const int magazine = state_.currentMagazine();
    if (magazine == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    TDispOptDlg dialog(magazine, state_.fieldNames(), window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The rebuild reads the widths back from the preferences: keep what was just widened.
    storeMemberColumnWidths();
    BuildMemberColumns();
    // Rows are read again for the new columns. Widths were just stored for the old number of
    // columns, so going from 4 to 6 leaves at most the last two to be fitted here.
    FillMemberList(magazine);
}

void TMemberPage::N45Click()
{
    FillMemberList(state_.currentMagazine());
}

// ---- One member ----

void TMemberPage::A1Click()
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    RunCommand([this] {
        const int magazine = state_.currentMagazine();
        // -1 opens the dialog for a new member, where E3Click passes an existing user index. Once
        // accepted, userIdx() names the member to append.
        TUserDlg dialog(magazine, -1, state_.fieldNames(), window());
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Only the new member is added, without a refill, so the sort state and its arrow are not
        // reset.
        AppendMember(*memberModel_, magazine, dialog.userIdx());
        Q_EMIT memberCountChanged();
    });
}

void TMemberPage::E3Click()
{
    const QList<int> rows = selectedMemberRows();
    if (state_.currentMagazine() == -1 || rows.isEmpty())
        return;
    // With several rows selected only the topmost is edited. The user index is taken before the
    // dialog opens, so the reread does not depend on the row's position afterwards.
    const int userIdx = memberModel_->userIdx(rows.first());
    RunCommand([this, userIdx] {
        TUserDlg dialog(state_.currentMagazine(), userIdx, state_.fieldNames(), window());
        if (dialog.exec() != QDialog::Accepted)
            return;
        rereadMemberRows({userIdx});
    });
}

void TMemberPage::yu1Click()
{
    const QList<int> rows = selectedMemberRows();
    if (state_.currentMagazine() == -1 || rows.isEmpty())
        return;
    // The question names the topmost member by its first column, or by the second when the first
    // is blank.
    QString caption = memberModel_->index(rows.first(), 0).data().toString();
    if (caption.isEmpty())
        caption = memberModel_->index(rows.first(), 1).data().toString();
    if (Ui().confirm(window(), DeleteMembersQuestion(int(rows.size()), caption), Buttons::YesNoCancel) != Answer::Yes)
        return;
    RunCommand([this, rows] {
        WaitCursor wait;
        // These are row positions taken before the question was asked, so nothing may reorder or
        // refill the model between reading the selection and this call.
        DeleteMemberRows(*memberModel_, state_.currentMagazine(), rows);
        Q_EMIT memberCountChanged();
    });
}

void TMemberPage::S2Click()
{
    const QList<int> rows = selectedMemberRows();
    if (state_.currentMagazine() == -1 || rows.isEmpty())
        return;
    RunCommand([this, rows] {
        WaitCursor wait;
        // The toggle returns the user indexes to reread, so only those rows are refreshed.
        rereadMemberRows(TogglePausedMembers(*memberModel_, state_.currentMagazine(), rows));
    });
}

void TMemberPage::U2Click()
{
    const QList<int> rows = selectedMemberRows();
    if (rows.isEmpty())
        return;
    RunCommand([this, rows] {
        HomePagePlan plan;
        {
            // The inner block ends the wait cursor before the warning below opens.
            WaitCursor wait;
            plan = PlanHomePages(HomePages(state_.currentMagazine(), memberModel_->userIdxs(rows)));
            // A desktop that could not open one page opens none: one warning is enough.
            for (const QUrl& url : plan.toOpen)
                if (!Ui().open(window(), url))
                    break;
        }
        if (!plan.warning.isEmpty())
            Ui().warning(window(), plan.warning);
    });
}

// ---- One field of the selected members ----

void TMemberPage::A4Click(int tag)
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    const QList<int> rows = selectedMemberRows();
    if (rows.isEmpty())
        return;
    // The last digit is the flag and the tens digit the direction: tag 3 gives flag 3 on, tag 12
    // gives 12 % 10 = 2 and, not being below 10, off.
    const int flag = tag % 10;
    const bool on = tag < 10;
    RunCommand([this, rows, flag, on] {
        WaitCursor wait;
        // User indexes are collected once and used for both the store change and the reread, so
        // both act on the same members.
        const QList<int> members = memberModel_->userIdxs(rows);
        SetFlagForMembers(state_.currentMagazine(), flag, on, members);
        rereadMemberRows(members);
    });
}

void TMemberPage::N15Click(int counter)
{
    const QList<int> rows = selectedMemberRows();
    if (state_.currentMagazine() == -1 || rows.isEmpty())
        return;
    // Counter 2 takes its caption from position 3 + 2 - 1 = 4; value() gives an empty caption if
    // the list is shorter.
    TCountDlg dialog(state_.fieldNames().value(kFirstCounterName + counter - 1), window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The lambda captures by reference and reads the mode and value from the closed dialog, which
    // stays alive until this method returns. RunCommand must therefore finish the work before it
    // returns.
    RunCommand([&] {
        WaitCursor wait;
        const QList<int> members = memberModel_->userIdxs(rows);
        ChangeCounterForMembers(state_.currentMagazine(), counter, dialog.mode(), dialog.value(), members);
        rereadMemberRows(members);
    });
}

void TMemberPage::N16Click(int date)
{
    const QList<int> rows = selectedMemberRows();
    if (state_.currentMagazine() == -1 || rows.isEmpty())
        return;
    TDateDlg dialog(state_.fieldNames().value(kFirstDateName + date - 1), window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString text = DateText(dialog.date());
    RunCommand([&] {
        WaitCursor wait;
        const QList<int> members = memberModel_->userIdxs(rows);
        SetDateForMembers(state_.currentMagazine(), date, text, members);
        rereadMemberRows(members);
    });
}

// ---- One field of every member ----

void TMemberPage::OFF11Click(int tag)
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    // A tag that matches no field ends the command silently, before anything is asked.
    const std::optional<MemberField> field = ResetFieldForTag(tag);
    if (!field)
        return;
    // Tags count from 1 and names from 0, so tag 6 reads position 5, the first date name.
    const QString name = state_.fieldNames().value(tag - 1);
    // Stays empty unless the field is one of the two dates, which ask for the day to set.
    QString value;
    if (*field == MemberField::UserDate1 || *field == MemberField::UserDate2) {
        TDateDlg dialog(name, window());
        if (dialog.exec() != QDialog::Accepted)
            return;
        value = DateText(dialog.date());
    }
    if (Ui().confirm(window(), ResetFieldQuestion(name), Buttons::YesNoCancel) != Answer::Yes)
        return;
    RunCommand([&] {
        {
            WaitCursor wait;
            ResetFieldForAllMembers(state_.currentMagazine(), *field, value);
        }
        // Every member may have changed, so the whole list is read again. No member is added or
        // removed, so memberCountChanged is not sent. If the reset throws, this refill is skipped.
        FillMemberList(state_.currentMagazine());
    });
}

// ---- Import ----

void TMemberPage::I1Click()
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    const QString path = Ui().openFileName(window(), u"CSVファイル(*.csv)"_qs, u"csv"_qs);
    if (path.isEmpty())
        return;
    // A file neither UTF-8 nor Shift_JIS reads whole: the dialog asks which it is.
    std::optional<EncodingDoubt> doubt;
    // An empty doubt means either that the encoding is clear or that the check failed; this flag
    // tells the two apart.
    bool readable = false;
    RunCommand([&] {
        try {
            WaitCursor wait;
            doubt = InputEncodingDoubt(path);
            readable = true;
        } catch (const InputFileError& e) {
            Ui().warning(window(), UnreadableFileWarning(e));
        }
    });
    if (!readable)
        return;
    TImportDlg dialog(state_.fieldNames(), window(), doubt);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Addresses that asked to stop come in again only on the publisher's word.
    ImportOptions options = dialog.options();
    // No value means the check failed and the import ends. An empty list means it succeeded and
    // there is nothing to ask.
    std::optional<QStringList> suppressed;
    RunCommand([&] {
        try {
            WaitCursor wait;
            suppressed = SuppressedAddressesToImport(path, state_.currentMagazine(), dialog.mapping(), options);
        } catch (const InputFileError& e) {
            Ui().warning(window(), UnreadableFileWarning(e));
        }
    });
    if (!suppressed)
        return;
    // Answering no does not cancel the import; it goes on with allowSuppressed false. The question
    // defaults to no, so a hasty Enter does not let these addresses in.
    if (!suppressed->isEmpty())
        options.allowSuppressed =
            Ui().confirm(window(), SuppressedImportQuestion(*suppressed), Buttons::YesNoDefaultNo) == Answer::Yes;
    // The last point at which the user can back out before ImportMembers runs.
    if (Ui().message(window(), MessageKind::Information, u"インポートを開始します。よろしいですか？"_qs, Buttons::OkCancel)
        != Answer::Ok)
        return;

    RunCommand([&] {
        ImportOutcome outcome;
        try {
            WaitCursor wait;
            outcome = WithProgressWindow(window(), u"インポート中"_qs, [&](auto total, auto done) {
                return ImportMembers(path, state_.currentMagazine(), dialog.mapping(), options, {total, done});
            });
        } catch (const InputFileError& e) {
            // Leaving the try block has already destroyed the progress window and the wait cursor,
            // so neither is in the way of this warning. The list is left as it is.
            Ui().warning(window(), UnreadableFileWarning(e));
            return;
        } catch (const Error&) {
            // Lines written before the failure show in the list.
            refillAndCount();
            // Passes the failure on to RunCommand once the list matches the store again.
            throw;
        }
        refillAndCount();
        if (const QString warning = ImportWarning(outcome); !warning.isEmpty())
            Ui().warning(window(), warning);
    });
}

void TMemberPage::M3Click()
{
    Ui().open(window(), QUrl::fromLocalFile(ImportLogPath()));
}

// ---- Export and removal by list ----

void TMemberPage::X1Click()
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    const QString path = Ui().saveFileName(window(), u"CSVファイル(*.csv)"_qs, u"csv"_qs);
    if (path.isEmpty())
        return;
    RunCommand([&] {
        ExportOutcome outcome;
        try {
            WaitCursor wait;
            outcome = ExportMembers(state_.currentMagazine(), path);
        } catch (const ExportFileError& e) {
            // A failed export ends here, so no result line is reported for it.
            Ui().error(window(), e.text());
            return;
        }
        Q_EMIT resultReported(ExportDoneLine(outcome, path));
    });
}

void TMemberPage::N39Click()
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    const QString path = Ui().openFileName(window(), u"テキストファイル(*.txt)"_qs, u"txt"_qs);
    if (path.isEmpty())
        return;
    if (Ui().confirm(window(), u"ファイルに書き込まれたユーザを削除します。よろしいですか？"_qs, Buttons::YesNoCancel)
        != Answer::Yes)
        return;
    // An address list is ASCII but for what a spreadsheet added; a file neither reading
    // takes whole is asked about once.
    TextEncoding encoding = TextEncoding::Automatic;
    // Stays false both when the file cannot be read and when the encoding question is cancelled,
    // so the one test below ends the command in either case.
    bool readable = false;
    RunCommand([&] {
        try {
            WaitCursor wait;
            if (const std::optional<EncodingDoubt> doubt = InputEncodingDoubt(path)) {
                const Answer answer = Ui().confirm(
                    window(), EncodingDoubtText(*doubt) + u"\nUTF-8 として読みますか？ (いいえで Shift_JIS として読みます)",
                    Buttons::YesNoCancel);
                // Leaves only the lambda; the readable test after RunCommand then stops the
                // removal.
                if (answer == Answer::Cancel)
                    return;
                encoding = answer == Answer::Yes ? TextEncoding::Utf8 : TextEncoding::Cp932;
            }
            readable = true;
        } catch (const InputFileError& e) {
            Ui().warning(window(), UnreadableFileWarning(e));
        }
    });
    if (!readable)
        return;
    RunCommand([&] {
        int removed = 0;
        try {
            WaitCursor wait;
            removed = WithProgressWindow(window(), u"削除中"_qs, [&](auto total, auto done) {
                return RemoveMembersByList(path, state_.currentMagazine(), {total, done}, encoding);
            });
        } catch (const InputFileError& e) {
            Ui().warning(window(), UnreadableFileWarning(e));
            return;
        } catch (const Error&) {
            // Some members may already be gone when the error strikes, so the list and count are
            // refreshed before the error is passed on.
            refillAndCount();
            throw;
        }
        refillAndCount();
        Q_EMIT resultReported(RemovalDoneLine(removed, path));
    });
}

// ---- Text dropped on the member list ----

void TMemberPage::OleDropTarget1Drop(const QString& text)
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    // Kept in a member because the queued call below carries no arguments.
    PendingDropText = DroppedText(text);
    // The member dialog opens after the drop has returned to its source.
    QMetaObject::invokeMethod(this, &TMemberPage::handleDroppedText, Qt::QueuedConnection);
}

void TMemberPage::handleDroppedText()
{
    const NameAndAddress found = SplitNameAndAddress(PendingDropText);
    // The magazine is tested again because it may have changed between the drop and this queued
    // call. One part is enough: text with an address but no name opens the dialog with the name
    // blank.
    if ((found.name.isEmpty() && found.address.isEmpty()) || state_.currentMagazine() == -1)
        return;
    // The drop may come from another program's window, so this one is brought forward before the
    // dialog opens.
    window()->raise();
    window()->activateWindow();
    RunCommand([&] {
        TUserDlg dialog(state_.currentMagazine(), -1, state_.fieldNames(), window());
        dialog.nameEdit()->setText(found.name);
        dialog.addressEdit()->setText(found.address);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // Unlike A1Click this reads the whole list again, so any sort by column is lost.
        refillAndCount();
    });
}

// ---- Search and check ----

void TMemberPage::Find1Click()
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    if (memberModel_->columnOf(MemberColumn::Address) < 0)
        return;
    // Created and connected on first use, then reused. Connecting on each call would run the
    // search several times per click.
    if (!FindDialog1) {
        FindDialog1 = new FindDialog(window());
        connect(FindDialog1, &FindDialog::find, this, &TMemberPage::FindDialog1Find);
    }
    FindDialog1->setFindText(QString());
    FindDialog1->show();
    FindDialog1->raise();
    FindDialog1->activateWindow();
}

void TMemberPage::FindDialog1Find()
{
    Q_EMIT frontRequested();
    ListView2->clearSelection();
    // The find dialog is not modal, so the columns may have changed since it opened; the address
    // column is looked up again and may be missing.
    const int column = memberModel_->columnOf(MemberColumn::Address);
    const QList<qsizetype> rows = column < 0 ? QList<qsizetype>()
                                             : FindAddressRows(AddressCellTexts(*memberModel_), FindDialog1->findText());
    if (rows.isEmpty()) {
        // The dialog stays open after a miss, ready for another text; only a hit closes it.
        Ui().information(FindDialog1, u"指定されたアドレスは見つかりませんでした。"_qs);
        return;
    }
    // Runs of neighbouring rows go in as one range each.
    QItemSelection selection;
    // Needs the rows in ascending order. Rows 2, 3, 4, 9 become the ranges 2 to 4 and 9 to 9: j
    // runs to the end of a series and i resumes just after it.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.select(memberModel_->index(int(rows[i]), 0), memberModel_->index(int(rows[j]), 0));
        i = j + 1;
    }
    // The ranges cover column 0 only; the Rows flag widens them to whole rows.
    ListView2->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QModelIndex first = memberModel_->index(int(rows.first()), column);
    // NoUpdate moves the current cell to the first hit without disturbing the selection just made.
    ListView2->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    ListView2->scrollTo(first, QAbstractItemView::EnsureVisible);
    // With the focus on the list, its keys and shortcuts act on the members found.
    ListView2->setFocus();
    FindDialog1->close();
}

void TMemberPage::C4Click()
{
    if (state_.currentMagazine() == -1) {
        Ui().warning(window(), NoMagazineWarning());
        return;
    }
    const int column = memberModel_->columnOf(MemberColumn::Address);
    if (column < 0) {
        Ui().warning(window(), u"チェックを行なう前に表示設定でアドレスを表示してください。"_qs);
        return;
    }
    Q_EMIT frontRequested();
    ListView2->clearSelection();
    const QStringList addresses = AddressCellTexts(*memberModel_);
    // Only the first bad address is found, and a negative result means there is none. After
    // correcting one, the user runs the check again to reach the next.
    const qsizetype bad = FirstBadAddressRow(addresses);
    if (bad < 0) {
        Ui().warning(window(), u"チェックは正常に終了しました。"_qs);
        return;
    }
    const QModelIndex index = memberModel_->index(int(bad), column);
    // The selection was cleared above, so the faulty row ends up as the only one selected, ready
    // for the edit command.
    ListView2->selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ListView2->scrollTo(index, QAbstractItemView::EnsureVisible);
    Ui().warning(window(), u"エラーが見つかりました。\n"_qs + BadAddressReason(addresses[bad]));
}

}  // namespace yorukana
