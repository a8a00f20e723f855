#pragma once
// The "メール" page of the main window: the subject, the insertion list, the ruler and
// the body editor of the issue being written, "新規メール" and the display width. What mail
// does not carry as it is gets marked: in the body by the editor, for the subject by a
// line beside it that names those characters, with the reasons on hover.

#include "sending/Conditions.h"
#include "sending/HtmlIssue.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;

namespace yorukana {

class MainState;
class TEditorPanel;
class THtmlPreview;

class TMailPage : public QWidget {
    Q_OBJECT
public:
    explicit TMailPage(MainState& state, QWidget* parent = nullptr);

    QLineEdit* subjectEdit() const { return Edit1; }
    QPlainTextEdit* bodyEditor() const;
    QComboBox* insertionList() const { return ComboBox1; }
    TEditorPanel* editorPanel() const { return Panel2; }
    // Names the subject's marked characters; hidden while there are none.
    QLabel* subjectMarks() const { return Label5; }

    QString mailSubject() const;
    // The body with CR LF line ends.
    QString mailBody() const;
    // Replaces subject, body and the HTML choice without asking (an old issue put back for
    // reuse): with html, the issue goes as text and HTML with the template recorded then.
    void setMail(const QString& subject, const QString& body, const std::optional<IssueHtml>& html = std::nullopt);

    // "HTML でも送る" for this issue: the current magazine's choice when it becomes
    // current, after "新規メール" and after the magazine is edited.
    QCheckBox* htmlBox() const { return CheckBox1; }
    // What the issue's HTML part is made with as the page says: nullopt for text alone; the
    // template recorded with a reused issue, else the magazine's as it reads now. Throws
    // Error when that template cannot be found or used.
    std::optional<IssueHtml> issueHtml() const;
    // Where the preview's members come from: the send page's condition (nullopt: every
    // member of the magazine).
    void setTargetClause(std::function<std::optional<TargetClause>()> clause);
    // The preview beside the editor; null until HTML is first asked for, so a page that
    // never shows HTML starts no browser engine.
    THtmlPreview* preview() const { return preview_; }
    // The preview's document made again now, as it is after the pause that follows typing.
    void refreshPreview();
    // The preview's member list read again from the condition.
    void refreshPreviewMembers();
    // The page in front with the focus in the subject or the body.
    void showSubject();
    void showBody();

    // Start-up: editor and subject emptied, insertion list filled.
    void prepareMailPage();
    int columnSize() const { return ColumnSize; }
    void setColumnSize(int width);
    // The editor's ruler and width for ColumnSize and the page's width.
    void applyDisplayWidth();

    void Button3Click();
    void RichEdit1Change();
    void N34Click();
    void K1Click();

protected:
    // The condition may have changed on the send page meanwhile.
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    // The length of the body, for the status bar.
    void bodyLengthChanged(const QString& text);
    void frontRequested();

private:
    // Puts text in at the editor's caret (before a selection, which stays).
    void insertIntoBody(const QString& text, bool caretBehind);
    // The current magazine's HTML choice and template, read again; a recorded template
    // is let go.
    void takeMagazineHtml();
    // Shows or hides the preview for the check box, making it on first need.
    void CheckBox1Click();
    void schedulePreview();
    void showTemplateLine();
    // The marks again, for the subject as it is and the current magazine's UTF-8 choice.
    void showMarks();

    MainState& state_;
    int ColumnSize = 40;

    QLineEdit* Edit1 = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QSplitter* Splitter2 = nullptr;
    TEditorPanel* Panel2 = nullptr;
    THtmlPreview* preview_ = nullptr;
    QTimer* previewTimer_ = nullptr;
    std::function<std::optional<TargetClause>()> clause_;
    QString magazineTemplate_;             // the current magazine's template name
    std::optional<IssueHtml> recorded_;    // the template of a reused issue
};

}  // namespace yorukana
