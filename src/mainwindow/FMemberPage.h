#pragma once
// The "メンバー管理" page of the main window: the member list of the current magazine with
// its columns, sorting and pop-up menu, and the commands on members: adding, editing,
// deleting, pausing, the bulk field changes, the home pages, text dropped on the list,
// the search and check of addresses, the CSV import and export and the removal by list.

#include "mainwindow/ListSort.h"
#include "store/Preferences.h"

#include <QWidget>

#include <optional>

class QMenu;
class QTreeView;

namespace yorukana {

class FindDialog;
class MainState;
class MemberListModel;
class TextDropTarget;

class TMemberPage : public QWidget {
    Q_OBJECT
public:
    explicit TMemberPage(MainState& state, QWidget* parent = nullptr);

    QTreeView* list() const { return ListView2; }
    MemberListModel* model() const { return memberModel_; }
    QMenu* popupMenu() const { return PopupMenu1; }
    FindDialog* findDialog() const { return FindDialog1; }  // null until first opened
    const QList<MemberColumn>& memberColumns() const { return MemberColumns; }

    // The list's columns from the current magazine's column order; none while no
    // magazine is current. The "List2Width" + k widths are applied.
    void BuildMemberColumns();
    // All members of the magazine again, in the store's order.
    void FillMemberList(int magIdx);
    // The current magazine is gone: no rows.
    void clearRows();
    // The widths of the shown columns into the preferences.
    void storeMemberColumnWidths();
    // The member number of the selected member (the first selected row); nullopt when
    // no row is selected.
    std::optional<int> selectedMember() const;

    // ---- "メンバー管理(&U)" and the pop-up menu ----
    void A1Click();
    void E3Click();
    void yu1Click();
    void C4Click();
    void A4Click(int tag);     // 1-3: flag on; 11-13: flag off
    void N15Click(int tag);    // 1-2: counter
    void N16Click(int tag);    // 1-2: date
    void OFF11Click(int tag);  // 1-7: the field reset for all members
    void S2Click();
    void U2Click();
    void Find1Click();
    void O1Click();
    void N45Click();
    // ---- "ファイル(&F)": members in bulk ----
    void I1Click();
    void M3Click();
    void X1Click();
    void N39Click();

    void ListView2ColumnClick(int column);
    // Text dropped on the member list is kept, and handleDroppedText queued.
    void OleDropTarget1Drop(const QString& text);
    // Queued by the drop: opens the member dialog for the kept text.
    void handleDroppedText();
    // "次を検索" of the find dialog.
    void FindDialog1Find();

Q_SIGNALS:
    // The list's rows changed in number: the magazine list's count follows.
    void memberCountChanged();
    // The search and the check show their result on this page.
    void frontRequested();
    // A file command ended: its one line for the status bar.
    void resultReported(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPopupMenu();
    void currentMagazineChanged(int magIdx);
    void ListView2KeyDown(int key);
    // The selected rows from the top; the first is the "selected member".
    QList<int> selectedMemberRows() const;
    // After a change to these members: their rows as the store holds them, and the count.
    void rereadMemberRows(const QList<int>& userIdxs);
    // After an import or removal: the list read again and counted.
    void refillAndCount();

    MainState& state_;
    QList<MemberColumn> MemberColumns;
    // Columns built without a stored width: they take the width of their heading and
    // rows when the rows are next read.
    QList<int> unsizedColumns_;
    HeaderSortState MemberSort;
    QString PendingDropText;

    QTreeView* ListView2 = nullptr;
    MemberListModel* memberModel_ = nullptr;
    QMenu* PopupMenu1 = nullptr;
    TextDropTarget* OleDropTarget1 = nullptr;
    FindDialog* FindDialog1 = nullptr;
};

}  // namespace yorukana
