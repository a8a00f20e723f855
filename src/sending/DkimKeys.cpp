/*
 * Stores, checks, rotates and moves the DKIM key sets of From domains, and builds signers from the
 * set that is signing. ReadSets groups the rows of DkimKey into sets; StoreSet puts private keys
 * through the secret store and then has InsertSet write the rows. RevealKey brings a private key
 * back in the clear and checks it, and whoever asked for the bytes wipes them. A created set waits
 * until UseDkimKeys finds its records in DNS and switches it to signing, after which DkimSignerFor
 * picks it up. State lives in the table and the secret store; DkimDnsJob only moves the slow DNS
 * steps to a background job.
 */
#include "sending/DkimKeys.h"

#include "mail/SecretStore.h"
#include "platform/Error.h"
#include "store/MagazineRecord.h"
#include "store/Store.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace yorukana {
namespace {

// Times are stored to the second and without a zone. The fields have fixed widths and run from
// largest to smallest, so ordering the Created column as text also orders it by time.
const QString kTimeFormat = u"yyyy-MM-dd HH:mm:ss"_qs;
const QString kSecretPurpose = u"dkim"_qs;
const QString kRsaSuffix = u"-rsa"_qs;
// ImportDkimKeys compares the first line of a file with this whole text, so changing it makes
// files exported earlier unreadable.
const QByteArray kExportHead = "yorukana-dkim 1";

QString TimeText(const QDateTime& moment)
{
    return moment.toString(kTimeFormat);
}

// Empty text, or text in another format, gives an invalid QDateTime; for the retired time that is
// the value that means "not retired".
QDateTime TimeOf(const QString& text)
{
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, kTimeFormat);
}

// These words also go into export files and come back through StateOfName, so renaming one breaks
// the import of files already written.
QString StateName(DkimKeyState state)
{
    switch (state) {
    case DkimKeyState::Signing:
        return u"signing"_qs;
    case DkimKeyState::Retired:
        return u"retired"_qs;
    case DkimKeyState::Waiting:
        break;
    }
    return u"waiting"_qs;
}

// Searches through StateName instead of keeping a second table, so the two directions cannot drift
// apart. The match is exact; an unknown word gives nullopt, and the import then refuses the file.
// A new state must be added to this list as well.
std::optional<DkimKeyState> StateOfName(const QString& name)
{
    for (DkimKeyState s : {DkimKeyState::Waiting, DkimKeyState::Signing, DkimKeyState::Retired})
        if (StateName(s) == name)
            return s;
    return std::nullopt;
}

// A number other than 1 or 2 reads as waiting, so a row with an unknown state does not make its
// set sign.
DkimKeyState StateOfNumber(qint64 n)
{
    return n == 1 ? DkimKeyState::Signing : n == 2 ? DkimKeyState::Retired : DkimKeyState::Waiting;
}

// A revealed key as bytes, the text it came in overwritten: neither should outlive its use.
QByteArray TakeSecretBytes(QString& secret)
{
    // StoreSet made the text from the key bytes with fromLatin1, so toLatin1 gives the same bytes
    // back.
    QByteArray bytes = secret.toLatin1();
    if (!secret.isEmpty()) {
        secret.detach();
        std::fill(secret.begin(), secret.end(), QChar(u'\0'));
    }
    secret.clear();
    return bytes;
}

QString SetLabel(const DkimKeySet& set)
{
    return u"ドメイン "_qs + set.domain + u" のセレクタ " + set.name;
}

// The private key of a record, checked against the public half the table keeps.
QByteArray RevealKey(const DkimKeySet& set, const DkimKeyRecord& record)
{
    QString clear;
    try {
        clear = RevealSecret(record.stored);
    } catch (const SecretError& e) {
        throw Error(SetLabel(set) + u" の DKIM 秘密鍵 (" + record.selector + u") を読めません: " + e.text()
                    + u"\n別のコンピュータやバックアップから移した鍵は、元のコンピュータで yorukana-cli dkim export "
                      u"で書き出し、ここで dkim import で取り込んでください。");
    }
    QByteArray key = TakeSecretBytes(clear);
    try {
        // Deriving the public key again catches a stored secret that belongs to another record,
        // before it makes signatures the published record cannot verify. The mismatch is thrown as
        // MailError so that it takes the same path as a key that cannot be parsed: wiped, then
        // reported with its set and selector.
        if (DkimPublicKeyOf(record.algorithm, key) != record.publicKey)
            throw MailError(u"公開鍵と対になっていません"_qs);
    } catch (const MailError& e) {
        WipeSecret(key);
        throw Error(SetLabel(set) + u" の DKIM 秘密鍵 (" + record.selector + u") が使えません: " + e.text());
    }
    return key;
}

// An empty domain or name leaves out its condition, so a call without either returns the sets of
// every domain. Sets come in the order of their first row: by domain, then creation time, then set
// name.
QList<DkimKeySet> ReadSets(const QString& domain, const QString& name = {})
{
    Query q;
    q.add(u"select Domain, Selector, KeySet, Algorithm, PublicKey, PrivateKey, State, Created, Retired from DkimKey"_qs);
    QStringList where;
    if (!domain.isEmpty())
        where << u"Domain = :domain"_qs;
    if (!name.isEmpty())
        where << u"KeySet = :set"_qs;
    if (!where.isEmpty())
        q.add(u"where " + where.join(u" and "));
    q.add(u"order by Domain, Created, KeySet, rowid"_qs);
    if (!domain.isEmpty())
        q.bind(u":domain"_qs, domain);
    if (!name.isEmpty())
        q.bind(u":set"_qs, name);
    QList<DkimKeySet> sets;
    for (q.open(); !q.eof(); q.next()) {
        const QString rowDomain = q.text(0);
        const QString setName = q.text(2);
        qsizetype at = 0;
        // Finds the set this row belongs to, or ends at sets.size() when it is the first of its
        // set. State and times are taken from that first row alone, which works because InsertSet
        // and UseDkimKeys write the same values to all rows of a set.
        while (at < sets.size() && !(sets[at].domain == rowDomain && sets[at].name == setName))
            ++at;
        if (at == sets.size()) {
            DkimKeySet fresh;
            fresh.domain = rowDomain;
            fresh.name = setName;
            fresh.state = StateOfNumber(q.integer(6));
            fresh.created = TimeOf(q.text(7));
            fresh.retired = TimeOf(q.text(8));
            sets.append(fresh);
        }
        DkimKeySet& set = sets[at];
        DkimKeyRecord record;
        record.selector = q.text(1);
        ParseDkimAlgorithm(q.text(3), record.algorithm);
        record.publicKey = q.text(4);
        record.stored = q.text(5);
        // The named key first, so a set reads as what the publisher made.
        if (record.selector == setName) {
            // Only the named record decides the algorithm: a set "mail" with the records mail
            // (Ed25519) and mail-rsa (RSA) is an Ed25519 set. Prepending it makes the order
            // independent of the order of the rows, which matters when the import compares
            // publications.
            set.algorithm = record.algorithm;
            set.records.prepend(record);
        } else {
            set.records.append(record);
        }
    }
    return sets;
}

DkimKeySet RequireSet(const QString& domain, const QString& name)
{
    const QList<DkimKeySet> sets = ReadSets(domain, name);
    if (sets.isEmpty())
        throw Error(u"ドメイン "_qs + domain + u" にセレクタ " + name + u" の DKIM の鍵はありません。");
    return sets.first();
}

// Case is ignored because DNS names ignore it: "Mail" and "mail" would be published at the same
// place. Selectors of retired sets and the "-rsa" companions count as taken too.
bool SelectorTaken(const QString& domain, const QString& selector)
{
    Query q;
    q.add(u"select 1 from DkimKey where Domain = :domain and lower(Selector) = lower(:selector)"_qs);
    q.bind(u":domain"_qs, domain);
    q.bind(u":selector"_qs, selector);
    q.open();
    return !q.eof();
}

// The order matters to CreateDkimKeys: the first selector is the set's name and gets the requested
// algorithm, a later one gets RSA. For "mail", Ed25519 gives mail and mail-rsa, while RSA gives
// mail alone.
QStringList SelectorsOf(DkimAlgorithm algorithm, const QString& name)
{
    QStringList selectors(name);
    if (algorithm == DkimAlgorithm::Ed25519)
        selectors << name + kRsaSuffix;
    return selectors;
}

// The records must already hold their protected keys. All rows go in under one transaction, since
// an Ed25519 set that lacks its RSA row would sign with one key only.
void InsertSet(const DkimKeySet& set)
{
    Transaction transaction;
    for (const DkimKeyRecord& record : set.records) {
        Query q;
        q.add(u"insert into DkimKey (Domain, Selector, KeySet, Algorithm, PublicKey, PrivateKey, State, Created, Retired)"_qs);
        q.add(u"values (:domain, :selector, :set, :algorithm, :public, :private, :state, :created, :retired)"_qs);
        q.bind(u":domain"_qs, set.domain);
        q.bind(u":selector"_qs, record.selector);
        q.bind(u":set"_qs, set.name);
        q.bind(u":algorithm"_qs, DkimAlgorithmName(record.algorithm));
        q.bind(u":public"_qs, record.publicKey);
        q.bind(u":private"_qs, record.stored);
        q.bind(u":state"_qs, int(set.state));
        q.bind(u":created"_qs, TimeText(set.created));
        if (set.retired.isValid())
            q.bind(u":retired"_qs, TimeText(set.retired));
        else
            q.bindNull(u":retired"_qs);
        q.execute();
    }
    transaction.commit();
}

// Stores the set whose records hold clear keys in `stored`: each goes through the secret
// store first, and the entries made are forgotten again when the rows cannot be written.
void StoreSet(DkimKeySet& set, QList<QByteArray>& clearKeys)
{
    // Remembers each entry as it is made, because a failure at the second key must also undo the
    // first. The two lists run in parallel: clearKeys[i] is the private key of set.records[i].
    QStringList made;
    try {
        for (qsizetype i = 0; i < set.records.size(); ++i) {
            set.records[i].stored = ProtectSecret(QString::fromLatin1(clearKeys[i]), kSecretPurpose);
            made << set.records[i].stored;
        }
        // The rows need only the protected values, so the clear keys are gone before the database
        // is touched. The handler below wipes as well, for a failure that comes before this point.
        for (QByteArray& key : clearKeys)
            WipeSecret(key);
        InsertSet(set);
    } catch (...) {
        for (QByteArray& key : clearKeys)
            WipeSecret(key);
        for (const QString& stored : made)
            ForgetSecret(stored);
        throw;
    }
}

QString DnsLines(const DkimKeySet& set, const QList<DkimDnsResult>& results)
{
    QStringList lines;
    for (const DkimDnsResult& r : results)
        lines << u"  "_qs + DkimRecordName(r.publication.selector, set.domain) + u": " + DkimDnsAnswerText(r.answer);
    return lines.join(u'\n');
}

}  // namespace

QList<DkimPublication> DkimKeySet::publications() const
{
    QList<DkimPublication> list;
    for (const DkimKeyRecord& r : records)
        list << r.publication();
    return list;
}

// A set retired on the 1st at 10:00 is needed until the 8th at 10:00, and from that moment on no
// longer. A retired set without a readable time counts as needed, so its records are not given up
// too early.
bool DkimKeySet::stillNeeded(const QDateTime& now) const
{
    return state == DkimKeyState::Retired && (!retired.isValid() || retired.addDays(kRetiredRecordDays) > now);
}

QString DkimStateText(const DkimKeySet& set, const QDateTime& now)
{
    switch (set.state) {
    case DkimKeyState::Signing:
        return u"署名中"_qs;
    case DkimKeyState::Waiting:
        return u"DNS の登録待ち"_qs;
    case DkimKeyState::Retired:
        break;
    }
    return set.stillNeeded(now) ? u"旧鍵: DNS のレコードはあと数日必要です"_qs : u"旧鍵: DNS から削除できます"_qs;
}

// Splits at the last @, because a quoted local part may contain one: "a@b"@Example.COM. gives
// example.com. Lower case without a final dot is the form CheckedDkimDomain produces for the
// table, where domains are compared for equality.
QString DkimDomainOf(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    if (at < 0)
        return {};
    QString domain = address.mid(at + 1).trimmed().toLower();
    while (domain.endsWith(u'.'))
        domain.chop(1);
    return domain;
}

QString CheckedDkimDomain(const QString& text)
{
    QString domain = text.trimmed().toLower();
    while (domain.endsWith(u'.'))
        domain.chop(1);
    // One DNS label: 1 to 63 characters, with a hyphen allowed inside but not at either end (one
    // character, up to 61 more, one character). An empty label does not match, so "a..example" is
    // refused.
    static const QRegularExpression label(u"\\A[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\z"_qs);
    const QStringList labels = domain.split(u'.');
    // At least two labels are required, so "localhost" is refused; 253 is the longest a domain
    // name can be when written as text.
    bool ok = labels.size() >= 2 && domain.size() <= 253;
    for (const QString& l : labels)
        ok = ok && label.match(l).hasMatch();
    if (!ok)
        throw Error(u"ドメイン名の形式が正しくありません: "_qs + text);
    return domain;
}

QList<DkimKeySet> LoadDkimKeys(const QString& domain)
{
    return ReadSets(domain);
}

std::optional<DkimKeySet> SigningDkimKeys(const QString& domain)
{
    // ReadSets takes an empty domain as "every domain", so without this check an address that has
    // no domain could be signed with the key of an unrelated one.
    if (domain.isEmpty())
        return std::nullopt;
    // UseDkimKeys and ImportDkimKeys both keep a domain to one signing set, so the first one found
    // is the one.
    for (const DkimKeySet& set : ReadSets(domain))
        if (set.state == DkimKeyState::Signing)
            return set;
    return std::nullopt;
}

QString DefaultDkimSelector(const QString& domain, const QDate& today)
{
    const QString base = u"yk"_qs + today.toString(u"yyyyMMdd"_qs);
    QString name = base;
    // The algorithm is not known here, so the "-rsa" name must be free as well. If yk20300102 or
    // yk20300102-rsa is taken, yk20300102-2 is tried next, then yk20300102-3.
    for (int n = 2; SelectorTaken(domain, name) || SelectorTaken(domain, name + kRsaSuffix); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

DkimKeySet CreateDkimKeys(const QString& domainText, const QString& selector, DkimAlgorithm algorithm)
{
    const QString domain = CheckedDkimDomain(domainText);
    const QString name = selector.isEmpty() ? DefaultDkimSelector(domain) : selector;
    if (!IsDkimSelector(name))
        throw Error(u"セレクタには英数字とハイフン (.で区切って複数も可) を指定してください: "_qs + name);
    // Checked before any key is made, so a clash leaves nothing behind in the secret store.
    for (const QString& s : SelectorsOf(algorithm, name))
        if (SelectorTaken(domain, s))
            throw Error(u"ドメイン "_qs + domain + u" のセレクタ " + s + u" はすでに使われています。別のセレクタを指定してください。");

    DkimKeySet set;
    set.domain = domain;
    set.name = name;
    set.algorithm = algorithm;
    set.state = DkimKeyState::Waiting;
    set.created = QDateTime::currentDateTime();
    QList<QByteArray> clear;
    const QStringList selectors = SelectorsOf(algorithm, name);
    for (qsizetype i = 0; i < selectors.size(); ++i) {
        const DkimAlgorithm a = i == 0 ? algorithm : DkimAlgorithm::Rsa;
        DkimKeyPair pair = MakeDkimKey(a);
        // The protected key stays empty until StoreSet fills it in. The clear key is appended in
        // the same round, which keeps the two lists parallel as StoreSet requires.
        set.records.append({selectors[i], a, pair.publicKey, QString()});
        clear.append(std::move(pair.privateKey));
    }
    StoreSet(set, clear);
    return set;
}

QStringList DkimPublishLines(const DkimKeySet& set)
{
    QStringList lines;
    for (const DkimKeyRecord& r : set.records) {
        lines << u"名前: "_qs + r.recordName(set.domain);
        lines << u"種類: TXT"_qs;
        lines << u"値: "_qs + QuotedDkimRecord(r.recordText());
    }
    return lines;
}

DkimUseOutcome UseDkimKeys(const QString& domainText, const QString& name, const DnsCheckOptions& options)
{
    const QString domain = CheckedDkimDomain(domainText);
    const DkimKeySet set = RequireSet(domain, name);
    DkimUseOutcome outcome;
    if (set.state == DkimKeyState::Signing) {
        outcome.alreadySigning = true;
        return outcome;
    }
    // A key that cannot be read would stop every send of the domain.
    for (const DkimKeyRecord& r : set.records) {
        QByteArray key = RevealKey(set, r);
        WipeSecret(key);
    }
    // The lookup runs before the transaction is opened, so a slow DNS server does not hold one
    // open. Every record has to match: one that is missing or different refuses the whole set, as
    // each of its keys will sign.
    const QList<DkimDnsResult> results = CheckDkimRecords(domain, set.publications(), options);
    const bool published = std::all_of(results.begin(), results.end(),
                                       [](const DkimDnsResult& r) { return r.answer == DkimDnsAnswer::Matches; });
    if (!published)
        throw Error(SetLabel(set) + u" の鍵は、DNS がこの鍵を答えるまで署名に使えません:\n" + DnsLines(set, results)
                    + u"\n次の TXT レコードを登録し、DNS に反映されてからもう一度実行してください:\n"
                    + DkimPublishLines(set).join(u'\n'));
    // Must be read before the updates, while the old set can still be found by its signing state.
    // The copy handed to the caller is therefore the set as it was before it was retired.
    outcome.retired = SigningDkimKeys(domain);
    Transaction transaction;
    Query retire;
    // The numbers are those of DkimKeyState. Only signing rows are touched, so a set retired
    // earlier keeps its own date and its days do not start again. Both updates share one
    // transaction, so the domain does not end up with two signing sets or with none.
    retire.add(u"update DkimKey set State = 2, Retired = :now where Domain = :domain and State = 1"_qs);
    retire.bind(u":now"_qs, TimeText(QDateTime::currentDateTime()));
    retire.bind(u":domain"_qs, domain);
    retire.execute();
    Query use;
    // Retired is cleared because the set may be an old one taken back into use, and a signing set
    // must not carry a retirement date.
    use.add(u"update DkimKey set State = 1, Retired = NULL where Domain = :domain and KeySet = :set"_qs);
    use.bind(u":domain"_qs, domain);
    use.bind(u":set"_qs, set.name);
    use.execute();
    transaction.commit();
    return outcome;
}

void RemoveDkimKeys(const QString& domainText, const QString& name)
{
    const QString domain = CheckedDkimDomain(domainText);
    // The set is read first because its protected values are needed after the rows are gone. The
    // rows are deleted before the secrets: if the delete throws, the remaining rows still have
    // their keys.
    const DkimKeySet set = RequireSet(domain, name);
    Query q;
    q.add(u"delete from DkimKey where Domain = :domain and KeySet = :set"_qs);
    q.bind(u":domain"_qs, domain);
    q.bind(u":set"_qs, set.name);
    q.execute();
    for (const DkimKeyRecord& r : set.records)
        ForgetSecret(r.stored);
}

QString DkimRemovalQuestion(const DkimKeySet& set)
{
    if (set.state == DkimKeyState::Signing)
        return SetLabel(set) + u" の鍵は、いまこのドメインのメールに署名しています。削除すると、このドメインのメールは"
                               u"署名なしで送られます。削除しますか？";
    return {};
}

int ExportDkimKeys(const QString& domainText, const QString& path)
{
    const QString domain = CheckedDkimDomain(domainText);
    const QList<DkimKeySet> sets = ReadSets(domain);
    if (sets.isEmpty())
        throw Error(u"ドメイン "_qs + domain + u" の DKIM の鍵はありません。");
    QByteArray text = kExportHead + "\n";
    text += "domain " + domain.toLatin1() + "\n";
    try {
        for (const DkimKeySet& set : sets) {
            // ISO dates are used because the table's format contains a space, and the import
            // splits this line at spaces and expects exactly five words. The "-" keeps the fifth
            // word in place for a set that was not retired.
            text += "set " + set.name.toLatin1() + ' ' + StateName(set.state).toLatin1() + ' '
                    + set.created.toString(Qt::ISODate).toLatin1() + ' '
                    + (set.retired.isValid() ? set.retired.toString(Qt::ISODate).toLatin1() : QByteArray("-")) + "\n";
            for (const DkimKeyRecord& r : set.records) {
                QByteArray key = RevealKey(set, r);
                text += "key " + r.selector.toLatin1() + ' ' + DkimAlgorithmName(r.algorithm).toLatin1() + "\n";
                text += key;
                // The import works by lines, so the next "key" or "set" has to start on a line of
                // its own.
                if (!key.endsWith('\n'))
                    text += '\n';
                WipeSecret(key);
            }
        }
        // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves
        // an earlier file at this path as it was.
        QSaveFile file(path);
        // The owner's alone before a byte of a key is in it.
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(text) != text.size() || !file.flush() || !file.commit())
            throw FileError(path + u": " + file.errorString());
    } catch (...) {
        WipeSecret(text);
        throw;
    }
    WipeSecret(text);
    return int(sets.size());
}

DkimImportOutcome ImportDkimKeys(const QString& domainText, const QString& path)
{
    const QString domain = CheckedDkimDomain(domainText);
    DkimImportOutcome outcome;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path + u": " + file.errorString());
    // This is only reported to the caller; it does not stop the import.
    outcome.fileOthersMayRead =
        file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
    // The limit of 1 MiB keeps a wrong path to a huge file from filling memory.
    QByteArray text = file.read(1024 * 1024);
    file.close();
    const auto notAFile = [&path] {
        return Error(path + u" は DKIM の鍵のファイル (yorukana-cli dkim export で書き出したもの) ではありません。");
    };

    // A set with its clear keys, held until the whole file has been parsed, so a malformed line
    // near the end stops the import before anything is stored. keys[i] belongs to set.records[i].
    struct Pending {
        DkimKeySet set;
        QList<QByteArray> keys;
    };
    QList<Pending> sets;
    try {
        const QList<QByteArray> lines = text.split('\n');
        // value() gives an empty array for a line that is not there, so an empty or one-line file
        // is refused here or at the domain line instead of being read out of range.
        if (lines.value(0).trimmed() != kExportHead)
            throw notAFile();
        const QString fileDomain = QString::fromLatin1(lines.value(1).trimmed()).section(u' ', 1);
        if (!lines.value(1).startsWith("domain "))
            throw notAFile();
        if (fileDomain != domain)
            throw Error(path + u" はドメイン " + fileDomain + u" の鍵です (指定したドメインは " + domain + u")。");
        // A "key" line also consumes the lines of its key, so i can advance by more than one per
        // round: with the key line at 3 and its END line at 8, the next round starts at 9.
        for (qsizetype i = 2; i < lines.size(); ++i) {
            const QList<QByteArray> words = lines[i].trimmed().split(' ');
            if (lines[i].trimmed().isEmpty())
                continue;
            if (words.value(0) == "set" && words.size() == 5) {
                Pending p;
                p.set.domain = domain;
                p.set.name = QString::fromLatin1(words[1]);
                const std::optional<DkimKeyState> state = StateOfName(QString::fromLatin1(words[2]));
                if (!state || !IsDkimSelector(p.set.name))
                    throw notAFile();
                p.set.state = *state;
                p.set.created = QDateTime::fromString(QString::fromLatin1(words[3]), Qt::ISODate);
                if (words[4] != "-")
                    p.set.retired = QDateTime::fromString(QString::fromLatin1(words[4]), Qt::ISODate);
                sets.append(p);
            } else if (words.value(0) == "key" && words.size() == 3 && !sets.isEmpty()) {
                DkimKeyRecord r;
                r.selector = QString::fromLatin1(words[1]);
                if (!IsDkimSelector(r.selector) || !ParseDkimAlgorithm(QString::fromLatin1(words[2]), r.algorithm))
                    throw notAFile();
                QByteArray pem;
                // Collects the key up to and including its END line. If that line is missing, the
                // rest of the file is taken as part of the key.
                for (++i; i < lines.size(); ++i) {
                    pem += lines[i] + '\n';
                    if (lines[i].startsWith("-----END "))
                        break;
                }
                try {
                    // The file carries no public key: it is derived from the private one, so the
                    // two halves stored together belong together.
                    r.publicKey = DkimPublicKeyOf(r.algorithm, pem);
                } catch (const MailError& e) {
                    WipeSecret(pem);
                    throw Error(path + u" のセレクタ " + r.selector + u" の鍵: " + e.text());
                }
                Pending& p = sets.last();
                // Keeps the order ReadSets gives, named key first, so that publications can be
                // compared below. The clear key must go to the same end of its list as the record,
                // or StoreSet would protect it under the wrong selector.
                if (r.selector == p.set.name) {
                    p.set.algorithm = r.algorithm;
                    p.set.records.prepend(r);
                    p.keys.prepend(pem);
                } else {
                    p.set.records.append(r);
                    p.keys.append(pem);
                }
                WipeSecret(pem);
            } else {
                throw notAFile();
            }
        }
        WipeSecret(text);
        if (sets.isEmpty())
            throw notAFile();

        const QList<DkimKeySet> existing = ReadSets(domain);
        // Tells whether the domain has a signing set, and is updated in the loop as sets are
        // stored, so it also covers a second signing set in the same file.
        bool signing = std::any_of(existing.begin(), existing.end(),
                                   [](const DkimKeySet& s) { return s.state == DkimKeyState::Signing; });
        for (Pending& p : sets) {
            if (p.set.records.isEmpty())
                throw notAFile();
            // The same name with the same public keys means the set is already here, so importing
            // a file twice adds nothing the second time. The same selector with another key is
            // refused by the check after this one.
            const auto same = std::find_if(existing.begin(), existing.end(), [&](const DkimKeySet& s) {
                return s.name == p.set.name && s.publications() == p.set.publications();
            });
            if (same != existing.end()) {
                ++outcome.alreadyThere;
                for (QByteArray& key : p.keys)
                    WipeSecret(key);
                continue;
            }
            for (const DkimKeyRecord& r : p.set.records)
                if (SelectorTaken(domain, r.selector))
                    throw Error(u"ドメイン "_qs + domain + u" のセレクタ " + r.selector
                                + u" には、ファイルのものとは違う鍵がすでにあります。取り込みをやめました。");
            // With no signing set in the store and two in the file, the first signs and the second
            // is stored as waiting. The outcome keeps the name of the last set changed this way.
            if (p.set.state == DkimKeyState::Signing && signing) {
                p.set.state = DkimKeyState::Waiting;
                outcome.waitingInstead = p.set.name;
            }
            signing = signing || p.set.state == DkimKeyState::Signing;
            // A creation time that cannot be read does not refuse the file; the set then counts as
            // made now, which also gives it a place in the order by Created.
            if (!p.set.created.isValid())
                p.set.created = QDateTime::currentDateTime();
            StoreSet(p.set, p.keys);
            ++outcome.added;
        }
    } catch (...) {
        WipeSecret(text);
        for (Pending& p : sets)
            for (QByteArray& key : p.keys)
                WipeSecret(key);
        throw;
    }
    return outcome;
}

QString DkimKeyFileWarning(const QString& path)
{
    return u"注意: "_qs + path
           + u" には DKIM の秘密鍵が暗号化されずに入っています (読めるのはファイルの持ち主だけです)。"
             u"鍵を移し終えたら、このファイルは削除してください。人に渡したり、メールで送ったりしないでください。";
}

std::shared_ptr<const DkimSigner> DkimSignerFor(const QString& fromAddress)
{
    // A null result means the domain has no signing set; a set that exists but cannot be used
    // throws instead, so a caller can tell the two apart.
    const std::optional<DkimKeySet> set = SigningDkimKeys(DkimDomainOf(fromAddress));
    if (!set)
        return nullptr;
    QList<DkimKey> keys;
    try {
        for (const DkimKeyRecord& r : set->records)
            keys.append({set->domain, r.selector, r.algorithm, RevealKey(*set, r)});
        // The RSA signature first: a receiver that checks only the first one knows RSA.
        std::stable_sort(keys.begin(), keys.end(), [](const DkimKey& a, const DkimKey& b) {
            // An Ed25519 set arrives as Ed25519 then RSA and leaves as RSA then Ed25519. The sort
            // is stable, so keys that are both RSA, or both not, keep their order.
            return a.algorithm == DkimAlgorithm::Rsa && b.algorithm != DkimAlgorithm::Rsa;
        });
        auto signer = std::make_shared<const DkimSigner>(keys);
        for (DkimKey& key : keys)
            WipeSecret(key.privateKey);
        return signer;
    } catch (const MailError& e) {
        for (DkimKey& key : keys)
            WipeSecret(key.privateKey);
        // Turned into Error, the type DkimSigningProblem catches, with the set named in the text.
        // An Error from RevealKey already names it and passes through the handler below unchanged.
        throw Error(SetLabel(*set) + u" の鍵で署名できません: " + e.text());
    } catch (...) {
        for (DkimKey& key : keys)
            WipeSecret(key.privateKey);
        throw;
    }
}

// Builds a real signer and drops it, so the answer covers the same steps a send takes, including
// reading each private key. A domain without a signing set is no problem and gives empty text.
QString DkimSigningProblem(const QString& fromAddress)
{
    try {
        DkimSignerFor(fromAddress);
    } catch (const Error& e) {
        return e.text();
    }
    return {};
}

QString MagazineSigningProblem(int magIdx)
{
    const std::optional<MagazineRecord> magazine = ReadMagazine(magIdx);
    // A magazine that cannot be found gives an empty text, the same as one whose mail can be
    // signed.
    return magazine ? DkimSigningProblem(magazine->address) : QString();
}

QList<DkimPublication> DkimPublicationsFor(const QString& fromAddress)
{
    const std::optional<DkimKeySet> set = SigningDkimKeys(DkimDomainOf(fromAddress));
    return set ? set->publications() : QList<DkimPublication>();
}

SenderDomainReport CheckSendingDomain(const QString& fromAddress, const QString& smtpHost,
                                      const DnsCheckOptions& options)
{
    return CheckSenderDomain(fromAddress, smtpHost, DkimPublicationsFor(fromAddress), options);
}

QStringList SendingDomainWarnings(int magIdx, const QString& smtpHost)
{
    const std::optional<MagazineRecord> magazine = ReadMagazine(magIdx);
    if (!magazine)
        return {};
    const SenderDomainReport report = CheckSendingDomain(magazine->address, smtpHost);
    QStringList lines;
    if (report.checked)
        for (const QString& warning : report.warnings)
            lines << u"注意: "_qs + warning;
    return lines;
}

// Leaves useSet_ empty, which is how start() knows to do only the lookup.
DkimDnsJob::DkimDnsJob(QString domain, QList<DkimPublication> records, QObject* parent)
    : BackgroundJob(parent), domain_(std::move(domain)), records_(std::move(records))
{
}

DkimDnsJob::DkimDnsJob(QString domain, QString useSet, QObject* parent)
    : BackgroundJob(parent), domain_(std::move(domain)), useSet_(std::move(useSet))
{
}

void DkimDnsJob::start()
{
    // The work captures copies of the fields, so it does not read the object's own while it runs.
    // One job emits either checked or used, depending on which constructor made it.
    startWork([this, domain = domain_, records = records_, useSet = useSet_] {
        if (useSet.isEmpty()) {
            const QList<DkimDnsResult> results = CheckDkimRecords(domain, records);
            report([this, results] { Q_EMIT checked(results); });
            return;
        }
        bool ok = true;
        QString text;
        try {
            const DkimUseOutcome outcome = UseDkimKeys(domain, useSet);
            text = u"ドメイン "_qs + domain + u" のメールに、これからセレクタ " + useSet + u" の鍵で署名します。";
            if (outcome.retired)
                text += u"\n前の鍵 (セレクタ "_qs + outcome.retired->name
                        + u") の DNS レコードは、送ったメールの確認に使われるため、あと数日は消さないでください。";
        } catch (const Error& e) {
            // A refusal is an ordinary result here: its text, which can list the records still to
            // be published, goes out through used() with ok false.
            ok = false;
            text = e.text();
        }
        // The store may close once every job has ended: this thread's connection first.
        CloseThreadConnection();
        report([this, ok, text] { Q_EMIT used(ok, text); });
    });
}

}  // namespace yorukana
