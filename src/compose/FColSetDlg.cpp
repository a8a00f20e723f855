/*
 * Lets the user pick the mail editor's display width and remembers it. The constructor builds the
 * controls with an offered default, showing the dialog replaces that with the stored width, and OK
 * stores the chosen number before closing. Applying the width is left to the caller, who reads it
 * through columnSize().
 */
#include "compose/FColSetDlg.h"

#include "compose/MailEditor.h"
#include "controls/DialogButtons.h"
#include "controls/NumberSpin.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace yorukana {

TColSetDlg::TColSetDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("表示桁数"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("メール本文の表示桁数(全角文字数)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    NumberSpin1 = new NumberSpin(this);
    NumberSpin1->setObjectName(QStringLiteral("NumberSpin1"));
    NumberSpin1->setRange(kMinColumnSize, kMaxColumnSize);
    NumberSpin1->setStep(1);
    NumberSpin1->setFastStep(10);
    NumberSpin1->setDisplayFormat(QStringLiteral("###0"));
    NumberSpin1->setValue(kOfferedColumnSize);
    Label1->setBuddy(NumberSpin1);

    const OkCancelRow buttons = MakeOkCancelRow(this);
    Button1 = buttons.ok;
    Button2 = buttons.cancel;
    connect(Button1, &QPushButton::clicked, this, &TColSetDlg::Button1Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(NumberSpin1);
    layout->addLayout(buttons.layout);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TColSetDlg::columnSize() const
{
    return int(NumberSpin1->value());
}

void TColSetDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Reloading then would overwrite a number the user has already changed.
    if (!event->spontaneous())
        FormShow();
}

void TColSetDlg::FormShow()
{
    // With nothing stored, the spin box keeps its value, at first kOfferedColumnSize.
    if (const auto stored = StoredColumnSize())
        NumberSpin1->setValue(*stored);
}

void TColSetDlg::Button1Click()
{
    StoreColumnSize(columnSize());
    accept();
}

}  // namespace yorukana
