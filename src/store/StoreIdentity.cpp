#include "store/StoreIdentity.h"

#include "platform/Error.h"
#include "store/CommonRows.h"

#include <QRandomGenerator>

namespace yorukana {
namespace {

QString RandomHex(int bytes)
{
    QByteArray random(bytes, '\0');
    for (char& c : random)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(random.toHex());
}

}  // namespace

StoreIdentity ReadStoreIdentity()
{
    // Read first: a send reads it under the read-only scope of its condition, and every
    // store from the version that made the row on has it.
    std::optional<CommonRow> stored = ReadCommonRow(kStoreIdentityRow, 0);
    if (!stored) {
        CommonRow fresh;
        fresh.texts = {RandomHex(8), RandomHex(32), QString()};
        stored = ReadOrAddCommonRow(kStoreIdentityRow, fresh);
    }
    const CommonRow& row = *stored;
    const QByteArray key = QByteArray::fromHex(row.texts[1].toLatin1());
    if (row.texts[0].size() != 16 || key.size() != 32)
        throw StoreError(u"ストアの識別情報が壊れています (共通設定の種類 "_qs + QString::number(kStoreIdentityRow)
                         + u")。");
    return {row.texts[0], key};
}

}  // namespace yorukana
