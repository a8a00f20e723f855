// The dialog "DKIM 署名" opened from the magazine dialog: in every state a domain's keys can
// be in, the record of the chosen key in a field that can be copied, and the steps of a
// rotation against a real DNS server (dnsmasq): a key is made, refused while the DNS does
// not answer with it, and signs once it does, retiring the old one.

#include "GuiTest.h"
#include "ScriptedUi.h"

#include "mainwindow/FMagzineDlg.h"
#include "mainwindow/Magazines.h"
#include "sending/DkimKeys.h"
#include "sending/FDkimDlg.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/DkimVerifier.h"
#include "support/DnsServer.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace yorukana;
using test::ScriptedUi;

class DkimDlgTest : public QObject {
    Q_OBJECT

    static QPushButton* button(QWidget& dialog, const char* name)
    {
        auto* b = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
        if (!b)
            qFatal("no button %s", name);
        return b;
    }
    // The state column of each selector.
    static QMap<QString, QString> states(const TDkimDlg& d)
    {
        QMap<QString, QString> out;
        for (int i = 0; i < d.keyList()->topLevelItemCount(); ++i)
            out[d.keyList()->topLevelItem(i)->text(0)] = d.keyList()->topLevelItem(i)->text(2);
        return out;
    }
    static void choose(TDkimDlg& d, const QString& selector)
    {
        for (int i = 0; i < d.keyList()->topLevelItemCount(); ++i)
            if (d.keyList()->topLevelItem(i)->text(0) == selector)
                d.keyList()->setCurrentItem(d.keyList()->topLevelItem(i));
    }
    static bool waitForDns(TDkimDlg& d)
    {
        QSignalSpy done(&d, &TDkimDlg::dnsFinished);
        return done.wait(30000);
    }

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }
    void init()
    {
        store_ = std::make_unique<test::TempStore>();
        ui_ = &ScriptedUi::install();
        MagazineRecord m = test::TestMagazine();
        m.address = u"news@example.test"_qs;
        magIdx_ = test::AddTestMagazine(m);
    }
    void cleanup()
    {
        ScriptedUi::uninstall();
        store_.reset();
        test::UseNameserver(test::SilentNameserver());
    }

    // Every state the domain's keys can be in, each shown with its words and record.
    void opensInEveryState_data()
    {
        QTest::addColumn<int>("keys");
        QTest::newRow("no key yet") << 0;
        QTest::newRow("a key waiting for its record") << 1;
        QTest::newRow("signing, waiting and retired") << 3;
    }
    void opensInEveryState()
    {
        QFETCH(int, keys);
        if (keys >= 1)
            CreateDkimKeys(u"example.test"_qs, u"new1"_qs, DkimAlgorithm::Ed25519);
        if (keys >= 3) {
            CreateDkimKeys(u"example.test"_qs, u"old1"_qs, DkimAlgorithm::Rsa);
            CreateDkimKeys(u"example.test"_qs, u"now1"_qs, DkimAlgorithm::Rsa);
            ExecuteSql(u"update DkimKey set State = 2, Retired = '2000-01-01 00:00:00' where KeySet = 'old1'"_qs);
            ExecuteSql(u"update DkimKey set State = 1 where KeySet = 'now1'"_qs);
        }
        TDkimDlg d(u"news@example.test"_qs);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.domain(), u"example.test"_qs);
        const QMap<QString, QString> shown = states(d);
        QCOMPARE(shown.size(), keys == 0 ? 0 : keys == 1 ? 2 : 4);  // Ed25519 brings its RSA key
        if (keys >= 1) {
            QCOMPARE(shown[u"new1"_qs], u"DNS の登録待ち"_qs);
            QCOMPARE(shown[u"new1-rsa"_qs], shown[u"new1"_qs]);
            choose(d, u"new1"_qs);
            const QString record = d.recordField()->toPlainText();
            QVERIFY(record.contains(u"名前: new1._domainkey.example.test"_qs));
            QVERIFY(record.contains(u"名前: new1-rsa._domainkey.example.test"_qs));
            QVERIFY(record.contains(u"値: \"v=DKIM1; k=ed25519; p="_qs));
            button(d, "Button7")->click();
            QCOMPARE(QApplication::clipboard()->text(), record);
        }
        if (keys >= 3) {
            QCOMPARE(shown[u"now1"_qs], u"署名中"_qs);
            QCOMPARE(shown[u"old1"_qs], u"旧鍵: DNS から削除できます"_qs);
        }
        for (const char* name : {"Button2", "Button3", "Button4", "Button5"})
            QCOMPARE(button(d, name)->isEnabled(), keys > 0);
    }

    // The magazine dialog opens it for the address typed, in both of its modes, and says
    // so when there is no address yet.
    void opensFromTheMagazineDialog()
    {
        for (bool edit : {false, true}) {
            std::unique_ptr<TMagzineDlg> magazine =
                edit ? std::make_unique<TMagzineDlg>(magIdx_) : std::make_unique<TMagzineDlg>();
            magazine->show();
            QVERIFY(QTest::qWaitForWindowExposed(magazine.get()));
            if (!edit) {
                button(*magazine, "Button3")->click();
                QVERIFY(ui_->messages.last().text.contains(u"先にメールアドレスを入力してください"_qs));
                magazine->edit(MagazineField::Address)->setText(u"Info@Shop.Example.Test"_qs);
            }
            QString opened;
            QTimer::singleShot(0, this, [&] {
                auto* dkim = qobject_cast<TDkimDlg*>(QApplication::activeModalWidget());
                if (dkim) {
                    opened = dkim->domain();
                    dkim->reject();
                }
            });
            button(*magazine, "Button3")->click();
            QCOMPARE(opened, edit ? u"example.test"_qs : u"shop.example.test"_qs);
        }
    }

    // A rotation in the window: a new key is made, refused while the DNS does not answer
    // with it, and signs once it does; the key it replaces is shown as still needed.
    void rotatesOnlyOnceTheDnsAnswers()
    {
        DkimKeySet old = CreateDkimKeys(u"example.test"_qs, u"old1"_qs, DkimAlgorithm::Rsa);
        ExecuteSql(u"update DkimKey set State = 1 where KeySet = 'old1'"_qs);
        TDkimDlg d(u"news@example.test"_qs);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));

        ui_->texts.push_back(u"new2"_qs);
        ui_->answers.push_back(Answer::Yes);
        button(d, "Button1")->click();
        QCOMPARE(states(d)[u"new2"_qs], u"DNS の登録待ち"_qs);
        QCOMPARE(d.keyList()->currentItem()->text(0), u"new2"_qs);
        const std::optional<DkimKeySet> made = [] {
            for (const DkimKeySet& s : LoadDkimKeys(u"example.test"_qs))
                if (s.name == u"new2")
                    return std::optional<DkimKeySet>(s);
            return std::optional<DkimKeySet>();
        }();
        QVERIFY(made);

        // Not published: refused, the record to publish in the warning, the old key signing.
        test::DnsRecords records;
        records.texts = test::DkimTextRecords(old);
        auto dns = std::make_unique<test::DnsTestServer>(records);
        test::UseNameserver(dns->address());
        button(d, "Button2")->click();
        QVERIFY(d.dnsRunning());
        QVERIFY(!button(d, "Button8")->isEnabled());
        QVERIFY(waitForDns(d));
        QCOMPARE(ui_->messages.last().kind, MessageKind::Warning);
        QVERIFY(ui_->messages.last().text.contains(u"new2._domainkey.example.test: DNS にレコードなし"_qs));
        QCOMPARE(states(d)[u"old1"_qs], u"署名中"_qs);

        records.texts += test::DkimTextRecords(*made);
        dns = std::make_unique<test::DnsTestServer>(records);
        test::UseNameserver(dns->address());
        button(d, "Button3")->click();
        QVERIFY(waitForDns(d));
        QCOMPARE(d.keyList()->currentItem()->text(3), u"一致"_qs);
        button(d, "Button2")->click();
        QVERIFY(waitForDns(d));
        QCOMPARE(ui_->messages.last().kind, MessageKind::Information);
        QVERIFY(ui_->messages.last().text.contains(u"あと数日は消さないでください"_qs));
        QCOMPARE(states(d)[u"new2"_qs], u"署名中"_qs);
        QCOMPARE(states(d)[u"old1"_qs], u"旧鍵: DNS のレコードはあと数日必要です"_qs);

        // Removing the signing key asks first, and No keeps it.
        choose(d, u"new2"_qs);
        ui_->answers.push_back(Answer::No);
        button(d, "Button4")->click();
        QVERIFY(ui_->messages.last().text.contains(u"署名なしで送られます"_qs));
        QCOMPARE(states(d)[u"new2"_qs], u"署名中"_qs);
    }

private:
    std::unique_ptr<test::TempStore> store_;
    ScriptedUi* ui_ = nullptr;
    int magIdx_ = 0;
};

GUI_TEST(DkimDlgTest)
#include "tst_dkimdlg.moc"
