#pragma once
// Lists of member lines, "UserName <UserAdrs>", as the history dialog shows them. An issue
// may have a million recipients, so the lines are kept back to back in one UTF-8 buffer
// with their end offsets, and a view asks the model for the few rows it paints.

#include <QAbstractListModel>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace yorukana {

// The member line of a name and an address.
QString MemberLine(const QString& name, const QString& address);

class MemberLines {
public:
    void append(const QString& name, const QString& address);
    qsizetype size() const { return qsizetype(ends_.size()); }
    bool isEmpty() const { return ends_.empty(); }
    QString name(qsizetype row) const;
    QString address(qsizetype row) const;
    QString line(qsizetype row) const;  // MemberLine of the row; empty outside the list
    QStringList toStringList() const;

private:
    struct Ends {
        qsizetype name;     // end of the name, start of the address
        qsizetype address;  // end of the address
    };
    QString piece(qsizetype from, qsizetype to) const;

    QByteArray text_;  // name and address of each row, back to back
    std::vector<Ends> ends_;
};

// A read-only list model over member lines: one row per line, the line as its text.
class MemberLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MemberLinesModel(QObject* parent = nullptr);

    void setLines(MemberLines lines);
    const MemberLines& lines() const { return lines_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    MemberLines lines_;
};

}  // namespace yorukana
