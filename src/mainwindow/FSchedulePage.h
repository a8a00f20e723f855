#pragma once
// The "予約" page of the main window: the list of scheduled sends (the issues scheduled with
// "予約送信...", and the rest of sends that a cap or the sending hours stopped), with the
// time, the magazine, the subject and how many it would go to now; its entries moved,
// edited, cancelled, sent now or put back at their time after a restore. The list is run
// by ScheduleRuns (sending/ScheduleRuns.h), which this page tells of every change.

#include "sending/Schedule.h"

#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace yorukana {

class ScheduleRuns;

class TSchedulePage : public QWidget {
    Q_OBJECT
public:
    TSchedulePage(ScheduleRuns& runs, QWidget* parent = nullptr);

    QTreeView* list() const { return ListView5; }
    QStandardItemModel* model() const { return model_; }
    QLabel* adviceLabel() const { return Label31; }

    // The list read anew, the selected entry kept.
    void loadSchedule();
    // Selects the entry's row; false when it is not listed.
    bool selectEntry(int id);

    void Button31Click();  // "時刻の変更..."
    void Button32Click();  // "編集..."
    void Button33Click();  // "取り消し"
    void Button34Click();  // "今すぐ送信"
    void Button35Click();  // "保留を解除"

private:
    // The selected entry as the store holds it now; nullopt (and a warning) when none is
    // selected or it went meanwhile.
    std::optional<ScheduleEntry> selectedEntry();
    void updateButtons();

    ScheduleRuns& runs_;
    std::vector<ScheduleEntry> entries_;  // the rows' entries, in row order
    QLabel* Label31 = nullptr;
    QTreeView* ListView5 = nullptr;
    QStandardItemModel* model_ = nullptr;
    QCheckBox* CheckBox31 = nullptr;
    QPushButton* Button31 = nullptr;
    QPushButton* Button32 = nullptr;
    QPushButton* Button33 = nullptr;
    QPushButton* Button34 = nullptr;
    QPushButton* Button35 = nullptr;
    QPushButton* Button36 = nullptr;
};

}  // namespace yorukana
