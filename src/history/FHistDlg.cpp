/*
 * Builds a modal dialog of fixed size that lists member lines and copies the selected ones to the
 * clipboard. The public constructors all delegate to one private constructor, which takes a
 * callback for the target lines, so those are obtained only when the mode asks for them. Lines
 * travel from the store or the caller into the model, which the list view paints from, and
 * copySelection reads them back out of the same model.
 */
#include "history/FHistDlg.h"

#include "controls/BlueText.h"
#include "history/History.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace yorukana {

// In Recipients mode the callback is never run, so the clause has no effect. Capturing by
// reference is enough because the callback is used only while the delegated constructor runs.
THistDlg::THistDlg(int magIdx, int magCnt, HistMode mode, const QString& clause, QWidget* parent)
    : THistDlg(magIdx, magCnt, mode, [&] { return TargetList(magIdx, clause); }, parent)
{
}

THistDlg::THistDlg(int magIdx, const TargetClause& clause, QWidget* parent)
    : THistDlg(magIdx, 0, HistMode::Targets, [&] { return TargetList(magIdx, clause); }, parent)
{
}

// The list is moved out of the parameter, so the callback may deliver it only once; the shared
// constructor calls it a single time.
THistDlg::THistDlg(MemberLines targets, QWidget* parent)
    : THistDlg(0, 0, HistMode::Targets, [&] { return std::move(targets); }, parent)
{
}

THistDlg::THistDlg(int magIdx, int magCnt, HistMode mode, const std::function<MemberLines()>& targets,
                   QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"HistDlg"_qs);
    setWindowTitle(u"履歴"_qs);
    setModal(true);

    Label1 = new QLabel(u"送信日時"_qs, this);
    Label1->setObjectName(u"Label1"_qs);
    Label2 = new QLabel(this);
    Label2->setObjectName(u"Label2"_qs);
    Label3 = new QLabel(u"件名"_qs, this);
    Label3->setObjectName(u"Label3"_qs);
    Label4 = new QLabel(this);
    Label4->setObjectName(u"Label4"_qs);
    Label4->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Button1 = new QPushButton(u"閉じる"_qs, this);
    Button1->setObjectName(u"Button1"_qs);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    // A view over the lines: a million recipients cost one buffer, not a million items.
    model_ = new MemberLinesModel(this);
    ListBox1 = new QListView(this);
    ListBox1->setObjectName(u"ListBox1"_qs);
    ListBox1->setModel(model_);
    // Equal row heights let the view lay out a very long list without asking each row for its
    // size.
    ListBox1->setUniformItemSizes(true);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ShowInBlue(ListBox1, u"ＭＳ Ｐゴシック"_qs, 15);
    auto* copy = new QAction(ListBox1);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the list has the focus, which leaves copying from the
    // selectable title to the label itself.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &THistDlg::copySelection);
    ListBox1->addAction(copy);

    auto* top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(Label2);
    top->addSpacing(16);
    top->addWidget(Label3);
    top->addWidget(Label4, 1);
    top->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListBox1, 1);
    setFixedSize(560, 420);

    // The store is read last, after the widgets exist. An exception here leaves the constructor,
    // and the QDialog base deletes the child widgets made so far.
    if (mode == HistMode::Recipients) {
        IssueRecipientList list = IssueRecipients(magIdx, magCnt);
        Label2->setText(list.addDate);
        Label4->setText(list.title);
        model_->setLines(std::move(list.lines));
    } else {
        setWindowTitle(u"対象者一覧"_qs);
        Label1->setText(u"対象者一覧"_qs);
        Label3->clear();
        model_->setLines(targets());
    }
}

void THistDlg::copySelection()
{
    QModelIndexList rows = ListBox1->selectionModel()->selectedRows();
    // The selection model does not promise row order: clicking row 5 and then row 2 must still
    // copy row 2 first.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& row : rows)
        text += model_->lines().line(row.row()) + u"\r\n";
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace yorukana
