#include "mainwindow/FMailPage.h"

#include "compose/FColSetDlg.h"
#include "compose/FEditorPanel.h"
#include "compose/Insertions.h"
#include "compose/MailEditor.h"
#include "compose/Signatures.h"
#include "controls/JapaneseFont.h"
#include "controls/UserInterface.h"
#include "mainwindow/MainState.h"
#include "platform/TextFile.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace yorukana {

TMailPage::TMailPage(MainState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName(u"TabSheet2"_qs);

    auto* Label1 = new QLabel(u"件名"_qs);
    Label1->setObjectName(u"Label1"_qs);
    Edit1 = new QLineEdit;
    Edit1->setObjectName(u"Edit1"_qs);
    Edit1->setFont(JapaneseProportionalFont(15));
    Edit1->setAttribute(Qt::WA_InputMethodEnabled, true);
    Label1->setBuddy(Edit1);
    Label5 = new QLabel;
    Label5->setObjectName(u"Label5"_qs);
    Label5->setTextFormat(Qt::PlainText);
    QPalette red = Label5->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    Label5->setPalette(red);
    Label5->hide();
    connect(Edit1, &QLineEdit::textChanged, this, &TMailPage::showMarks);
    connect(&state_, &MainState::currentMagazineChanged, this, &TMailPage::showMarks);
    connect(&state_, &MainState::magazineFieldsChanged, this, &TMailPage::showMarks);

    auto* Label3 = new QLabel(u"定型文挿入"_qs);
    Label3->setObjectName(u"Label3"_qs);
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(u"ComboBox1"_qs);
    ComboBox1->setEditable(false);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Label3->setBuddy(ComboBox1);
    Button3 = new QPushButton(u"挿入"_qs);
    Button3->setObjectName(u"Button3"_qs);
    connect(Button3, &QPushButton::clicked, this, &TMailPage::Button3Click);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 4, 4, 4);
    top->addWidget(Label1);
    top->addWidget(Edit1, 1);
    top->addWidget(Label5);
    top->addSpacing(8);
    top->addWidget(Label3);
    top->addWidget(ComboBox1);
    top->addWidget(Button3);

    Panel2 = new TEditorPanel;
    connect(bodyEditor(), &QPlainTextEdit::textChanged, this, &TMailPage::RichEdit1Change);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(Panel2, 1);
}

void TMailPage::prepareMailPage()
{
    // Typed and pasted text takes the editor's fixed-pitch font.
    bodyEditor()->document()->setDefaultFont(bodyEditor()->font());
    bodyEditor()->clear();
    Edit1->clear();
    ComboBox1->clear();
    ComboBox1->addItems(InsertionLabels());
    ComboBox1->setCurrentIndex(-1);
    RichEdit1Change();
}

void TMailPage::setColumnSize(int width)
{
    ColumnSize = width;
    applyDisplayWidth();
}

void TMailPage::applyDisplayWidth()
{
    Panel2->setColumnSize(ColumnSize);
}

QPlainTextEdit* TMailPage::bodyEditor() const
{
    return Panel2->editor();
}

QString TMailPage::mailSubject() const
{
    return Edit1->text();
}

QString TMailPage::mailBody() const
{
    return WithCrLfLineEnds(bodyEditor()->toPlainText());
}

void TMailPage::setMail(const QString& subject, const QString& body)
{
    Edit1->setText(subject);
    bodyEditor()->setPlainText(body);
}

void TMailPage::showSubject()
{
    Q_EMIT frontRequested();
    Edit1->setFocus();
}

void TMailPage::showBody()
{
    Q_EMIT frontRequested();
    bodyEditor()->setFocus();
}

void TMailPage::showMarks()
{
    const bool utf8 = state_.utf8WhenNeeded();
    Panel2->setUtf8WhenNeeded(utf8);
    const QString subject = Edit1->text();
    QStringList characters;
    QStringList reasons;
    for (const MarkedCharacter& mark : MarkedCharacters(subject, utf8)) {
        const QString character = subject.mid(mark.position, mark.length);
        if (characters.contains(character))
            continue;
        characters << character;
        reasons << character + u": " + mark.reason;
    }
    Label5->setVisible(!characters.isEmpty());
    Label5->setText(u"件名の注意: "_qs + characters.join(u'、'));
    Label5->setToolTip(reasons.join(u'\n'));
}

void TMailPage::RichEdit1Change()
{
    Q_EMIT bodyLengthChanged(BodyLengthText(bodyEditor()->toPlainText()));
}

void TMailPage::insertIntoBody(const QString& text, bool caretBehind)
{
    QPlainTextEdit* editor = bodyEditor();
    if (!text.isEmpty()) {
        // Through a cursor of the editor's own, so undo and the scroll position survive;
        // a CR LF of the text becomes one line break of the editor.
        QTextCursor at(editor->document());
        at.setPosition(editor->textCursor().selectionStart());
        at.insertText(text);
        if (caretBehind)
            editor->setTextCursor(at);
    }
    if (caretBehind)
        editor->setFocus();
}

void TMailPage::Button3Click()
{
    const auto entry = InsertionEntryFromLabel(ComboBox1->currentText());
    if (!entry) {
        bodyEditor()->setFocus();
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    switch (*entry) {
    case InsertionEntry::FromFile: {
        const QString path = Ui().openFileName(window(), u"テキストファイル(*.txt);;ファイル(*.*)"_qs, u"txt"_qs);
        insertIntoBody(InsertionText(*entry, now, path), false);
        return;
    }
    case InsertionEntry::Signature:
        if (state_.currentMagazine() == -1) {
            Ui().warning(window(), u"マガジン名を選択してください。"_qs);
            return;
        }
        insertIntoBody(InsertionText(*entry, now, MagazineSignatureFile(state_.currentSign())), false);
        return;
    default:
        insertIntoBody(InsertionText(*entry, now), true);
        return;
    }
}

void TMailPage::N34Click()
{
    Edit1->clear();
    bodyEditor()->clear();
    Q_EMIT frontRequested();  // from another page the publisher would not see the cleared mail
}

void TMailPage::K1Click()
{
    TColSetDlg dialog(window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    setColumnSize(dialog.columnSize());
}

}  // namespace yorukana
