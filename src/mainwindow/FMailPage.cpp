/*
 * Builds the page where an issue is written, and offers its subject, body and HTML choice to the
 * send and to a preview beside the editor. Edits to either text restart one single-shot timer, and
 * its end runs refreshPreview, so a burst of typing makes one document. Which template counts
 * follows from two fields: recorded_, set when an old issue is put back, wins over
 * magazineTemplate_, which is read again when the magazine or its fields change. The preview
 * widget is null until the HTML box is first ticked, so the methods that touch it test for that.
 */
#include "mainwindow/FMailPage.h"

#include "compose/FColSetDlg.h"
#include "compose/FEditorPanel.h"
#include "compose/Insertions.h"
#include "compose/MailEditor.h"
#include "compose/Signatures.h"
#include "controls/JapaneseFont.h"
#include "controls/UserInterface.h"
#include "mainwindow/FHtmlPreview.h"
#include "mainwindow/MainState.h"
#include "platform/Error.h"
#include "platform/TextFile.h"
#include "store/Store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace yorukana {
namespace {

// The pause after typing before the preview is made again: a page made at every key would
// hold up the typing of a long body.
constexpr int kPreviewPauseMs = 300;
// The members the preview offers: the first of the condition, enough to find one by eye.
constexpr int kPreviewMembers = 100;

}  // namespace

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
    // Which characters get marked depends on the subject and on the magazine's UTF-8 choice, so
    // both the text and the two magazine signals lead to showMarks.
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

    CheckBox1 = new QCheckBox(u"HTML でも送る"_qs);
    CheckBox1->setObjectName(u"CheckBox1"_qs);
    CheckBox1->setToolTip(u"本文を Markdown として読んだ HTML を、テキストと一緒に送ります。\n"
                          u"右に、選んだメンバーに届く HTML を表示します。"_qs);
    connect(CheckBox1, &QCheckBox::toggled, this, &TMailPage::CheckBox1Click);
    // A row of its own, so the page asks no more width of the window than before.
    auto* second = new QHBoxLayout;
    second->setContentsMargins(4, 0, 4, 4);
    second->addWidget(CheckBox1);
    second->addStretch(1);

    Panel2 = new TEditorPanel;
    connect(bodyEditor(), &QPlainTextEdit::textChanged, this, &TMailPage::RichEdit1Change);
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(kPreviewPauseMs);
    connect(previewTimer_, &QTimer::timeout, this, &TMailPage::refreshPreview);
    connect(bodyEditor(), &QPlainTextEdit::textChanged, this, &TMailPage::schedulePreview);
    connect(Edit1, &QLineEdit::textChanged, this, &TMailPage::schedulePreview);

    // The text as written on the left, the HTML part as a reader sees it on the right.
    Splitter2 = new QSplitter(Qt::Horizontal);
    Splitter2->setObjectName(u"Splitter2"_qs);
    Splitter2->addWidget(Panel2);
    Splitter2->setCollapsible(0, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addLayout(second);
    layout->addWidget(Splitter2, 1);

    // The template and check box are taken first: ticking the box may make the preview, and the
    // member list is then read into it for the new magazine.
    connect(&state_, &MainState::currentMagazineChanged, this, [this] {
        takeMagazineHtml();
        refreshPreviewMembers();
    });
    connect(&state_, &MainState::magazineFieldsChanged, this, &TMailPage::takeMagazineHtml);
}

// Both fields are set before the check box, because setChecked emits toggled at once and
// CheckBox1Click then asks issueHtml for the template. The signal comes only when the tick
// changes, so the template line and the preview are also brought up to date here for a box that
// stays as it was.
void TMailPage::takeMagazineHtml()
{
    recorded_.reset();
    magazineTemplate_ = state_.htmlTemplate();
    CheckBox1->setChecked(state_.currentMagazine() != -1 && state_.sendHtml());
    showTemplateLine();
    schedulePreview();
}

void TMailPage::setTargetClause(std::function<std::optional<TargetClause>()> clause)
{
    clause_ = std::move(clause);
}

// Recorded beats current: a reused issue keeps its own template even after the magazine's has
// changed. Unticking does not drop recorded_, so ticking again brings the same template back;
// setMail and takeMagazineHtml are what replace it.
std::optional<IssueHtml> TMailPage::issueHtml() const
{
    if (!CheckBox1->isChecked())
        return std::nullopt;
    if (recorded_)
        return recorded_;
    return CurrentIssueHtml(magazineTemplate_);
}

void TMailPage::CheckBox1Click()
{
    const bool on = CheckBox1->isChecked();
    if (on && !preview_) {
        preview_ = new THtmlPreview;
        Splitter2->addWidget(preview_);
        // The editor keeps the width the display width gives it; the preview takes the
        // rest, and at least what a reader's phone shows.
        Splitter2->setStretchFactor(0, 0);
        Splitter2->setStretchFactor(1, 1);
        const int total = Splitter2->width();
        // The editor gets the width that wholeWidth() names, but no less than a third, and where
        // there is room 420 pixels are left to the preview. With 1200 pixels the limits are 400
        // and 780, so a panel of 600 stays 600. With 500 they would be 166 and 80; the inner max
        // lifts the upper one to 166, since std::clamp needs its low limit not above its high one.
        const int left = std::clamp(Panel2->wholeWidth(), total / 3, std::max(total / 3, total - 420));
        Splitter2->setSizes({left, total - left});
        connect(preview_, &THtmlPreview::memberChosen, this, &TMailPage::refreshPreview);
        refreshPreviewMembers();
    }
    if (preview_)
        preview_->setVisible(on);
    showTemplateLine();
    if (on)
        refreshPreview();
}

void TMailPage::showTemplateLine()
{
    if (!preview_)
        return;
    const QString name = recorded_ ? recorded_->templateName
                                   : magazineTemplate_.isEmpty() ? DefaultHtmlTemplateName() : magazineTemplate_;
    preview_->setTemplateText(u"テンプレート: "_qs + name
                              + (recorded_ ? u"（再利用した発行に記録されていたもの）"_qs : QString()));
}

// While the page is behind another tab the preview is not visible and no timer starts; showEvent
// makes up for the changes missed. Starting a running timer begins its pause afresh.
void TMailPage::schedulePreview()
{
    if (preview_ && preview_->isVisible())
        previewTimer_->start();
}

void TMailPage::refreshPreview()
{
    previewTimer_->stop();
    if (!preview_ || !CheckBox1->isChecked())
        return;
    const int magIdx = state_.currentMagazine();
    if (magIdx == -1) {
        preview_->showProblem(u"マガジン名を選択してください。"_qs);
        return;
    }
    try {
        SetThreadBusyTimeout(kWindowBusyTimeoutMs);
        // issueHtml() holds a value here because the box was found ticked above. An Error it
        // throws for a missing template, or one from making the document, becomes text in the
        // preview instead of a message box during typing.
        preview_->showHtml(PreviewHtmlPart(magIdx, mailSubject(), mailBody(), *issueHtml(), preview_->chosenMember()));
    } catch (const Error& e) {
        preview_->showProblem(e.text());
    }
}

void TMailPage::refreshPreviewMembers()
{
    if (!preview_)
        return;
    const int magIdx = state_.currentMagazine();
    QList<PreviewMember> members;
    if (magIdx != -1) {
        try {
            SetThreadBusyTimeout(kWindowBusyTimeoutMs);
            std::optional<TargetClause> clause = clause_ ? clause_() : std::nullopt;
            // With no callback, or one that gives no condition, the list falls back to all members
            // of the magazine; the index travels as a bound parameter, not inside the text.
            if (!clause) {
                clause = TargetClause{};
                clause->text = u"where U.MagIdx = :preview_mag"_qs;
                clause->parameters = {{u":preview_mag"_qs, magIdx}};
            }
            members = PreviewMembers(*clause, kPreviewMembers);
        } catch (const Error&) {
            // A condition that cannot run now offers nobody; the group's message is shown.
        }
    }
    preview_->setMembers(members);
}

void TMailPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Members come before the document, because refreshPreview asks the preview for its chosen
    // member.
    if (preview_ && CheckBox1->isChecked()) {
        refreshPreviewMembers();
        refreshPreview();
    }
}

void TMailPage::prepareMailPage()
{
    // Typed and pasted text takes the editor's fixed-pitch font.
    bodyEditor()->document()->setDefaultFont(bodyEditor()->font());
    bodyEditor()->clear();
    Edit1->clear();
    ComboBox1->clear();
    ComboBox1->addItems(InsertionLabels());
    // Filling an empty combo box selects its first entry; -1 takes that back, so the list starts
    // with nothing chosen.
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

// recorded_ has to be in place before setChecked, whose signal can run CheckBox1Click and read it
// straight away. The two explicit calls at the end serve a box whose tick does not change, and the
// direct refresh also stops the timer that the new texts started.
void TMailPage::setMail(const QString& subject, const QString& body, const std::optional<IssueHtml>& html)
{
    Edit1->setText(subject);
    bodyEditor()->setPlainText(body);
    recorded_ = html;
    CheckBox1->setChecked(html.has_value());
    showTemplateLine();
    refreshPreview();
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
    // A character is named once however often it occurs: for three marks on the same character the
    // first adds it with its reason and the other two are skipped.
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
        // The remaining entries put the caret after their text and give the focus to the editor,
        // so typing goes on behind them; a file or a signature leaves the focus where it is.
        insertIntoBody(InsertionText(*entry, now), true);
        return;
    }
}

void TMailPage::N34Click()
{
    Edit1->clear();
    bodyEditor()->clear();
    // Undoes a reuse as well: the recorded template goes and the box returns to the magazine's own
    // choice.
    takeMagazineHtml();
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
