// Recording an issue for a large magazine: the MagInfo row and one MagHist row per
// member in one transaction.
//
//   record_issue_bench --make-store FILE COUNT   a store with one magazine of COUNT members
//   record_issue_bench --record-once FILE        RecordIssue for every member, once; prints
//                                                record_ms= and the issue number
//   record_issue_bench --send-once FILE PORT [group|individual|personal] [CONNECTIONS] [none|rsa|ed25519] [text|html]
//                                                records an issue for every member and sends
//                                                it to an SMTP server on 127.0.0.1:PORT
//                                                (group mode unless told; personal: a body
//                                                with the member's name) over CONNECTIONS
//                                                connections (default 1), signed with a new
//                                                DKIM key of that algorithm (none unless
//                                                told), as text alone or as text and HTML
//                                                (the built-in standard template); prints send_ms=,
//                                                cpu_ms= (user_ms= + sys_ms=, every thread),
//                                                minflt=, messages= and max_rss_kb=
//
// bench/record_issue_vs_sqlite3.sh sets it against the sqlite3 shell running the same
// insert-select on a copy of the same file.

#include "mainwindow/Magazines.h"
#include "sending/Conditions.h"
#include "sending/DkimKeys.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/SendChannels.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>

using namespace yorukana;

namespace {

void MakeStore(const QString& path, int count)
{
    QFile::remove(path);
    CreateStore(path);
    OpenStore(path);
    MagazineRecord magazine;
    magazine.name = u"週刊ベンチマーク"_qs;
    magazine.owner = u"発行者"_qs;
    magazine.address = u"publisher@example.jp"_qs;
    magazine.fieldNames = DefaultFieldNames();
    const int magIdx = InsertMagazine(magazine);
    Transaction t;
    Query q;
    // Every 50th member paused, so the clause has something to leave out.
    q.add(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < :count)"_qs);
    q.add(u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, url, Sleep, Flg1, Flg2, Flg3, Count1, Count2,"_qs);
    q.add(u"UserDate1, UserDate2, AddDate)"_qs);
    q.add(u"select :mag, i, '会員' || i, 'member' || i || '@example.jp', '', i % 50 = 0, i % 2, 0, 0, i % 100, 0,"_qs);
    q.add(u"'20240401', '', '20210401' from n"_qs);
    q.bind(u":count"_qs, count);
    q.bind(u":mag"_qs, magIdx);
    q.execute();
    t.commit();
    CloseStore();
}

int RecordOnce(const QString& path)
{
    OpenStore(path);
    IssueToRecord issue;
    issue.magIdx = 1;
    issue.target = BuildTargetClause(ConditionInputs{}, 1, DefaultFieldNames());
    issue.subject = u"ベンチマーク号"_qs;
    issue.body = u"本文です。\r\n"_qs;
    issue.choices = {true, false, false, true};
    QElapsedTimer timer;
    timer.start();
    issue.count = CountTargets(issue.target.clause);
    const int magCnt = RecordIssue(issue);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("record_ms=%.1f issue=%d count=%lld\n", ms, magCnt, static_cast<long long>(issue.count));
    CloseStore();
    return magCnt > 0 ? 0 : 1;
}

double Ms(const timeval& t)
{
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

double CpuMs(const rusage& u)
{
    return Ms(u.ru_utime) + Ms(u.ru_stime);
}

class Quiet final : public SendReporter {
public:
    void progress(int) override {}
    void connectionFailed(const QString& text) override { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); }
    void stoppedEarly(const QString& text) override { std::fprintf(stderr, "%s\n", qUtf8Printable(text)); }
};

int SendOnce(const QString& path, int port, const char* mode, int connections, const char* sign, const char* parts)
{
    const bool individual = std::strcmp(mode, "individual") == 0;
    const bool personal = std::strcmp(mode, "personal") == 0;
    OpenStore(path);
    ServerSettings settings;
    settings.smtpServer = u"127.0.0.1"_qs;
    settings.smtpPort = port;
    settings.connections = connections;
    SaveServerSettings(settings, {});
    ExecuteSql(individual ? u"update Magzine set UseUserName = 1"_qs : u"update Magzine set UseUserName = 0"_qs);
    DkimAlgorithm algorithm = DkimAlgorithm::Rsa;
    if (std::strcmp(sign, "none") != 0) {
        if (!ParseDkimAlgorithm(QString::fromLatin1(sign), algorithm)) {
            std::fprintf(stderr, "sign with none, rsa or ed25519\n");
            return 2;
        }
        // Signing at once: the bench has no DNS to check the record in.
        CreateDkimKeys(u"example.jp"_qs, u"bench"_qs, algorithm);
        ExecuteSql(u"update DkimKey set State = 1 where KeySet = 'bench'"_qs);
    }
    IssueToRecord issue;
    issue.magIdx = 1;
    issue.target = BuildTargetClause(ConditionInputs{}, 1, DefaultFieldNames());
    issue.subject = u"ベンチマーク号 第1号"_qs;
    if (personal)
        issue.body = u"[member name] 様\r\n"_qs;
    // About 2 KB of Japanese text, as a short issue runs.
    for (int i = 0; i < 20; ++i)
        issue.body += u"今週のお知らせです。ヨルカナの送信速度を測っています。\r\n"_qs;
    if (std::strcmp(parts, "html") == 0)
        issue.html = CurrentIssueHtml(u"standard"_qs);
    issue.count = CountTargets(issue.target.clause);
    const int magCnt = RecordIssue(issue);
    rusage start{};
    getrusage(RUSAGE_SELF, &start);
    QElapsedTimer timer;
    timer.start();
    Quiet reporter;
    const std::atomic<bool> never{false};
    const SendOutcome out = SendIssue(1, magCnt, SmtpChannelFactory(), reporter, never);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The send's own processor time and page faults: on a shared machine they scatter less
    // than the time on the clock.
    std::printf("send_ms=%.1f cpu_ms=%.1f user_ms=%.1f sys_ms=%.1f minflt=%ld messages=%d errors=%lld max_rss_kb=%ld\n",
                ms, CpuMs(usage) - CpuMs(start), Ms(usage.ru_utime) - Ms(start.ru_utime),
                Ms(usage.ru_stime) - Ms(start.ru_stime), usage.ru_minflt - start.ru_minflt, out.messagesSent,
                static_cast<long long>(out.errors.size()), usage.ru_maxrss);
    CloseStore();
    return out.connected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--make-store") == 0) {
        MakeStore(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--record-once") == 0)
        return RecordOnce(QString::fromLocal8Bit(argv[2]));
    if (argc >= 4 && std::strcmp(argv[1], "--send-once") == 0)
        return SendOnce(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), argc >= 5 ? argv[4] : "group",
                        argc >= 6 ? std::atoi(argv[5]) : 1, argc >= 7 ? argv[6] : "none", argc >= 8 ? argv[7] : "text");
    std::fprintf(stderr, "usage: record_issue_bench --make-store FILE COUNT | --record-once FILE | --send-once FILE "
                         "PORT [group|individual|personal] [CONNECTIONS] [none|rsa|ed25519] [text|html]\n");
    return 2;
}
