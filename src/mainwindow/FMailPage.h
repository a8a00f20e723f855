#pragma once
// The "メール" page of the main window: the subject, the insertion list, the ruler and
// the body editor of the issue being written, "新規メール" and the display width. What mail
// does not carry as it is gets marked: in the body by the editor, for the subject by a
// line beside it that names those characters, with the reasons on hover.

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace yorukana {

class MainState;
class TEditorPanel;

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
    // Replaces subject and body without asking (an old issue put back for reuse).
    void setMail(const QString& subject, const QString& body);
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

Q_SIGNALS:
    // The length of the body, for the status bar.
    void bodyLengthChanged(const QString& text);
    void frontRequested();

private:
    // Puts text in at the editor's caret (before a selection, which stays).
    void insertIntoBody(const QString& text, bool caretBehind);
    // The marks again, for the subject as it is and the current magazine's UTF-8 choice.
    void showMarks();

    MainState& state_;
    int ColumnSize = 40;

    QLineEdit* Edit1 = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button3 = nullptr;
    TEditorPanel* Panel2 = nullptr;
};

}  // namespace yorukana
