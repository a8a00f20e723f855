/*
 * Puts messages, questions, file choices and the opening of addresses behind one replaceable
 * object. Ui returns the current one, which starts as the desktop version built on Qt's dialogs,
 * and SetUserInterface exchanges it. The dialogs run through exec, so a call returns only once the
 * user has answered. UserInterface::open adds a check for missing files and a failure message
 * around openUrl of the object it is called on.
 */
#include "controls/UserInterface.h"

#include "controls/ChoiceConfirmDialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace yorukana {
namespace {

class DesktopUserInterface final : public UserInterface {
public:
    Answer message(QWidget* parent, MessageKind kind, const QString& text, Buttons buttons) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(MessageTitle(kind));
        box.setText(text);
        switch (kind) {
        case MessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
        case MessageKind::Error: box.setIcon(QMessageBox::Critical); break;
        case MessageKind::Information: box.setIcon(QMessageBox::Information); break;
        case MessageKind::Confirmation: box.setIcon(QMessageBox::Question); break;
        }
        switch (buttons) {
        case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case Buttons::YesNoDefaultNo:
            // Enter answers No here, so a Yes takes a deliberate choice.
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            break;
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        }
        // Qt reports Esc as the box's escape button: Ok when it stands alone, No for a Yes and No
        // pair, and Cancel where there is one.
        switch (box.exec()) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        case QMessageBox::Ok: return Answer::Ok;
        default: return Answer::Cancel;
        }
    }

    Answer confirmWithChoices(QWidget* parent, const QString& text, QList<Choice>& choices) override
    {
        ChoiceConfirmDialog dialog(text, choices, parent);
        if (dialog.exec() != QDialog::Accepted)
            return Answer::No;
        // The caller's list is assigned only after acceptance. Leaving the dialog in another way
        // answers No, not Cancel.
        choices = dialog.choices();
        return Answer::Yes;
    }

    std::optional<QString> askText(QWidget* parent, const QString& text, const QString& initial) override
    {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(MessageTitle(MessageKind::Confirmation));
        dialog.setLabelText(text);
        dialog.setTextValue(initial);
        dialog.setOkButtonText(u"OK"_qs);
        dialog.setCancelButtonText(u"キャンセル"_qs);
        // An accepted empty text is still a value, so callers can tell it from a cancelled dialog,
        // which gives nullopt.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    }

    QString openFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                         const QString& folder) override
    {
        QFileDialog dialog(parent, QString(), folder);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(filter);
        dialog.setDefaultSuffix(defaultSuffix);
        // value(0) yields an empty string for an empty list, so callers have one result to test
        // for "no file".
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }

    QString saveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                         const QString& folder) override
    {
        QFileDialog dialog(parent, QString(), folder);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(filter);
        // Qt adds this suffix to a typed name that has none.
        dialog.setDefaultSuffix(defaultSuffix);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }

    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// The static is built on first use, so Ui works without any set-up call. It is returned by
// reference because SetUserInterface exchanges the pointer itself.
std::unique_ptr<UserInterface>& Current()
{
    static std::unique_ptr<UserInterface> current = std::make_unique<DesktopUserInterface>();
    return current;
}

}  // namespace

// Dereferences the pointer directly, so the object installed must not be null. The reference is
// good only while that object lives.
UserInterface& Ui()
{
    return *Current();
}

// After the swap ui holds the former object, and the caller now owns it. Keeping it allows it to
// be put back later; dropping the result destroys it.
std::unique_ptr<UserInterface> SetUserInterface(std::unique_ptr<UserInterface> ui)
{
    std::swap(Current(), ui);
    return ui;
}

bool UserInterface::open(QWidget* parent, const QUrl& url)
{
    // A file that is not there is said so at once: a desktop would open an empty editor or
    // an error of its own, or nothing at all.
    if ((!url.isLocalFile() || QFileInfo::exists(url.toLocalFile())) && openUrl(url))
        return true;
    warning(parent, CannotOpenMessage(url));
    return false;
}

// Looks the file up again to tell one that is missing from one that exists but could not be
// opened. Local paths are shown with the platform's own separators.
QString CannotOpenMessage(const QUrl& url)
{
    if (!url.isLocalFile())
        return u"次のアドレスを開けませんでした。ブラウザが設定されているか確認してください。\n"_qs + url.toString();
    const QString path = QDir::toNativeSeparators(url.toLocalFile());
    if (!QFileInfo::exists(url.toLocalFile()))
        return u"次のファイルまたはフォルダがありません。\n"_qs + path;
    return u"次のファイルまたはフォルダを開けませんでした。開くアプリケーションが設定されているか確認してください。\n"_qs + path;
}

QString MessageTitle(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning: return QStringLiteral("警告");
    case MessageKind::Error: return QStringLiteral("エラー");
    case MessageKind::Information: return QStringLiteral("情報");
    case MessageKind::Confirmation: return QStringLiteral("確認");
    }
    // Reached only by a value that has no case above.
    return {};
}

}  // namespace yorukana
