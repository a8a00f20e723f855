/*
 * Builds a modal dialog around one plain text memo and moves its text to and from signature files.
 * Menu items and tool buttons lead to the same handlers, which pick a name, call LoadSignature or
 * SaveSignature, and report an Error in a message. The state they share is the memo's text and
 * currentName_, which is empty while the text has no file. A caller runs start before showing the
 * dialog, so that text from an earlier opening is gone.
 */
#include "compose/FSignDlg.h"

#include "compose/Signatures.h"
#include "controls/JapaneseFont.h"
#include "controls/UserInterface.h"
#include "platform/TextFile.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace yorukana {
namespace {

const QString kFilter = QStringLiteral("テキストファイル(*.txt)");
const QString kSuffix = QStringLiteral("txt");

// Only the name of a chosen file counts: the signature is always the file of that name
// in the signature folder, whatever folder the dialog was in.
QString ChosenName(const QString& path)
{
    // A choice of /tmp/news.txt gives news.txt, so the file read or written is the news.txt of the
    // signature folder, not the one in /tmp.
    return QFileInfo(path).fileName();
}

}  // namespace

TSignDlg::TSignDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("署名"));
    setModal(true);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // Where the platform has a global menu bar, as macOS does, a native one would leave the window
    // and its place in the row below.
    MainMenu1->setNativeMenuBar(false);
    QMenu* operations = MainMenu1->addMenu(QStringLiteral("操作(&S)"));
    operations->setObjectName(QStringLiteral("S1"));
    auto addItem = [this, operations](const QString& caption, const char* name, void (TSignDlg::*handler)()) {
        QAction* action = operations->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    addItem(QStringLiteral("開く(&O)"), "Open1", &TSignDlg::Open1Click);
    addItem(QStringLiteral("名前を付けて保存(&A)"), "SaveAs1", &TSignDlg::SaveAs1Click);
    addItem(QStringLiteral("上書き保存(&S)"), "Save1", &TSignDlg::Save1Click);
    operations->addSeparator();
    addItem(QStringLiteral("閉じる(&X)"), "Close1", &TSignDlg::Close1Click);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    auto addButton = [this](QStyle::StandardPixmap icon, const QString& hint, const char* name,
                            void (TSignDlg::*handler)()) {
        QAction* action = ToolBar1->addAction(style()->standardIcon(icon), hint);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(hint);
        connect(action, &QAction::triggered, this, handler);
    };
    addButton(QStyle::SP_DialogOpenButton, QStringLiteral("ファイルを開く"), "ToolButton1", &TSignDlg::Open1Click);
    addButton(QStyle::SP_DialogSaveButton, QStringLiteral("上書き保存"), "ToolButton2", &TSignDlg::Save1Click);
    addButton(QStyle::SP_DialogCloseButton, QStringLiteral("閉じる"), "ToolButton3", &TSignDlg::Close1Click);

    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // A label guesses the format by default, so a file name that looks like markup would be
    // rendered instead of shown as it is.
    Panel1->setTextFormat(Qt::PlainText);
    Panel1->setContentsMargins(6, 0, 6, 0);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(JapaneseFixedFont(16));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setAttribute(Qt::WA_InputMethodEnabled, true);

    // The cool bar: menu, tool bar and the current name side by side.
    auto* bands = new QHBoxLayout;
    bands->setSpacing(4);
    bands->addWidget(MainMenu1);
    bands->addWidget(ToolBar1);
    bands->addWidget(Panel1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The row was made without a parent; adding it here gives it to the outer layout, which the
    // dialog owns.
    layout->addLayout(bands);
    layout->addWidget(Memo1, 1);
    resize(680, 360);
}

// Field and band change together here, so the name shown is the one Save1Click writes to.
void TSignDlg::setCurrentName(const QString& name)
{
    currentName_ = name;
    Panel1->setText(name);
}

void TSignDlg::start(const QString& name)
{
    // Cleared before loading: if LoadSignature throws, the memo stays empty and unnamed, and a
    // later save asks for a name.
    Memo1->clear();
    setCurrentName(QString());
    if (name.isEmpty())
        return;
    try {
        Memo1->setPlainText(LoadSignature(name));
        setCurrentName(name);
    } catch (const Error& e) {
        Ui().error(this, e.text());
    }
}

void TSignDlg::Open1Click()
{
    const QString path = Ui().openFileName(this, kFilter, kSuffix, SignatureFolder());
    if (path.isEmpty())
        return;
    const QString name = ChosenName(path);
    try {
        // Loaded into a local first, so a failed read leaves the present text and name untouched,
        // unlike in start.
        const QString text = LoadSignature(name);
        Memo1->setPlainText(text);
        setCurrentName(name);
    } catch (const Error& e) {
        Ui().error(this, e.text());
    }
}

void TSignDlg::SaveAs1Click()
{
    const QString path = Ui().saveFileName(this, kFilter, kSuffix, SignatureFolder());
    if (path.isEmpty())
        return;
    const QString name = ChosenName(path);
    try {
        const bool utf8 = SaveSignature(name, Memo1->toPlainText());
        // Reached only once the save has succeeded; after an error the text keeps its former name.
        setCurrentName(name);
        if (utf8)
            Ui().information(this, Utf8SavedNotice());
    } catch (const Error& e) {
        Ui().error(this, e.text());
    }
}

void TSignDlg::Save1Click()
{
    // Unnamed text has no file to overwrite, so the name is asked for first.
    if (currentName_.isEmpty()) {
        SaveAs1Click();
        return;
    }
    try {
        if (SaveSignature(currentName_, Memo1->toPlainText()))
            Ui().information(this, Utf8SavedNotice());
    } catch (const Error& e) {
        Ui().error(this, e.text());
    }
}

void TSignDlg::Close1Click()
{
    // The dialog's result is Rejected even when files were saved, so it tells a caller nothing
    // about saving.
    reject();
}

}  // namespace yorukana
