#include "store/StoreLock.h"

#include "store/Store.h"

#include <QCoreApplication>

namespace yorukana {
namespace {

constexpr qint64 kJobByte = 0;
constexpr qint64 kOwnerByte = 1;

// A lock file the system would not open or lock is a failure of its own; another holder
// is a refusal.
bool Refused(const ByteLock& lock)
{
    if (lock.held())
        return false;
    if (!lock.problem().isEmpty())
        throw FileError(u"ストアのロックファイルを使えません: "_qs + StoreLockPath() + u": " + lock.problem());
    return true;
}

// Which kind of job holds the job lock when an exclusive one was refused: sends when a
// shared holder can still join them.
QString RewriteRefusal()
{
    const ByteLock probe(StoreLockPath(), kJobByte, ByteLock::Mode::Shared);
    return probe.held() ? SendsRunningText() : RewriteRunningText();
}

// The process named in the lock file, or empty text.
QString OwnerProcess()
{
    const QByteArray content = ByteLock::ReadLockFile(StoreLockPath()).trimmed();
    bool ok = false;
    const qint64 pid = content.toLongLong(&ok);
    return ok && pid > 0 ? QString::number(pid) : QString();
}

QString OwnerRefusal(StoreOwnerLock::Use use)
{
    const QString pid = OwnerProcess();
    const QString holder = pid.isEmpty() ? u"ほかのヨルカナ"_qs : u"ほかのヨルカナ (プロセス番号 "_qs + pid + u")";
    if (use == StoreOwnerLock::Use::Desktop)
        return u"このデータフォルダのストアは、"_qs + holder
            + u" が使っています。ひとつのストアを開けるヨルカナはひとつだけです。そちらを閉じてから起動してください。\n"
            + StorePath();
    return holder + u" がこのストアを開いているため、復元できません (開いている画面が、復元したストアに古い内容を書き込みます)。"
                    u"ヨルカナを閉じてから復元してください。";
}

}  // namespace

QString StoreLockPath()
{
    return StorePath() + u"-lock";
}

StoreJobLock::StoreJobLock(Use use)
    : lock_(StoreLockPath(), kJobByte, use == Use::Send ? ByteLock::Mode::Shared : ByteLock::Mode::Exclusive)
{
    if (Refused(lock_))
        throw StoreBusyError(use == Use::Send ? SendRefusedText() : RewriteRefusal());
}

StoreOwnerLock::StoreOwnerLock(Use use) : lock_(StoreLockPath(), kOwnerByte, ByteLock::Mode::Exclusive)
{
    if (Refused(lock_))
        throw StoreBusyError(OwnerRefusal(use));
    // The number is for a refused process to name; a file that cannot take it still locks.
    lock_.setContent(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
}

QString SendsRunningText()
{
    return u"ほかの送信が送信中です。送信が終わってから、もう一度実行してください"
           u" (送信中に書き換えると、送信が途中で終わり、届かないメンバーが残ります)。"_qs;
}

QString RewriteRunningText()
{
    return u"ほかの処理 (バックアップからの復元、履歴の削除かマガジンの削除) が実行中です。"
           u"終わってから、もう一度実行してください。"_qs;
}

QString SendRefusedText()
{
    return u"バックアップからの復元、履歴の削除かマガジンの削除が実行中のため、送信しませんでした。"
           u"終わってから、もう一度送信してください。"_qs;
}

}  // namespace yorukana
