#pragma once
// The member dialog: adds a member (number -1) or edits one. OK checks the address,
// asks before adding an address the magazine already has, and stores. Text pasted or
// dropped on the dialog is split into a name and an address. Adding takes the
// publisher's note for the consent record, which keeps the member as added by hand
// ("手入力"); editing shows the member's record.

#include "members/MemberStore.h"

#include <QDate>
#include <QDialog>

#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace yorukana {

class ByteLimitEdit;
class LongDatePicker;
class NumberSpin;

class TUserDlg : public QDialog {
    Q_OBJECT
public:
    // fieldNames: the magazine's seven display names. In edit mode the member is read
    // here; a store error is thrown to the caller.
    TUserDlg(int magIdx, int userIdx, const QStringList& fieldNames, QWidget* parent = nullptr);

    // After OK: the member's number (the new one after an add), the values stored, the
    // registration date ("yyyymmdd") and whether the member is paused.
    int userIdx() const { return userIdx_; }
    MemberRow member() const;
    QString addDateText() const { return addDate_; }
    bool pausedResult() const { return paused_; }

    // The values as the controls hold them now.
    MemberValues values() const;

    ByteLimitEdit* nameEdit() const { return Edit1; }
    ByteLimitEdit* addressEdit() const { return Edit2; }
    ByteLimitEdit* urlEdit() const { return Edit3; }
    QCheckBox* pausedBox() const { return CheckBox1; }
    QCheckBox* flagBox(int flag) const { return flagBoxes_[size_t(flag - 1)]; }
    NumberSpin* counterSpin(int counter) const { return counter == 1 ? NumberSpin1 : NumberSpin2; }
    LongDatePicker* datePicker(int date) const { return date == 1 ? DateTimePicker1 : DateTimePicker2; }
    QMenu* popupMenu() const { return PopupMenu1; }
    QAction* pasteAction() const { return Paste1; }
    // Add mode: the note kept with the consent record (null in edit mode).
    ByteLimitEdit* consentNoteEdit() const { return Edit4; }
    // Edit mode: the member's consent record, oldest first (null in add mode).
    QTreeWidget* consentList() const { return ListView1; }

public Q_SLOTS:
    void Button1Click();  // OK
    void Paste1Click();   // 貼り付け
    void OleDropTarget1Drop(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildControls(const QStringList& fieldNames);
    void load();
    void takeNameAndAddress(const QString& text);

    int magIdx_;
    int userIdx_;
    QString addDate_;
    QString storedAddress_;  // the edited member's address as loaded
    bool paused_ = false;
    // A stored date that is no day (none, or text an import left) is kept as it was while
    // its picker is not touched, rather than turned into the picker's day.
    std::array<std::optional<QString>, 2> untouchedDates_;
    std::array<QDate, 2> shownDates_;
    // Likewise a stored counter outside the spin edit's range (taken below zero by a
    // subtraction) is kept while its spin edit shows the bound it was brought to.
    std::array<std::optional<qint64>, 2> untouchedCounters_;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label7 = nullptr;
    ByteLimitEdit* Edit1 = nullptr;
    ByteLimitEdit* Edit2 = nullptr;
    ByteLimitEdit* Edit3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    std::array<QCheckBox*, 3> flagBoxes_{};  // CheckBox2..CheckBox4
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    NumberSpin* NumberSpin1 = nullptr;
    NumberSpin* NumberSpin2 = nullptr;
    LongDatePicker* DateTimePicker1 = nullptr;
    LongDatePicker* DateTimePicker2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Paste1 = nullptr;
    QLabel* Label8 = nullptr;
    ByteLimitEdit* Edit4 = nullptr;
    QLabel* Label9 = nullptr;
    QTreeWidget* ListView1 = nullptr;
};

}  // namespace yorukana
