// Issues in HTML as well as text, in the windows: the magazine dialog's choice and
// template, the mail page's "HTML でも送る" with its preview in a browser engine for a
// chosen member (updated as one types, the member's values as text), the template of a
// reused issue, and the send page recording the HTML part with the issue.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"

#include "compose/HtmlTemplates.h"
#include "controls/ByteLimitEdit.h"
#include "mainwindow/FHistoryPage.h"
#include "mainwindow/FHtmlPreview.h"
#include "mainwindow/FMagzineDlg.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/FMain.h"
#include "mainwindow/FSendPage.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/HtmlIssue.h"
#include "sending/IssueRecord.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/IssueRows.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

using namespace yorukana;
using test::ScriptedUi;

namespace {

const QString kName = u"<b>山田</b> & **太郎**"_qs;

// The text the browser engine shows of its page.
QString PageText(QWebEngineView* view)
{
    QString text;
    bool done = false;
    view->page()->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 5000))
        qWarning("the page gave no text");
    return text;
}

// Whether the browser engine comes to show `expected`: the page is read again each time it
// finished loading a document, until one holds it.
bool ShowsText(QWebEngineView* view, const QString& expected, QString* shown = nullptr)
{
    QSignalSpy loads(view, &QWebEngineView::loadFinished);
    QString text = PageText(view);
    for (int i = 0; i < 10 && !text.contains(expected); ++i) {
        if (loads.isEmpty() && !loads.wait(10000))
            break;
        loads.clear();
        text = PageText(view);
    }
    if (shown)
        *shown = text;
    return text.contains(expected);
}

}  // namespace

class HtmlMailWindowTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    std::unique_ptr<TMainForm> form;

    static int AddMagazine(bool sendHtml, const QString& templateName = {})
    {
        MagazineRecord record = test::TestMagazine(u"週刊ヨルカナ通信"_qs);
        record.owner = u"夜加奈 花子"_qs;
        record.sendHtml = sendHtml;
        record.htmlTemplate = templateName;
        const int magIdx = test::AddTestMagazine(record);
        test::AddTestMember(magIdx, kName, u"m1@example.jp"_qs);
        test::AddTestMember(magIdx, u"鈴木 花子"_qs, u"m2@example.jp"_qs);
        return magIdx;
    }
    void start()
    {
        form = std::make_unique<TMainForm>();
        QVERIFY(form->startUp());
        form->resize(1200, 700);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->ListView1SelectItem(0);
    }
    TMailPage* mail() const { return form->mailPage(); }
    static void WriteTemplate(const QString& name, const QString& text)
    {
        QVERIFY(EnsureFolder(HtmlTemplateFolder()));
        WriteUtf8TextFile(HtmlTemplatePath(name), text);
    }

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }
    void init()
    {
        test::MakeFreshDataStore();
        OpenStore(StoreFilePath());
        QSettings(u"quenlit"_qs, u"DiviRidozave2"_qs).clear();
        QDir(HtmlTemplateFolder()).removeRecursively();
        ui = &ScriptedUi::install();
    }
    void cleanup()
    {
        form.reset();
        ScriptedUi::uninstall();
        ui = nullptr;
        CloseStore();
    }

    // The dialog stores the magazine's default and its template, shows them again, and
    // refuses a template that is gone, with the focus on the list.
    void magazineDialogKeepsTheHtmlChoiceAndTemplate()
    {
        WriteTemplate(u"mine"_qs, u"<html><body>{{body}}</body></html>"_qs);
        {
            TMagzineDlg dialog;
            QCOMPARE(dialog.htmlTemplateList()->currentData().toString(), DefaultHtmlTemplateName());
            QVERIFY(!dialog.sendHtmlBox()->isChecked());
            QVERIFY2(dialog.htmlTemplateList()->findData(u"mine"_qs) >= 0, "the publisher's own file is offered");
            dialog.edit(MagazineField::Name)->setText(u"月刊"_qs);
            dialog.edit(MagazineField::Owner)->setText(u"発行者"_qs);
            dialog.edit(MagazineField::Address)->setText(u"news@example.jp"_qs);
            dialog.sendHtmlBox()->setChecked(true);
            dialog.htmlTemplateList()->setCurrentIndex(dialog.htmlTemplateList()->findData(u"mine"_qs));
            dialog.Button1Click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            const std::optional<MagazineRecord> stored = ReadMagazine(dialog.magIdx());
            QVERIFY(stored && stored->sendHtml);
            QCOMPARE(stored->htmlTemplate, u"mine"_qs);
        }
        QVERIFY(QFile::remove(HtmlTemplatePath(u"mine"_qs)));
        TMagzineDlg dialog(1);
        QVERIFY(dialog.sendHtmlBox()->isChecked());
        QCOMPARE(dialog.htmlTemplateList()->currentData().toString(), u"mine"_qs);
        dialog.show();
        dialog.Button1Click();
        QCOMPARE(ui->messages.size(), 1);
        QVERIFY2(ui->lastText().contains(u"「mine」が見つかりません"_qs), qPrintable(ui->lastText()));
        QVERIFY(dialog.result() != int(QDialog::Accepted));
    }

    // With the magazine's "HTML でも送る" on, the page shows the preview beside the text
    // for the condition's first member, the member's values as text, and makes it again
    // after a pause in the typing; another member chosen shows that member's part.
    void previewShowsWhatTheChosenMemberGetsAndFollowsTheTyping()
    {
        AddMagazine(true);
        start();
        QVERIFY(mail()->htmlBox()->isChecked());
        THtmlPreview* preview = mail()->preview();
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->memberList()->count(), 2);
        QCOMPARE(preview->chosenMember(), std::optional<int>(1));
        QVERIFY2(preview->templateLabel()->text().contains(u"standard"_qs), qPrintable(preview->templateLabel()->text()));

        mail()->subjectEdit()->setText(u"創刊号"_qs);
        mail()->bodyEditor()->setPlainText(u"[member name] 様\n# 今月の話題\n一行目\n二行目"_qs);
        QString shown;
        QVERIFY2(ShowsText(preview->view(), kName + u" 様", &shown), qPrintable(shown));
        QVERIFY(shown.contains(u"今月の話題"_qs));
        QVERIFY(shown.contains(u"発行者: 夜加奈 花子"_qs));
        QVERIFY(preview->shownHtml().contains(u"&lt;b&gt;山田&lt;/b&gt;"_qs));
        QVERIFY(preview->shownHtml().contains(u"一行目<br>"_qs));

        mail()->bodyEditor()->appendPlainText(u"追記しました"_qs);
        QVERIFY2(ShowsText(preview->view(), u"追記しました"_qs, &shown), qPrintable(shown));

        preview->memberList()->setCurrentIndex(1);
        QVERIFY2(ShowsText(preview->view(), u"鈴木 花子 様"_qs, &shown), qPrintable(shown));

        // Text alone: the preview goes away, and the issue carries no HTML part.
        mail()->htmlBox()->setChecked(false);
        QVERIFY(!preview->isVisible());
        QVERIFY(!mail()->issueHtml());
    }

    // A page that never shows HTML starts no browser engine.
    void textMailMakesNoPreview()
    {
        AddMagazine(false);
        start();
        QVERIFY(!mail()->htmlBox()->isChecked());
        mail()->bodyEditor()->setPlainText(u"本文"_qs);
        QTest::qWait(400);
        QVERIFY(!mail()->preview());
        QVERIFY(!mail()->issueHtml());
    }

    // Reuse puts the issue back with the template recorded with it, whatever the file
    // says now; "新規メール" takes the magazine's own again.
    void reuseTakesTheTemplateRecordedWithTheIssue()
    {
        WriteTemplate(u"mine"_qs, u"<html><body><p>旧版</p>{{body}}</body></html>"_qs);
        const int magIdx = AddMagazine(false, u"mine"_qs);
        IssueToRecord issue;
        issue.magIdx = magIdx;
        issue.target = BuildTargetClause(ConditionInputs{}, magIdx, DefaultFieldNames());
        issue.subject = u"四月号"_qs;
        issue.body = u"本文"_qs;
        issue.html = CurrentIssueHtml(u"mine"_qs);
        RecordIssue(issue);
        WriteTemplate(u"mine"_qs, u"<html><body><p>新版</p>{{body}}</body></html>"_qs);

        start();
        QVERIFY(!mail()->htmlBox()->isChecked());
        form->pages()->setCurrentWidget(form->historyPage());
        form->historyPage()->list()->selectionModel()->select(
            form->historyPage()->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        form->historyPage()->E4Click();
        QCOMPARE(form->pages()->currentWidget(), mail());
        QVERIFY(mail()->htmlBox()->isChecked());
        QVERIFY(mail()->issueHtml()->templateText.contains(u"旧版"_qs));
        QVERIFY(mail()->preview()->templateLabel()->text().contains(u"記録されていた"_qs));
        QVERIFY(ShowsText(mail()->preview()->view(), u"旧版"_qs));

        mail()->N34Click();
        QVERIFY(!mail()->htmlBox()->isChecked());
        mail()->htmlBox()->setChecked(true);
        QVERIFY(mail()->issueHtml()->templateText.contains(u"新版"_qs));
    }

    // "メール送信" records the HTML part the page says, and the members get both parts.
    void sendRecordsTheHtmlPartWithTheIssue()
    {
        test::SmtpTestServer server;
        AddMagazine(true);
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = server.port();
        SaveServerSettings(s, {});
        start();
        mail()->subjectEdit()->setText(u"件名"_qs);
        mail()->bodyEditor()->setPlainText(u"[member name] 様\n本文"_qs);
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form->sendPage(), u"Button1"_qs)->click();
        QVERIFY2(ui->lastText().contains(u"テキストと HTML の両方で送ります（HTML テンプレート: standard）"_qs),
                 qPrintable(ui->lastText()));
        QVERIFY(QTest::qWaitFor([&] { return form->sendingCount() == 0; }, 60000));
        QCOMPARE(ReadIssueHtml(1, 1)->templateName, u"standard"_qs);
        QCOMPARE(server.received().size(), 2);
        for (const test::ReceivedMail& m : server.received())
            QVERIFY(m.raw.contains("Content-Type: multipart/alternative;"));
    }
};

GUI_TEST(HtmlMailWindowTest)
#include "tst_htmlmail.moc"
