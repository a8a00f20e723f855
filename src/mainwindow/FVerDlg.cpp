/*
 * Builds a fixed-size modal dialog from the version that RunningVersion reports at construction;
 * the two text getters read the labels back, so they return what is displayed.
 */
#include "mainwindow/FVerDlg.h"

#include "platform/ProgramVersion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace yorukana {

TVerDlg::TVerDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(u"VerDlg"_qs);
    setWindowTitle(u"バージョン"_qs);
    setModal(true);

    Label1 = new QLabel(u"ヨルカナ バージョン情報"_qs);
    Label1->setObjectName(u"Label1"_qs);
    QFont titleFont = Label1->font();
    titleFont.setBold(true);
    // Scaled from the label's own font, so the title keeps its proportion to that font: 10 points
    // become 13.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    Label1->setFont(titleFont);
    Label1->setAlignment(Qt::AlignCenter);

    const ProgramVersion v = RunningVersion();
    // Version 1, 2, 3 with build 45 reads "Ver 1.2.3 (45)".
    Label2 = new QLabel(QString::asprintf("Ver %d.%d.%d (%d)", v.major, v.minor, v.release, v.build));
    Label2->setObjectName(u"Label2"_qs);
    Label2->setAlignment(Qt::AlignCenter);

    auto* ok = new QPushButton(u"OK"_qs);
    ok->setObjectName(u"Button1"_qs);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so it fits the enlarged title and cannot be
    // resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TVerDlg::titleText() const
{
    return Label1->text();
}

QString TVerDlg::versionText() const
{
    return Label2->text();
}

}  // namespace yorukana
