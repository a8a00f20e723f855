/*
 * Runs the target clause once while the dialog is being built and shows its rows as read-only
 * text, so the list is a snapshot taken before the constructor returns.
 */
#include "mainwindow/FTargetListDlg.h"

#include "controls/WaitCursor.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace yorukana {

QString TargetLine(const TargetRow& row)
{
    return row.name + u" <" + row.address + u'>';
}

TTargetListDlg::TTargetListDlg(const TargetClause& clause, QWidget* parent) : QDialog(parent)
{
    setObjectName(u"TargetListDlg"_qs);
    setWindowTitle(u"対象者一覧"_qs);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_qs);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(u"閉じる"_qs, QDialogButtonBox::RejectRole);
    close->setObjectName(u"Button1"_qs);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addWidget(buttons);
    resize(480, 360);

    WaitCursor wait;
    // The lines are gathered in one string and handed to the edit once, instead of updating the
    // widget for each member; every line, the last included, ends in a newline.
    QString text;
    ForEachTarget(clause, [&](const TargetRow& row) { text += TargetLine(row) + u'\n'; });
    Memo1->setPlainText(text);
}

}  // namespace yorukana
