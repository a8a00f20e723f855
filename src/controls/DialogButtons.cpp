/*
 * Builds the two closing buttons and their row, leaving the caller to add the returned layout to
 * the dialog and to connect the OK button.
 */
#include "controls/DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace yorukana {

OkCancelRow MakeOkCancelRow(QDialog* dialog, const char* okName, const char* cancelName)
{
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QString::fromLatin1(okName));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), dialog);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    // Only the cancel side is wired; a press on "OK" does nothing by itself.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* layout = new QHBoxLayout;
    layout->addStretch();
    layout->addWidget(ok);
    layout->addWidget(cancel);
    return {ok, cancel, layout};
}

}  // namespace yorukana
