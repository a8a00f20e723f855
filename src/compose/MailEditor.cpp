#include "compose/MailEditor.h"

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
    for (int i = 0; i < columns; i += 10)
        ruler[i] = QChar(u'0' + (i / 10) % 10);
    return ruler;
}

EditorWidth EditorClientWidth(int columnSize, int charWidth, int available)
{
    // Widened before multiplying: a preference edited by hand may hold any number.
    const qint64 need = qint64(charWidth) * (2 * qint64(std::max(0, columnSize)) + 1);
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

}  // namespace yorukana
