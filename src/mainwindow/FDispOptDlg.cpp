/*
 * Lets the user tick and reorder the member list columns of one magazine. The list widget itself
 * holds the working state: the constructor fills it from the stored text, a move reads the entries
 * out, swaps two and rebuilds the widget, and OK turns what the widget shows into text. Cancel
 * closes the dialog with nothing stored.
 */
#include "mainwindow/FDispOptDlg.h"

#include "store/Preferences.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace yorukana {

TDispOptDlg::TDispOptDlg(int magIdx, const QStringList& fieldNames, QWidget* parent)
    : QDialog(parent), magIdx_(magIdx), fieldNames_(fieldNames)
{
    setWindowTitle(QStringLiteral("表示設定"));
    setModal(true);

    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    CheckListBox1->setFixedSize(200, 230);

    auto makeButton = [this](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    Button1 = makeButton(QStringLiteral("上へ"), "Button1");
    Button2 = makeButton(QStringLiteral("下へ"), "Button2");
    Button3 = makeButton(QStringLiteral("OK"), "Button3");
    Button4 = makeButton(QStringLiteral("キャンセル"), "Button4");
    Button3->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TDispOptDlg::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TDispOptDlg::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TDispOptDlg::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(CheckListBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // With -1 no row starts selected, so the move buttons do nothing until the user selects one.
    showEntries(DisplayOptionEntries(Preferences().text(MemberOrderName(magIdx_)), fieldNames_), -1);
}

QList<DisplayOptionEntry> TDispOptDlg::entries() const
{
    QList<DisplayOptionEntry> result;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        const QListWidgetItem* item = CheckListBox1->item(i);
        result << DisplayOptionEntry{item->text(), item->checkState() == Qt::Checked};
    }
    return result;
}

void TDispOptDlg::showEntries(const QList<DisplayOptionEntry>& entries, int selected)
{
    CheckListBox1->clear();
    for (const DisplayOptionEntry& entry : entries) {
        auto* item = new QListWidgetItem(entry.caption, CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.ticked ? Qt::Checked : Qt::Unchecked);
    }
    // clear() dropped the selection, so the moved entry is selected again; repeated clicks then
    // carry the same entry further.
    if (selected >= 0)
        CheckListBox1->setCurrentRow(selected);
}

void TDispOptDlg::move(int delta)
{
    const QList<QListWidgetItem*> chosen = CheckListBox1->selectedItems();
    if (chosen.isEmpty())
        return;
    // Reading the widget here picks up ticks changed by hand since it was last filled. The chosen
    // item's row must be taken before showEntries, because clear() deletes the items that chosen
    // points to.
    QList<DisplayOptionEntry> list = entries();
    const int row = MoveDisplayOptionEntry(list, CheckListBox1->row(chosen.first()), delta);
    showEntries(list, row);
}

void TDispOptDlg::Button1Click()
{
    move(-1);
}

void TDispOptDlg::Button2Click()
{
    move(1);
}

void TDispOptDlg::Button3Click()
{
    // The magazine's order text is written here alone, so moves and ticks have no effect on it
    // before OK.
    Preferences().setText(MemberOrderName(magIdx_), MemberOrderFromEntries(entries(), fieldNames_));
    accept();
}

}  // namespace yorukana
