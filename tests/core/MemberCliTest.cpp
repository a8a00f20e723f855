#include "support/Cli.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

class MemberCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Run({u"init"_qs}).exitCode, 0);
    }
    test::CliResult Run(QStringList arguments)
    {
        return test::RunCli(QStringList{u"--data-dir"_qs, dir.filePath(u"data"_qs)} + arguments);
    }
    // Runs a command that must succeed and returns its output.
    QString Ok(const QStringList& arguments)
    {
        const test::CliResult r = Run(arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << r.err.toStdString();
        return r.out;
    }
    QTemporaryDir dir;
};

TEST_F(MemberCliTest, MagazineAddListEditDelete)
{
    EXPECT_EQ(Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"週刊テスト"_qs, u"--owner"_qs, u"発行者"_qs,
                  u"--address"_qs, u"pub@example.jp"_qs}),
              u"マガジン 1 を追加しました。\n");
    Ok({u"magazine"_qs, u"edit"_qs, u"--magazine"_qs, u"週刊テスト"_qs, u"--name"_qs, u"月刊テスト"_qs,
        u"--count1-name"_qs, u"ポイント"_qs});
    Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"1"_qs, u"--address"_qs, u"a@example.jp"_qs, u"--paused"_qs, u"on"_qs});
    EXPECT_EQ(Ok({u"magazine"_qs, u"list"_qs}), u"MagIdx\tマガジン名\t参加人数\n1\t月刊テスト\t1\n");

    const test::CliResult no = Run({u"magazine"_qs, u"delete"_qs, u"--magazine"_qs, u"1"_qs});
    EXPECT_NE(no.exitCode, 0) << "without a terminal the question is answered No";
    EXPECT_TRUE(no.err.contains(u"「月刊テスト」を削除します。よろしいですか？")) << no.err.toStdString();
    Ok({u"magazine"_qs, u"delete"_qs, u"--magazine"_qs, u"月刊テスト"_qs, u"--yes"_qs});
    EXPECT_EQ(Ok({u"magazine"_qs, u"list"_qs}), u"MagIdx\tマガジン名\t参加人数\n");
}

TEST_F(MemberCliTest, RefusalsExitNonZeroWithTheDialogsMessage)
{
    Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"m"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs, u"p@example.jp"_qs});
    Ok({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs, u"--address"_qs, u"Taro@example.jp"_qs});
    struct Case {
        QStringList arguments;
        const char16_t* message;
    };
    const Case cases[] = {
        {{u"magazine"_qs, u"add"_qs, u"--name"_qs, u"M"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs, u"x"_qs},
         u"同じ名前のマガジン名がすでに存在します。"},
        {{u"magazine"_qs, u"add"_qs, u"--name"_qs, u"n"_qs, u"--address"_qs, u"x"_qs}, u"発行者名が未入力です。"},
        {{u"magazine"_qs, u"add"_qs, u"--name"_qs, QString(65, u'a'), u"--owner"_qs, u"o"_qs, u"--address"_qs, u"x"_qs},
         u"マガジン名は64バイト以内で入力してください。"},
        {{u"member"_qs, u"list"_qs}, u"マガジン名を選択してください。"},
        {{u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs}, u"メールアドレスが未入力です。"},
        {{u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs, u"--address"_qs, u"山田@example.jp"_qs},
         u"メールアドレスが間違っています。確認してください。"},
        {{u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs, u"--address"_qs, u"TARO@EXAMPLE.JP"_qs},
         u"同じメールアドレスが登録されています。追加しますか？"},
        {{u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs, u"--address"_qs, u"b@example.jp"_qs, u"--count1"_qs,
          u"2147483648"_qs},
         u"カウンタの値は0から2147483647までの整数で入力してください。"},
        {{u"member"_qs, u"reset"_qs, u"--magazine"_qs, u"m"_qs, u"--all"_qs, u"--field"_qs, u"count1"_qs},
         u"メンバーすべてのフィールド「数字１」を変更します。よろしいですか？"},
        {{u"member"_qs, u"counter"_qs, u"--magazine"_qs, u"m"_qs, u"--member"_qs, u"1"_qs, u"--counter"_qs, u"1"_qs,
          u"--set"_qs, u"-2147483649"_qs},
         u"カウンタの値が-2147483648から2147483647の範囲を超えるため、変更しませんでした。"},
        {{u"member"_qs, u"flag"_qs, u"--magazine"_qs, u"m"_qs, u"--member"_qs, u"1,9"_qs, u"--flag"_qs, u"1"_qs,
          u"--value"_qs, u"on"_qs},
         u"no member 9"},
    };
    for (const Case& c : cases) {
        const test::CliResult r = Run(c.arguments);
        EXPECT_NE(r.exitCode, 0) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf16(c.message))) << c.arguments.join(u' ').toStdString() << "\n"
                                                                   << r.err.toStdString();
    }
    EXPECT_EQ(Ok({u"member"_qs, u"list"_qs, u"--magazine"_qs, u"m"_qs, u"--columns"_qs, u"A,F1"_qs}),
              u"UserIdx\t配信停止\tメールアドレス\tフラグ１\n1\t0\tTaro@example.jp\tOFF\n")
        << "nothing changed by the refusals";
}

TEST_F(MemberCliTest, MemberCommandsRoundTrip)
{
    Ok({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"m"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs, u"p@example.jp"_qs});
    const QStringList mag = {u"--magazine"_qs, u"m"_qs};
    for (const char16_t* address : {u"a@example.jp", u"b@example.jp", u"c@example.jp"})
        Ok(QStringList{u"member"_qs, u"add"_qs} + mag +
           QStringList{u"--address"_qs, QString::fromUtf16(address), u"--date1"_qs, u"20240101"_qs});
    Ok(QStringList{u"member"_qs, u"add"_qs} + mag + QStringList{u"--address"_qs, u"A@EXAMPLE.JP"_qs, u"--yes"_qs});
    Ok(QStringList{u"member"_qs, u"edit"_qs} + mag + QStringList{u"--member"_qs, u"2"_qs, u"--name"_qs, u"山田"_qs});
    Ok(QStringList{u"member"_qs, u"pause"_qs} + mag + QStringList{u"--member"_qs, u"1,3"_qs});
    Ok(QStringList{u"member"_qs, u"resume"_qs} + mag + QStringList{u"--member"_qs, u"3"_qs});
    Ok(QStringList{u"member"_qs, u"flag"_qs} + mag + QStringList{u"--member"_qs, u"2,3"_qs, u"--flag"_qs, u"2"_qs, u"--value"_qs, u"on"_qs});
    Ok(QStringList{u"member"_qs, u"counter"_qs} + mag + QStringList{u"--member"_qs, u"1,2"_qs, u"--counter"_qs, u"1"_qs, u"--set"_qs, u"1234"_qs});
    Ok(QStringList{u"member"_qs, u"counter"_qs} + mag + QStringList{u"--member"_qs, u"2"_qs, u"--counter"_qs, u"1"_qs, u"--add"_qs, u"5"_qs});
    Ok(QStringList{u"member"_qs, u"date"_qs} + mag + QStringList{u"--member"_qs, u"3"_qs, u"--date"_qs, u"1"_qs, u"--value"_qs, u"20241231"_qs});
    // A counter taken below zero does not stop an edit of another field.
    Ok(QStringList{u"member"_qs, u"counter"_qs} + mag + QStringList{u"--member"_qs, u"3"_qs, u"--counter"_qs, u"1"_qs, u"--subtract"_qs, u"5"_qs});
    Ok(QStringList{u"member"_qs, u"edit"_qs} + mag + QStringList{u"--member"_qs, u"3"_qs, u"--name"_qs, u"佐藤"_qs});
    Ok(QStringList{u"member"_qs, u"reset"_qs} + mag + QStringList{u"--all"_qs, u"--field"_qs, u"flag2"_qs, u"--yes"_qs});
    Ok(QStringList{u"member"_qs, u"delete"_qs} + mag + QStringList{u"--member"_qs, u"4"_qs, u"--yes"_qs});
    EXPECT_EQ(Ok(QStringList{u"member"_qs, u"list"_qs} + mag + QStringList{u"--columns"_qs, u"M,A,F2,C1,D1"_qs}),
              u"UserIdx\t配信停止\tメンバー名\tメールアドレス\tフラグ２\t数字１\t日付１\n"
              u"1\t1\t\ta@example.jp\tOFF\t1,234\t2024/01/01\n"
              u"2\t0\t山田\tb@example.jp\tOFF\t1,239\t2024/01/01\n"
              u"3\t0\t佐藤\tc@example.jp\tOFF\t-5\t2024/12/31\n");
    EXPECT_EQ(Ok(QStringList{u"member"_qs, u"list"_qs} + mag).section(u'\n', 0, 0),
              u"UserIdx\t配信停止\tメンバー名\tメールアドレス") << "the magazine's own columns by default";
}

}  // namespace
