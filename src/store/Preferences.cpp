/*
 * Keeps named settings in one QSettings object, and converts between the saved text of a column
 * order and the columns to show. ParseMemberOrder cuts that text into items,
 * MemberColumnsFromOrder keeps the shown ones with a known key, and FormatMemberOrder turns items
 * back into text. The order functions work on text alone and never touch the settings.
 */
#include "store/Preferences.h"

#include "platform/Folders.h"

namespace yorukana {

std::unique_ptr<QSettings> OpenPreferenceStore()
{
    // The file name is appended as it is, so DataFolder() has to end in a separator.
    if (!DataFolderIsDefault())
        return std::make_unique<QSettings>(DataFolder() + u"DiviRidozave2.conf", QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("quenlit"), QStringLiteral("DiviRidozave2"));
}

Preferences::Preferences() : settings_(OpenPreferenceStore()) {}

bool Preferences::exists(const QString& name) const
{
    return settings_->contains(name);
}

std::optional<int> Preferences::integer(const QString& name) const
{
    const QVariant v = settings_->value(name);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    // Goes through text because an INI file gives numbers back as strings: " 12 " reads as 12,
    // while "1.5", "" or a number too big for int gives nullopt.
    const int value = v.toString().trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QString> Preferences::text(const QString& name) const
{
    const QVariant v = settings_->value(name);
    if (!v.isValid() || !v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

void Preferences::setInteger(const QString& name, int value)
{
    settings_->setValue(name, value);
}

void Preferences::setText(const QString& name, const QString& value)
{
    settings_->setValue(name, value);
}

void Preferences::sync()
{
    settings_->sync();
}

namespace {
// Indexed by the enum's value (Flag1 is 3, so "F1"), so both lists must change together; saved
// orders hold these keys.
const char* const kKeys[kMemberColumnKinds] = {"M", "A", "U", "F1", "F2", "F3", "C1", "C2", "D1", "D2", "S"};
}

QString MemberColumnKey(MemberColumn kind)
{
    return QString::fromLatin1(kKeys[int(kind)]);
}

std::optional<MemberColumn> MemberColumnFromKey(QStringView key)
{
    for (int i = 0; i < kMemberColumnKinds; ++i)
        if (key == QLatin1String(kKeys[i]))
            return MemberColumn(i);
    return std::nullopt;
}

QList<MemberColumn> AllMemberColumns()
{
    QList<MemberColumn> all;
    for (int i = 0; i < kMemberColumnKinds; ++i)
        all << MemberColumn(i);
    return all;
}

QString MemberOrderName(int magIdx)
{
    return u"MemberOrder" + QString::number(magIdx);
}

QList<MemberOrderItem> ParseMemberOrder(QStringView text)
{
    QList<MemberOrderItem> items;
    qsizetype start = 0;
    for (qsizetype comma = text.indexOf(u','); comma >= 0; comma = text.indexOf(u',', start)) {
        // The item keeps its comma, so "M:," has a character after the colon and reads as hidden,
        // and "M," without a colon gets the key "M,", which matches no column.
        const QStringView item = text.mid(start, comma - start + 1);
        start = comma + 1;
        const qsizetype colon = item.indexOf(u':');
        MemberOrderItem parsed;
        if (colon < 0) {
            // No ":" at all: the whole item (comma included) is its key and it is not shown.
            parsed.key = item.toString();
            parsed.shown = false;
        } else {
            parsed.key = item.left(colon).toString();
            parsed.shown = colon + 1 < item.size() && item[colon + 1] == u'1';
        }
        items << parsed;
    }
    return items;
}

QList<MemberColumn> MemberColumnsFromOrder(QStringView text)
{
    QList<MemberColumn> columns;
    for (const MemberOrderItem& item : ParseMemberOrder(text)) {
        // Repeated keys are kept, so "M:1,M:1," gives Name twice; the limit is what bounds a long
        // text of repeats.
        if (columns.size() >= kMaxMemberColumns)
            break;
        if (!item.shown)
            continue;
        if (auto kind = MemberColumnFromKey(item.key))
            columns << *kind;
    }
    return columns;
}

QString FormatMemberOrder(const QList<MemberOrderItem>& items)
{
    QString text;
    for (const MemberOrderItem& item : items)
        text += item.key + (item.shown ? u":1," : u":0,");
    return text;
}

}  // namespace yorukana
