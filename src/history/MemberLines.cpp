/*
 * Packs names and addresses into one UTF-8 buffer and serves them row by row to a list model. Rows
 * are found through their end offsets alone, so append must keep buffer and offsets in step.
 */
#include "history/MemberLines.h"

namespace yorukana {

QString MemberLine(const QString& name, const QString& address)
{
    return name + u" <" + address + u'>';
}

// Appending "Aya", "a@x" and then "Bo", "b@y" stores the ends {3, 6} and {8, 11}; row 1 then has
// its name in bytes 6 to 8 and its address in bytes 8 to 11.
void MemberLines::append(const QString& name, const QString& address)
{
    text_ += name.toUtf8();
    const qsizetype nameEnd = text_.size();
    text_ += address.toUtf8();
    ends_.push_back({nameEnd, text_.size()});
}

// Offsets count UTF-8 bytes, not characters. They must be stored ends, so that no multibyte
// character is split.
QString MemberLines::piece(qsizetype from, qsizetype to) const
{
    return QString::fromUtf8(text_.constData() + from, to - from);
}

QString MemberLines::name(qsizetype row) const
{
    if (row < 0 || row >= size())
        return {};
    const qsizetype from = row == 0 ? 0 : ends_[size_t(row - 1)].address;
    return piece(from, ends_[size_t(row)].name);
}

QString MemberLines::address(qsizetype row) const
{
    if (row < 0 || row >= size())
        return {};
    return piece(ends_[size_t(row)].name, ends_[size_t(row)].address);
}

QString MemberLines::line(qsizetype row) const
{
    if (row < 0 || row >= size())
        return {};
    return MemberLine(name(row), address(row));
}

QStringList MemberLines::toStringList() const
{
    QStringList lines;
    lines.reserve(size());
    for (qsizetype row = 0; row < size(); ++row)
        lines << line(row);
    return lines;
}

MemberLinesModel::MemberLinesModel(QObject* parent) : QAbstractListModel(parent) {}

void MemberLinesModel::setLines(MemberLines lines)
{
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

int MemberLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant MemberLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return lines_.line(index.row());
}

}  // namespace yorukana
