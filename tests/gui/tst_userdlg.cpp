// The member dialog, the counter dialog and the date dialog: the address checks, the
// duplicate and suppressed-address questions, what is stored, paste and drop, the chosen mode and date.

#include "GuiTest.h"
#include "ScriptedUi.h"

#include "controls/ByteLimitEdit.h"
#include "controls/LongDatePicker.h"
#include "controls/NumberSpin.h"
#include "mainwindow/Magazines.h"
#include "mainwindow/MemberList.h"
#include "members/FCountDlg.h"
#include "members/FDateDlg.h"
#include "members/Consent.h"
#include "members/FUserDlg.h"
#include "members/MemberStore.h"
#include "members/Suppression.h"
#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "store/Store.h"
#include "support/Cli.h"
#include "support/TestHome.h"

#include <QCheckBox>
#include <QClipboard>
#include <QMimeData>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace yorukana;
using test::ScriptedUi;

// QtTest keeps data columns as QVariant, so the enum needs a meta type before it can be used in
// addColumn and QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(CounterMode)

namespace {

// Sets just name and address; flags, counters and dates keep the defaults of MemberValues, and a
// test changes those it is about.
MemberValues Member(const QString& name, const QString& address)
{
    MemberValues v;
    v.name = name;
    v.address = address;
    return v;
}

}  // namespace

class MemberDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }
    void init()
    {
        store_ = std::make_unique<test::TempStore>();
        ui_ = &ScriptedUi::install();
        MagazineRecord r;
        r.name = QStringLiteral("m");
        r.owner = QStringLiteral("o");
        r.address = QStringLiteral("o@example.jp");
        // The order carries the meaning: three flags, two counters, two dates. The dialog's
        // accessors count from 1 within each group, so flagBox(2) is 男性, counterSpin(1) is 来店 and
        // datePicker(2) is 入会日.
        r.fieldNames = {u"会員"_qs, u"男性"_qs, u"既読"_qs, u"来店"_qs, u"購入"_qs, u"誕生日"_qs, u"入会日"_qs};
        fieldNames_ = r.fieldNames;
        // The store has to be open by now. The number returned is what the dialogs and the member
        // functions work on.
        mag_ = InsertMagazine(r);
    }
    void cleanup()
    {
        ScriptedUi::uninstall();
        store_.reset();
    }

    // The address is checked before anything is stored; a refusal keeps the dialog and
    // its input.
    void addressChecked_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "メールアドレスが未入力です。";
        QTest::newRow("no domain") << "taro" << "メールアドレスが間違っています。確認してください。";
        QTest::newRow("double-byte") << "たろう@example.jp" << "メールアドレスが間違っています。確認してください。";
        QTest::newRow("full-width letters") << "ｔａｒｏ@example.jp"
                                            << "メールアドレスが間違っています。確認してください。";
        QTest::newRow("line break and a second command")
            << "a@example.jp>\r\nRCPT TO:<b@example.org" << "メールアドレスが間違っています。確認してください。";
        // Single bytes in Shift_JIS, but no ASCII: a server without SMTPUTF8 refuses them.
        QTest::newRow("half-width katakana refused") << "ﾀﾛｳ@example.jp"
                                                     << "メールアドレスが間違っています。確認してください。";
        QTest::newRow("plain address") << "taro@example.jp" << "";
    }
    void addressChecked()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        TUserDlg dlg(mag_, -1, fieldNames_);
        dlg.show();
        dlg.nameEdit()->setText(QStringLiteral("太郎"));
        dlg.addressEdit()->setText(address);
        dlg.Button1Click();
        if (message.isEmpty()) {
            QVERIFY(ui_->messages.isEmpty());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(ReadMember(mag_, dlg.userIdx())->values.address, address);
        } else {
            QCOMPARE(ui_->messages.size(), 1);
            QCOMPARE(ui_->messages[0].kind, MessageKind::Warning);
            QCOMPARE(ui_->messages[0].text, message);
            QVERIFY(dlg.isVisible());
            QCOMPARE(dlg.nameEdit()->text(), QStringLiteral("太郎"));
            QVERIFY(ReadMembers(mag_).empty());
        }
    }

    // A control character in the name or the home page is refused like a wrong address:
    // the warning, the focus on that field, nothing stored.
    void controlCharactersRefused_data()
    {
        QTest::addColumn<int>("field");  // 1 name, 3 url
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString name = u"名前に改行やタブなどの制御文字は使えません。"_qs;
        const QString url = u"urlに改行やタブなどの制御文字は使えません。"_qs;
        // The rows go beyond CR, LF and tab: DEL is 0x7F and NEL is 0x85, so a check for codes
        // below 0x20 alone would let them through.
        QTest::newRow("name with CR LF") << 1 << u"山田\r\nBcc: x@example.org"_qs << name;
        // Built from pieces because QString can hold a NUL in the middle, whereas a conversion
        // from a C string would stop there and lose the rest of the name.
        QTest::newRow("name with NUL") << 1 << QString(u"山田" + QChar(0) + u"太郎") << name;
        QTest::newRow("name with a tab") << 1 << u"山田\t太郎"_qs << name;
        QTest::newRow("url with LF") << 3 << u"http://example.jp/\nx"_qs << url;
        QTest::newRow("url with DEL") << 3 << QString(u"http://example.jp/" + QChar(0x7f)) << url;
        QTest::newRow("name with C1 NEL") << 1 << QString(u"山田" + QChar(0x85)) << name;
    }
    void controlCharactersRefused()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        TUserDlg dlg(mag_, -1, fieldNames_);
        dlg.show();
        // The address is valid, so the refusal can come only from the field under test.
        dlg.addressEdit()->setText(u"taro@example.jp"_qs);
        ByteLimitEdit* edit = field == 1 ? dlg.nameEdit() : dlg.urlEdit();
        edit->setText(text);
        // Makes sure the field still holds the control character. Had the edit dropped it while
        // setting the text, there would be nothing left for the dialog to refuse.
        QCOMPARE(edit->text(), text);
        dlg.Button1Click();
        QCOMPARE(ui_->messages.size(), 1);
        QCOMPARE(ui_->messages[0].kind, MessageKind::Warning);
        QCOMPARE(ui_->messages[0].text, message);
        // Asks the dialog for its focus widget rather than the application, so the check does not
        // depend on the window being active.
        QCOMPARE(dlg.focusWidget(), edit);
        QVERIFY(dlg.isVisible());
        QVERIFY(ReadMembers(mag_).empty());
    }

    // A name pasted with its line break is caught before it is stored.
    void pastedNameWithLineBreakRefused()
    {
        TUserDlg dlg(mag_, -1, fieldNames_);
        dlg.show();
        dlg.addressEdit()->setText(u"taro@example.jp"_qs);
        // The text holds neither an address nor a web address, so the paste puts it into the name,
        // line break included. The check made on OK then has to catch it.
        QGuiApplication::clipboard()->setText(u"山田太郎\r\n"_qs);
        dlg.Paste1Click();
        dlg.Button1Click();
        QCOMPARE(ui_->lastText(), u"名前に改行やタブなどの制御文字は使えません。"_qs);
        QVERIFY(ReadMembers(mag_).empty());
    }

    // An address the magazine has, in any letter case, is added only on Yes.
    void duplicateAddressAsked_data()
    {
        QTest::addColumn<Answer>("answer");
        // The count afterwards: the one member already there, plus one if the answer is Yes.
        QTest::addColumn<int>("members");
        QTest::newRow("yes adds") << Answer::Yes << 2;
        QTest::newRow("no keeps dialog") << Answer::No << 1;
        QTest::newRow("cancel keeps dialog") << Answer::Cancel << 1;
    }
    void duplicateAddressAsked()
    {
        QFETCH(Answer, answer);
        QFETCH(int, members);
        InsertMember(mag_, Member(u"花子"_qs, u"Hanako@Example.jp"_qs));
        TUserDlg dlg(mag_, -1, fieldNames_);
        dlg.show();
        // The letter case differs on both sides of the @, so the comparison has to ignore it for
        // the whole address.
        dlg.addressEdit()->setText(QStringLiteral("hanako@example.JP"));
        // Queued before the click, because the question is asked and answered inside Button1Click.
        ui_->answers.push_back(answer);
        dlg.Button1Click();
        QCOMPARE(ui_->messages.size(), 1);
        QCOMPARE(ui_->messages[0].text, QStringLiteral("同じメールアドレスが登録されています。追加しますか？"));
        QCOMPARE(ui_->messages[0].buttons, Buttons::YesNoCancel);
        QCOMPARE(int(ReadMembers(mag_).size()), members);
        QCOMPARE(dlg.isVisible(), answer != Answer::Yes);
    }

    // An address that asked to stop comes back only on the publisher's word, for a new
    // member and for an edit that gives a member that address; いいえ is the default. The
    // word lifts the suppression, a No keeps the dialog and stores nothing.
    void suppressedAddressAsked_data()
    {
        QTest::addColumn<bool>("edit");
        // Just Yes and No here: this question offers no Cancel, unlike the one about duplicates.
        QTest::addColumn<Answer>("answer");
        QTest::newRow("new member, yes") << false << Answer::Yes;
        QTest::newRow("new member, no") << false << Answer::No;
        QTest::newRow("edited address, yes") << true << Answer::Yes;
        QTest::newRow("edited address, no") << true << Answer::No;
    }
    void suppressedAddressAsked()
    {
        QFETCH(bool, edit);
        QFETCH(Answer, answer);
        AddSuppressed(mag_, u"gone@example.jp"_qs, ByHandReason());
        // For the edit rows a member with another address is stored first and opened; otherwise -1
        // opens the dialog for a new one.
        const int taro = edit ? InsertMember(mag_, Member(u"太郎"_qs, u"taro@example.jp"_qs)) : -1;
        TUserDlg dlg(mag_, taro, fieldNames_);
        dlg.show();
        dlg.nameEdit()->setText(u"戻り"_qs);
        // Written with a capital G, while the suppressed entry is in lower case, so the match has
        // to ignore the case. The question shows the address as typed.
        dlg.addressEdit()->setText(u"Gone@example.jp"_qs);
        ui_->answers.push_back(answer);
        dlg.Button1Click();
        // One message in all: the duplicate question does not follow, since no member has this
        // address.
        QCOMPARE(ui_->messages.size(), 1);
        QCOMPARE(ui_->messages[0].kind, MessageKind::Confirmation);
        QCOMPARE(ui_->messages[0].buttons, Buttons::YesNoDefaultNo);
        QCOMPARE(ui_->messages[0].text, SuppressedQuestion(u"Gone@example.jp"_qs));
        const bool yes = answer == Answer::Yes;
        QCOMPARE(dlg.isVisible(), !yes);
        // Yes removes the suppression along with storing the member, and after No it still stands.
        QCOMPARE(IsSuppressed(mag_, u"gone@example.jp"_qs), !yes);
        QStringList addresses;
        for (const MemberRow& r : ReadMembers(mag_))
            addresses << r.values.address;
        const QString before = edit ? u"taro@example.jp"_qs : QString();
        QCOMPARE(addresses, yes ? QStringList{u"Gone@example.jp"_qs} : before.isEmpty() ? QStringList() : QStringList{before});
    }

    // Every control reaches the store, and the dialog reports the new number, today's
    // registration date and the paused result.
    void addStoresEveryField()
    {
        TUserDlg dlg(mag_, -1, fieldNames_);
        QCOMPARE(dlg.flagBox(2)->text(), QStringLiteral("男性"));
        QCOMPARE(dlg.counterSpin(1)->toolTip(), QStringLiteral("来店"));
        QCOMPARE(dlg.datePicker(2)->toolTip(), QStringLiteral("入会日"));
        // For a new member the picker begins at today, so the test sets another day to tell the
        // chosen date from the preset one.
        QCOMPARE(dlg.datePicker(1)->date(), QDate::currentDate());
        dlg.nameEdit()->setText(QStringLiteral("山田"));
        dlg.addressEdit()->setText(QStringLiteral("yamada@example.jp"));
        dlg.urlEdit()->setText(QStringLiteral("http://example.jp/"));
        dlg.pausedBox()->setChecked(true);
        dlg.flagBox(3)->setChecked(true);
        // This is the largest signed 32-bit number. It has to come back unchanged from the store,
        // where the value is read as a 64-bit one.
        dlg.counterSpin(2)->setValue(2147483647);
        dlg.datePicker(1)->setDate(QDate(2024, 4, 5));
        dlg.Button1Click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // The store is new for this test, so the first member gets number 1.
        QCOMPARE(dlg.userIdx(), 1);
        QVERIFY(dlg.pausedResult());
        QCOMPARE(dlg.addDateText(), TodayText());
        const MemberRow stored = *ReadMember(mag_, 1);
        QCOMPARE(stored.values.url, QStringLiteral("http://example.jp/"));
        QVERIFY(stored.values.paused);
        // Controls count from 1 and the stored arrays from 0: flagBox(3) is flags[2],
        // counterSpin(2) is counters[1] and datePicker(1) is dates[0].
        QCOMPARE(stored.values.flags, (std::array<bool, 3>{false, false, true}));
        QCOMPARE(stored.values.counters[1], qint64(2147483647));
        // Dates are kept as eight digits, year, month and day: 5 April 2024 is 20240405.
        QCOMPARE(stored.values.dates[0], QStringLiteral("20240405"));
        QCOMPARE(stored.addDate, TodayText());
    }

    // Adding keeps the member on the consent record as added by hand with the publisher's
    // note (a note with a line break is refused first); editing shows the record, and a
    // pause made in the dialog joins it.
    void consentRecordedAndShown()
    {
        TUserDlg add(mag_, -1, fieldNames_);
        QVERIFY(!add.consentList());
        add.addressEdit()->setText(u"yamada@example.jp"_qs);
        add.consentNoteEdit()->setText(u"展示会で\t名刺交換"_qs);
        add.Button1Click();
        QCOMPARE(ui_->lastText(), ConsentNoteProblem(u"\t"_qs));
        QCOMPARE(add.result(), int(QDialog::Rejected));
        add.consentNoteEdit()->setText(u"展示会で名刺交換"_qs);
        add.Button1Click();
        QCOMPARE(add.result(), int(QDialog::Accepted));

        const auto shown = [&] {
            TUserDlg edit(mag_, add.userIdx(), fieldNames_);
            QStringList rows;
            for (int i = 0; i < edit.consentList()->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = edit.consentList()->topLevelItem(i);
                rows << QStringList{item->text(1), item->text(2), item->text(3), item->text(4)}.join(u'|');
            }
            return rows;
        };
        QCOMPARE(shown(), QStringList({u"メンバー追加|手入力|展示会で名刺交換|"_qs}));
        TUserDlg edit(mag_, add.userIdx(), fieldNames_);
        QVERIFY(!edit.consentNoteEdit());
        QCOMPARE(edit.consentList()->topLevelItem(0)->text(0).left(10), QDate::currentDate().toString(u"yyyy/MM/dd"_qs));
        edit.pausedBox()->setChecked(true);
        edit.Button1Click();
        QCOMPARE(shown(), QStringList({u"メンバー追加|手入力|展示会で名刺交換|"_qs, u"配信停止 (手作業)|||"_qs}));
    }

    // The magazine is deleted from the command line while the dialog is open: OK says so,
    // keeps the dialog, and stores no member under the number of a magazine that is gone.
    void addRefusedForAMagazineDeletedMeanwhile()
    {
        TUserDlg dlg(mag_, -1, fieldNames_);
        dlg.show();
        dlg.addressEdit()->setText(QStringLiteral("late@example.jp"));
        const test::CliResult deleted = test::RunCli(
            {u"--data-dir"_qs, store_->folder(), u"magazine"_qs, u"delete"_qs, u"--magazine"_qs, QString::number(mag_), u"--yes"_qs});
        QCOMPARE(deleted.exitCode, 0);
        dlg.Button1Click();
        QCOMPARE(ui_->messages.size(), 1);
        QCOMPARE(ui_->messages[0].kind, MessageKind::Error);
        QVERIFY2(ui_->messages[0].text.contains(u"削除されたため"_qs), qPrintable(ui_->messages[0].text));
        QVERIFY(dlg.isVisible());
        QCOMPARE(SelectInteger(u"select count(*) from MagUser"_qs), 0);
    }

    // A character Shift_JIS cannot hold is stored as typed, and the fields' hint says so
    // and where it becomes "?".
    void unrepresentableTextKeptAsTyped()
    {
        const QString name = u"𠮷野家 😀"_qs;
        TUserDlg dlg(mag_, -1, fieldNames_);
        dlg.nameEdit()->setText(name);
        dlg.addressEdit()->setText(u"yoshinoya@example.jp"_qs);
        dlg.Button1Click();
        QVERIFY(ui_->messages.isEmpty());
        QCOMPARE(ReadMember(mag_, dlg.userIdx())->values.name, name);
        QCOMPARE(ToCp932(name), QByteArray("?\x96\xec\x89\xc6 ?"));
        const QString hint = dlg.nameEdit()->toolTip();
        QVERIFY2(hint.contains(u"入力したとおりに保存"), qPrintable(hint));
        QVERIFY2(hint.contains(u"ファイルへの書き出しでは「?」"), qPrintable(hint));
        QVERIFY2(hint.contains(u"UTF-8 で送るならそのまま届き"), qPrintable(hint));
    }

    // Editing loads the row, stores without the duplicate question, keeps AddDate, and
    // leaves a date the store holds as none as it was when its picker is not touched.
    void editKeepsWhatWasNotChanged()
    {
        InsertMember(mag_, Member(u"花子"_qs, u"hanako@example.jp"_qs));
        MemberValues v = Member(u"太郎"_qs, u"taro@example.jp"_qs);
        // The second date is set and the first left empty, so the edit has one of each kind to
        // preserve.
        v.dates[1] = QStringLiteral("20230102");
        // The registration date is given explicitly and lies in the past, so an edit that wrongly
        // wrote today's date would be noticed.
        const int taro = InsertMember(mag_, v, QStringLiteral("20200101"));
        TUserDlg dlg(mag_, taro, fieldNames_);
        QCOMPARE(dlg.datePicker(2)->date(), QDate(2023, 1, 2));
        // Another member already has this address. A new member would bring up the question here,
        // but an edit stores it without one.
        dlg.addressEdit()->setText(QStringLiteral("hanako@example.jp"));
        dlg.urlEdit()->clear();
        dlg.Button1Click();
        QVERIFY(ui_->messages.isEmpty());
        const MemberRow stored = *ReadMember(mag_, taro);
        QCOMPARE(stored.values.address, QStringLiteral("hanako@example.jp"));
        // A picker always shows some date, so the dialog must tell an untouched picker from a
        // chosen day; otherwise opening and saving would turn "no date" into a real one.
        QCOMPARE(stored.values.dates[0], QString());
        QCOMPARE(stored.values.dates[1], QStringLiteral("20230102"));
        QCOMPARE(stored.addDate, QStringLiteral("20200101"));
        // The member the dialog hands back has to agree with the stored row, registration date
        // included.
        QCOMPARE(dlg.member().addDate, QStringLiteral("20200101"));
    }

    // A counter taken below zero survives an edit of another field; a value typed into
    // its spin edit replaces it.
    void editKeepsCounterBelowZero_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("typed");  // -1: the spin edit is not touched
        QTest::addColumn<qint64>("kept");
        // Below zero is the hard case: the stored -5 must not be replaced by what the spin edit
        // shows when the user changes just the name.
        QTest::newRow("untouched") << qint64(-5) << qint64(-1) << qint64(-5);
        QTest::newRow("set to 7") << qint64(-5) << qint64(7) << qint64(7);
        QTest::newRow("in range") << qint64(12) << qint64(-1) << qint64(12);
    }
    void editKeepsCounterBelowZero()
    {
        QFETCH(qint64, stored);
        QFETCH(qint64, typed);
        QFETCH(qint64, kept);
        MemberValues v = Member(u"太郎"_qs, u"taro@example.jp"_qs);
        v.counters[0] = stored;
        const int taro = InsertMember(mag_, v);
        TUserDlg dlg(mag_, taro, fieldNames_);
        dlg.nameEdit()->setText(u"次郎"_qs);
        // With -1 in the column setValue is not called at all, since even setting the same value
        // could count as a change.
        if (typed >= 0)
            dlg.counterSpin(1)->setValue(typed);
        dlg.Button1Click();
        QCOMPARE(ReadMember(mag_, taro)->values.counters[0], kept);
        // Checked in the dialog's result as well as in the store, since both are read after an
        // edit and must not differ.
        QCOMPARE(dlg.member().values.counters[0], kept);
    }

    // Paste: a web address goes to the home page, an address found in the text to the
    // address, any other text to the name; a field with nothing found stays.
    void pasteFillsFields_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("home page") << "http://example.jp/~taro" << "old" << "old@example.jp"
                                   << "http://example.jp/~taro";
        // Once an address is found, the rest of the text is not used: the name stays "old"
        // although 山田太郎 stands in front of the address.
        QTest::newRow("name and address") << "山田太郎 <yamada@example.jp>" << "old" << "yamada@example.jp" << "";
        QTest::newRow("name only") << "山田太郎" << "山田太郎" << "old@example.jp" << "";
    }
    void pasteFillsFields()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, url);
        TUserDlg dlg(mag_, -1, fieldNames_);
        // Name and address start filled and the home page empty, so a field the paste should leave
        // alone can be told from one it cleared.
        dlg.nameEdit()->setText(QStringLiteral("old"));
        dlg.addressEdit()->setText(QStringLiteral("old@example.jp"));
        QGuiApplication::clipboard()->setText(clipboard);
        dlg.show();
        dlg.activateWindow();
        // A key press reaches a shortcut only in an active window, so the test waits for that
        // before it sends Ctrl+V.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // The focus is on the home page field on purpose. Its own paste would put any text there,
        // so the two rows that expect an empty home page show that the dialog's paste ran.
        dlg.urlEdit()->setFocus();
        // Ctrl+V in any field is the dialog's paste, not the field's own.
        QTest::keyClick(dlg.urlEdit(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(dlg.nameEdit()->text(), name);
        QCOMPARE(dlg.addressEdit()->text(), address);
        QCOMPARE(dlg.urlEdit()->text(), url);
        QCOMPARE(dlg.pasteAction()->text(), QStringLiteral("貼り付け"));
    }

    // Text dropped anywhere on the dialog is split the same way; a web address is a name.
    void dropFillsNameOrAddress_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        // The "mailto:" in front is taken off, and what is left counts as an address.
        QTest::newRow("mailto") << "mailto:taro@example.jp" << "" << "taro@example.jp";
        // This differs from pasting, where the same kind of text goes to the home page field,
        // which a drop leaves empty.
        QTest::newRow("web address") << "http://example.jp/" << "http://example.jp/" << "";
    }
    void dropFillsNameOrAddress()
    {
        QFETCH(QString, dropped);
        QFETCH(QString, name);
        QFETCH(QString, address);
        TUserDlg dlg(mag_, -1, fieldNames_);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QMimeData data;
        data.setText(dropped);
        // The point lies over the home page field, so the drop is over a child control and not on
        // the dialog's bare surface.
        const QPoint at = dlg.urlEdit()->geometry().center();
        // A drop follows an accepted enter event, so both are sent in that order and each has to
        // be accepted. They go straight to the dialog, without a real drag.
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(dlg.nameEdit()->text(), name);
        QCOMPARE(dlg.addressEdit()->text(), address);
        QCOMPARE(dlg.urlEdit()->text(), QString());
        // A field that accepted drops would take the text itself, and the dialog would never get
        // to split it.
        QVERIFY(!dlg.urlEdit()->acceptDrops());
    }

    // ---- Counter and date dialogs ----

    void counterDialogMode_data()
    {
        // This column type is what needs the Q_DECLARE_METATYPE near the top.
        QTest::addColumn<CounterMode>("mode");
        QTest::newRow("固定値") << CounterMode::Set;
        QTest::newRow("加算") << CounterMode::Add;
        QTest::newRow("減算") << CounterMode::Subtract;
    }
    void counterDialogMode()
    {
        QFETCH(CounterMode, mode);
        TCountDlg dlg(QStringLiteral("来店"));
        // The dialog opens on the fixed value 0. The first row therefore chooses the mode that is
        // already set, and the other two really switch.
        QVERIFY(dlg.modeButton(CounterMode::Set)->isChecked());
        QCOMPARE(dlg.value(), qint64(0));
        dlg.modeButton(mode)->setChecked(true);
        // The value may be negative in each of the three modes, and the field shows it with a
        // comma between groups of three digits.
        dlg.valueSpin()->setValue(-1234567);
        dlg.Button1Click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.mode(), mode);
        QCOMPARE(dlg.valueSpin()->text(), QStringLiteral("-1,234,567"));
    }

    void dateDialogStartsToday()
    {
        TDateDlg dlg(QStringLiteral("誕生日"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("日付の設定"));
        QCOMPARE(dlg.date(), QDate::currentDate());
    }

private:
    std::unique_ptr<test::TempStore> store_;
    ScriptedUi* ui_ = nullptr;
    QStringList fieldNames_;
    // Stays -1 until init has inserted the magazine, so it is no valid number before that.
    int mag_ = -1;
};

GUI_TEST(MemberDialogTest)
#include "tst_userdlg.moc"
