#pragma once
// The mail page's preview of the HTML part: the page as a reader's mail program shows it,
// in a browser engine (Qt WebEngine), for a member chosen from the first the send's
// condition selects. Like a mail reader it runs no script of the mail and follows no
// link inside itself: a clicked link opens in the desktop's browser.

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QWebEngineView;

namespace yorukana {

struct PreviewMember;

class THtmlPreview : public QWidget {
    Q_OBJECT
public:
    explicit THtmlPreview(QWidget* parent = nullptr);

    // The members to choose from; the one shown before stays chosen when it is among them,
    // else the first. memberChosen follows when the choice changed.
    void setMembers(const QList<PreviewMember>& members);
    // The chosen member's number; nullopt when there is none.
    std::optional<int> chosenMember() const;

    // What the template line says.
    void setTemplateText(const QString& text);
    // The document to show, or why there is none.
    void showHtml(const QString& html);
    void showProblem(const QString& text);

    QComboBox* memberList() const { return ComboBox1; }
    QLabel* templateLabel() const { return Label2; }
    QWebEngineView* view() const { return WebView1; }
    // The last document given to the view.
    const QString& shownHtml() const { return shown_; }

Q_SIGNALS:
    void memberChosen();

private:
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QWebEngineView* WebView1 = nullptr;
    QString shown_;
};

}  // namespace yorukana
