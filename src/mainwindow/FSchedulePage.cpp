/*
 * Shows the scheduled sends as a table and carries out the commands on the selected one.
 * loadSchedule reads the entries into entries_ and adds one model row for each in the same order,
 * so a row number is also an index into entries_. The command handlers first read the selected
 * entry again from the store through selectedEntry, ask the user where needed, and then change the
 * store. Except for sending now, they report the change with listChanged; the changed signal of
 * ScheduleRuns leads to loadSchedule.
 */
#include "mainwindow/FSchedulePage.h"

#include "controls/Application.h"
#include "controls/ReportView.h"
#include "controls/UserInterface.h"
#include "controls/WaitCursor.h"
#include "sending/FScheduleDlg.h"
#include "sending/ScheduleRuns.h"
#include "sending/SendConfirmation.h"
#include "sending/ServerSettings.h"
#include "store/MagazineRecord.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace yorukana {
namespace {

// The order must match the headings set in the constructor and the texts built in loadSchedule, as
// both go by position. ColumnCount stays last to be the number of columns.
enum Column { Number, Due, Magazine, Subject, Kind, State, Members, Issue, ColumnCount };

// Both corrections read the unrounded time: 10:29:30.500 gets 30 seconds and loses 500 ms, giving
// 10:30, while 10:29:00.000 stays 10:29.
QString Shown(const QDateTime& at)
{
    QDateTime local = at.toLocalTime();
    // A time within a minute shows as the minute after, as the messages say it: never early.
    if (local.time().second() != 0 || local.time().msec() != 0)
        local = local.addSecs(60 - local.time().second()).addMSecs(-local.time().msec());
    return local.toString(u"yyyy/MM/dd HH:mm"_qs);
}

QString Named(const ScheduleEntry& entry)
{
    return u"予約 "_qs + QString::number(entry.id) + u"「" + entry.issue.subject + u"」";
}

}  // namespace

TSchedulePage::TSchedulePage(ScheduleRuns& runs, QWidget* parent) : QWidget(parent), runs_(runs)
{
    Label31 = new QLabel(this);
    Label31->setObjectName(u"Label31"_qs);
    Label31->setWordWrap(true);
    Label31->setVisible(false);

    model_ = new QStandardItemModel(0, ColumnCount, this);
    model_->setHorizontalHeaderLabels(
        {u"番号"_qs, u"予定時刻"_qs, u"マガジン"_qs, u"件名"_qs, u"種類"_qs, u"状態"_qs, u"対象"_qs, u"発行番号"_qs});
    ListView5 = MakeReportView(u"ListView5"_qs, model_, this);
    ListView5->header()->setStretchLastSection(false);
    ListView5->header()->setSectionResizeMode(Subject, QHeaderView::Stretch);

    CheckBox31 = new QCheckBox(u"送信済みも表示"_qs, this);
    CheckBox31->setObjectName(u"CheckBox31"_qs);
    const auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Button31 = button("Button31", u"時刻の変更..."_qs);
    Button32 = button("Button32", u"編集..."_qs);
    Button33 = button("Button33", u"取り消し"_qs);
    Button34 = button("Button34", u"今すぐ送信"_qs);
    Button35 = button("Button35", u"保留を解除"_qs);
    Button36 = button("Button36", u"最新の情報に更新"_qs);

    connect(Button31, &QPushButton::clicked, this, &TSchedulePage::Button31Click);
    connect(Button32, &QPushButton::clicked, this, &TSchedulePage::Button32Click);
    connect(Button33, &QPushButton::clicked, this, &TSchedulePage::Button33Click);
    connect(Button34, &QPushButton::clicked, this, &TSchedulePage::Button34Click);
    connect(Button35, &QPushButton::clicked, this, &TSchedulePage::Button35Click);
    connect(Button36, &QPushButton::clicked, this, &TSchedulePage::loadSchedule);
    connect(CheckBox31, &QCheckBox::toggled, this, &TSchedulePage::loadSchedule);
    // A view gets a new selection model with each setModel, so this connection holds only while
    // ListView5 keeps model_.
    connect(ListView5->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TSchedulePage::updateButtons);
    connect(ListView5, &QTreeView::doubleClicked, this, &TSchedulePage::Button31Click);
    connect(&runs_, &ScheduleRuns::changed, this, &TSchedulePage::loadSchedule);

    // The buttons in a column beside the list: a row of them would make the window wider
    // than the other pages need.
    auto* buttons = new QVBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(Button31), static_cast<QWidget*>(Button32), static_cast<QWidget*>(Button33),
                       static_cast<QWidget*>(Button34), static_cast<QWidget*>(Button35)})
        buttons->addWidget(w);
    buttons->addStretch(1);
    buttons->addWidget(CheckBox31);
    buttons->addWidget(Button36);
    auto* body = new QHBoxLayout;
    body->addWidget(ListView5, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label31);
    layout->addLayout(body, 1);
    updateButtons();
}

void TSchedulePage::loadSchedule()
{
    // The id is kept, not the row number, since entries may come and go above the selected one. It
    // has to be looked up before entries_ is replaced below.
    const std::optional<int> kept = [&]() -> std::optional<int> {
        const QModelIndexList rows = ListView5->selectionModel()->selectedRows();
        if (rows.isEmpty() || size_t(rows.first().row()) >= entries_.size())
            return std::nullopt;
        return entries_[size_t(rows.first().row())].id;
    }();
    RunCommand([&] {
        WaitCursor wait;
        // If the read throws, entries_ and the rows stay as they were, because neither is touched
        // until the new list is complete.
        entries_ = ReadScheduleEntries(CheckBox31->isChecked());
        model_->removeRows(0, model_->rowCount());
        for (const ScheduleEntry& entry : entries_) {
            const bool done = entry.state == ScheduleState::Done;
            QList<QStandardItem*> row;
            for (const QString& text :
                 {QString::number(entry.id), Shown(entry.dueAt), entry.magazine, entry.issue.subject,
                  ScheduleKindText(entry.kind), ScheduleStateText(entry),
                  done ? QString() : QString::number(ScheduleMembersNow(entry)) + u" 人",
                  entry.recorded() ? QString::number(entry.magCnt) : QString()}) {
                auto* item = new QStandardItem(text);
                // Standard items are editable by default, and text typed into a cell would change
                // the model but not the schedule.
                item->setEditable(false);
                row << item;
            }
            row[State]->setToolTip(ScheduleStateText(entry));
            model_->appendRow(row);
        }
        // The widths can be measured only now that the rows are in. Subject is left out because it
        // stretches over the remaining width.
        for (int column = 0; column < ColumnCount; ++column)
            if (column != Subject)
                FitColumnToContents(ListView5, column);
    });
    // What it means for the publisher on the page; why systemctl refused, on hover.
    const QStringList advice = runs_.timerAdvice();
    // With several lines the first appears only in the tooltip: of three, the label shows the
    // second and third. A single line is shown as it is.
    QStringList shown = advice;
    if (advice.size() > 1)
        shown.removeFirst();
    Label31->setText(shown.join(u'\n'));
    Label31->setToolTip(advice.join(u'\n'));
    Label31->setVisible(!advice.isEmpty());
    if (kept)
        selectEntry(*kept);
    updateButtons();
}

bool TSchedulePage::selectEntry(int id)
{
    for (size_t row = 0; row < entries_.size(); ++row)
        if (entries_[row].id == id) {
            ListView5->setCurrentIndex(model_->index(int(row), 0));
            // selectedRows() counts a row only when all its columns are selected, hence the Rows
            // flag.
            ListView5->selectionModel()->select(model_->index(int(row), 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
    return false;
}

std::optional<ScheduleEntry> TSchedulePage::selectedEntry()
{
    const QModelIndexList rows = ListView5->selectionModel()->selectedRows();
    if (rows.isEmpty() || size_t(rows.first().row()) >= entries_.size()) {
        Ui().warning(window(), u"予約を選択してください。"_qs);
        return std::nullopt;
    }
    // The row may be out of date, as the entry can be changed elsewhere after the list was read,
    // so the commands work on a fresh copy.
    std::optional<ScheduleEntry> entry;
    RunCommand([&] { entry = ReadScheduleEntry(entries_[size_t(rows.first().row())].id); });
    if (!entry) {
        Ui().warning(window(), u"この予約はほかの画面かコマンドで取り消されました。"_qs);
        loadSchedule();
    }
    return entry;
}

// Works from the loaded entries, not the store, so a change of selection costs no read;
// selectedEntry asks the store when a command runs.
void TSchedulePage::updateButtons()
{
    const QModelIndexList rows = ListView5->selectionModel()->selectedRows();
    const ScheduleEntry* entry =
        rows.isEmpty() || size_t(rows.first().row()) >= entries_.size() ? nullptr : &entries_[size_t(rows.first().row())];
    const bool open = entry && entry->state != ScheduleState::Done && entry->state != ScheduleState::Running;
    Button31->setEnabled(open);
    // Once an issue is recorded, or when the entry is the rest of an earlier send, its text is
    // fixed; the other commands stay open to it.
    Button32->setEnabled(open && entry->kind == ScheduleKind::Issue && !entry->recorded());
    Button33->setEnabled(open);
    Button34->setEnabled(open);
    Button35->setEnabled(entry && entry->state == ScheduleState::HeldRestored);
}

void TSchedulePage::Button31Click()
{
    const std::optional<ScheduleEntry> entry = selectedEntry();
    if (!entry)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // Offers the entry's own time while that lies ahead: due 09:00 is offered at 08:00, but at
    // 10:00 the default counted from 10:00 takes its place.
    TScheduleDlg dialog(TScheduleDlg::Mode::Move, entry->dueAt > now ? entry->dueAt : TScheduleDlg::DefaultTime(now),
                        Named(*entry), window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    RunCommand([&] {
        // The clock is read again because the dialog may have been open for some time.
        MoveScheduleEntry(entry->id, dialog.dateTime(), QDateTime::currentDateTime());
        runs_.listChanged();
    });
}

void TSchedulePage::Button32Click()
{
    const std::optional<ScheduleEntry> entry = selectedEntry();
    if (!entry)
        return;
    // Asked again though the button is disabled for such entries: a send may have recorded the
    // issue since the list was read.
    if (entry->kind != ScheduleKind::Issue || entry->recorded()) {
        Ui().warning(window(), Named(*entry) + u" は記録済みの発行の続きです。件名や本文は変えられません。");
        return;
    }
    QString condition;
    RunCommand([&] {
        const std::optional<MagazineRecord> magazine = ReadMagazine(entry->magIdx);
        if (!magazine)
            return;
        // Only a description for the dialog; it stays empty when the magazine is not found, and
        // the dialog opens all the same.
        condition = BuildTargetClause(entry->issue.condition, entry->magIdx, magazine->fieldNames).description;
        if (const QString changes = PostSendChangesLine(entry->issue.choices, magazine->fieldNames); !changes.isEmpty())
            condition += u'\n' + changes;
    });
    TScheduleEditDlg dialog(*entry, condition, window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Starts from a copy of the stored issue, so the condition and the post-send choices pass
    // through unchanged and only subject and body are replaced.
    ScheduledIssue issue = entry->issue;
    issue.subject = dialog.subject();
    issue.body = dialog.body();
    RunCommand([&] {
        EditScheduledIssue(entry->id, issue);
        runs_.listChanged();
    });
}

void TSchedulePage::Button33Click()
{
    const std::optional<ScheduleEntry> entry = selectedEntry();
    if (!entry)
        return;
    QString question = Named(*entry) + u" を取り消します。よろしいですか？";
    if (entry->recorded())
        question += u"\r\n(発行番号 "_qs + QString::number(entry->magCnt) + u" は履歴に残ります。)";
    if (Ui().confirm(window(), question, Buttons::YesNoDefaultNo) != Answer::Yes)
        return;
    RunCommand([&] {
        CancelScheduleEntry(entry->id);
        runs_.listChanged();
    });
}

void TSchedulePage::Button34Click()
{
    const std::optional<ScheduleEntry> entry = selectedEntry();
    if (!entry)
        return;
    QString question;
    RunCommand([&] {
        WaitCursor wait;
        question = SendNowQuestion(*entry);
    });
    // The question stays empty when it could not be built, and then nothing is sent.
    if (question.isEmpty() || Ui().confirm(window(), question, Buttons::YesNoCancel) != Answer::Yes)
        return;
    runs_.sendNow(entry->id);
    loadSchedule();
}

void TSchedulePage::Button35Click()
{
    const std::optional<ScheduleEntry> entry = selectedEntry();
    if (!entry)
        return;
    RunCommand([&] {
        // The returned state tells whether the entry is still held as too late, judged with the
        // grace period from the settings. Only then is a message needed, as the user must choose
        // what to do.
        const ScheduleState state = ConfirmRestoredEntry(entry->id, QDateTime::currentDateTime(), LoadLateGraceMinutes());
        runs_.listChanged();
        if (state == ScheduleState::HeldLate)
            Ui().information(window(), Named(*entry) + u" は予定時刻を過ぎています。「今すぐ送信」で送るか、"
                                                       u"「時刻の変更...」で時刻を変えるか、「取り消し」でやめてください。");
    });
}

}  // namespace yorukana
