#include "mainwindow/FHtmlPreview.h"

#include "compose/HtmlBody.h"
#include "sending/HtmlIssue.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace yorukana {
namespace {

// Characters of a document the view surely takes whole: its limit is 2 MB of UTF-8.
constexpr qsizetype kMaxPreviewCharacters = 600 * 1024;

// Shows what it is given; a link the reader follows goes to the desktop's browser, as a
// mail reader sends it, and the preview stays on the mail.
class MailPage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked) {
            QDesktopServices::openUrl(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
};

}  // namespace

THtmlPreview::THtmlPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"HtmlPreview"_qs);
    auto* Label1 = new QLabel(u"表示するメンバー"_qs, this);
    Label1->setObjectName(u"PreviewLabel1"_qs);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(u"PreviewMembers"_qs);
    ComboBox1->setEditable(false);
    ComboBox1->setToolTip(u"送信ページの条件が選ぶメンバーの最初の 100 人から選べます。"_qs);
    Label1->setBuddy(ComboBox1);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { Q_EMIT memberChosen(); });
    Label2 = new QLabel(this);
    Label2->setObjectName(u"PreviewTemplate"_qs);

    WebView1 = new QWebEngineView(this);
    WebView1->setObjectName(u"WebView1"_qs);
    WebView1->setPage(new MailPage(WebView1));
    // Mail readers run no script a mail carries, and neither does the preview.
    WebView1->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    WebView1->setContextMenuPolicy(Qt::NoContextMenu);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 4, 4, 0);
    top->addWidget(Label1);
    top->addWidget(ComboBox1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(Label2);
    layout->addWidget(WebView1, 1);
}

void THtmlPreview::setMembers(const QList<PreviewMember>& members)
{
    const std::optional<int> before = chosenMember();
    {
        const QSignalBlocker quiet(ComboBox1);
        ComboBox1->clear();
        for (const PreviewMember& m : members)
            ComboBox1->addItem(m.name.isEmpty() ? m.address : m.name + u" <" + m.address + u'>', m.userIdx);
        const int kept = before ? ComboBox1->findData(*before) : -1;
        ComboBox1->setCurrentIndex(kept >= 0 ? kept : members.isEmpty() ? -1 : 0);
    }
    if (chosenMember() != before)
        Q_EMIT memberChosen();
}

std::optional<int> THtmlPreview::chosenMember() const
{
    if (ComboBox1->currentIndex() < 0)
        return std::nullopt;
    return ComboBox1->currentData().toInt();
}

void THtmlPreview::setTemplateText(const QString& text)
{
    Label2->setText(text);
}

void THtmlPreview::showHtml(const QString& html)
{
    if (html == shown_)
        return;
    // The view takes a document of at most 2 MB.
    if (html.size() > kMaxPreviewCharacters) {
        showProblem(u"HTML パートが大きすぎるため、プレビューできません。"_qs);
        return;
    }
    shown_ = html;
    WebView1->setHtml(html);
}

void THtmlPreview::showProblem(const QString& text)
{
    showHtml(u"<!DOCTYPE html><html lang=\"ja\"><body style=\"font-family:sans-serif;color:#a00;padding:1em;\">"_qs
             + EscapeHtml(text) + u"</body></html>");
}

}  // namespace yorukana
