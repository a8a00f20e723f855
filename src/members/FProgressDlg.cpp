/*
 * Shows how far a long piece of work has come while its caller keeps the thread busy. The caller
 * makes the window, gives the maximum once it is known and then moves the position. Since reject()
 * does nothing, Escape leaves the window open, and the caller takes it away by hiding or
 * destroying it.
 */
#include "members/FProgressDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace yorukana {

// CustomizeWindowHint drops the default title bar buttons and only the title is asked back, so
// there is no close button.
TProgressDlg::TProgressDlg(const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(u"進行状況"_qs);
    setModal(false);
    Label1 = new QLabel(text, this);
    Label1->setObjectName(u"Label1"_qs);
    Label1->setAlignment(Qt::AlignCenter);
    Label2 = new QLabel(u"しばらくお待ちください"_qs, this);
    Label2->setObjectName(u"Label2"_qs);
    Label2->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(u"ProgressBar1"_qs);
    // A range of 0 to 0 makes the bar a busy indicator until setMaximum gives a real one.
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setMinimumWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(ProgressBar1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TProgressDlg::setMaximum(int maximum)
{
    // A maximum of 0 keeps the busy form.
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(0);
}

// The bar repaints itself at once when the change shows; the work holds the event loop,
// so nothing else would paint it.
void TProgressDlg::setPosition(int position)
{
    ProgressBar1->setValue(position);
}

}  // namespace yorukana
