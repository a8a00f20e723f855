/*
 * Computes what the mail editor shows around and over its text: ruler, width, length and the marks
 * on characters. The measures depend only on their arguments, while the column size goes through
 * the preferences under one key that its reader and writer share.
 */
#include "compose/MailEditor.h"

#include "mail/jconvert.h"
#include "platform/Cp932.h"
#include "store/Preferences.h"

#include <algorithm>

namespace yorukana {
namespace {

const QString kColumnSizeName = QStringLiteral("ColumnSize");

}  // namespace

QString BuildRuler(int columnSize)
{
    const int columns = std::max(0, columnSize) * 2;
    QString ruler(columns, u'-');
    // Column 100 shows 0 again, since 100 / 10 = 10 and only the last digit is kept.
    for (int i = 0; i < columns; i += 10)
        ruler[i] = QChar(u'0' + (i / 10) % 10);
    return ruler;
}

EditorWidth EditorClientWidth(int columnSize, int charWidth, int available)
{
    // Widened before multiplying: a preference edited by hand may hold any number.
    const qint64 need = qint64(charWidth) * (2 * qint64(std::max(0, columnSize)) + 1);
    // With columnSize 40 and charWidth 8 the need is 8 * 81 = 648, so 648 available pixels still
    // fit and 647 set fillsArea.
    if (need <= available)
        return {int(need), false};
    return {available, true};
}

qsizetype BodyLength(QStringView body)
{
    // Cp932Length counts a lone LF or CR as one byte; it stands for a CR LF.
    qsizetype singleEnds = 0;
    const qsizetype n = body.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = body[i];
        // A CR LF pair already counts two bytes and is skipped whole. For "a", LF, "あ" the sum is
        // 1 + 1 + 2, plus one for the lone LF: 5.
        if (c == u'\r' && i + 1 < n && body[i + 1] == u'\n')
            ++i;
        else if (c == u'\r' || c == u'\n')
            ++singleEnds;
    }
    return Cp932Length(body) + singleEnds;
}

QString BodyLengthText(QStringView body)
{
    return QString::number(BodyLength(body)) + u" 文字";
}

std::optional<int> StoredColumnSize()
{
    return Preferences().integer(kColumnSizeName);
}

void StoreColumnSize(int columnSize)
{
    Preferences p;
    p.setInteger(kColumnSizeName, columnSize);
    p.sync();
}

QList<MarkedCharacter> MarkedCharacters(QStringView text, bool utf8WhenNeeded)
{
    QList<MarkedCharacter> marks;
    const QList<qsizetype> userDefined = FindUserDefinedCharacters(text);
    qsizetype nextUserDefined = 0;
    // Merges the two searches by position, relying on both lists being in ascending order.
    // User-defined characters at 2 and 9 and another find at 5 come out as 2, 5, 9.
    auto userDefinedBefore = [&](qsizetype position) {
        while (nextUserDefined < userDefined.size() && userDefined[nextUserDefined] < position)
            marks.append({userDefined[nextUserDefined++], 1,
                          u"外字（ユーザー定義文字）です。受信者には表示できないため、メールでは「〓」になります。"_qs});
    };
    for (const CharacterBeyond& c : FindCharactersBeyondIso2022jp(text)) {
        userDefinedBefore(c.position);
        QString reason;
        if (c.fit == Iso2022jpFit::Cp932Rows)
            reason = utf8WhenNeeded
                ? u"機種依存文字です。ISO-2022-JP では読めないメールソフトが多いため、この文字を含むメールは UTF-8 で"
                  u"送ります。ISO-2022-JP で送るには書き換えてください（① は (1) になど）。"_qs
                : u"機種依存文字です。ISO-2022-JP のまま送りますが、読めないメールソフトが多くあります"
                  u"（マガジンの設定で、この文字を含むメールを UTF-8 で送れます）。"_qs;
        else
            reason = utf8WhenNeeded
                ? u"Shift_JIS (CP932) にない文字です。この文字を含むメールは UTF-8 で送ります。"_qs
                : u"Shift_JIS (CP932) にない文字です。メールでは「?」になります"
                  u"（マガジンの設定で、この文字を含むメールを UTF-8 で送れます）。"_qs;
        marks.append({c.position, c.length, reason});
    }
    // Adds the user-defined characters behind the last find; without this step a text with no
    // other finds would get no marks.
    userDefinedBefore(text.size());
    return marks;
}

}  // namespace yorukana
