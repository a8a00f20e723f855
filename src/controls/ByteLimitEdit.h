#pragma once
// A one-line edit whose text is held to a number of Shift_JIS bytes, the way the store's
// fixed-width fields and the mail headers count them. Of typed or pasted text that would
// pass the limit, the part that fits is kept at the cursor, never half a character.

#include <QLineEdit>

namespace yorukana {

class ByteLimitEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit ByteLimitEdit(QWidget* parent = nullptr);

    int byteLimit() const;
    void setByteLimit(int bytes);  // 0: no limit

    // The input method wanted for the field: on for Japanese text, off for addresses.
    void setJapaneseInput(bool on);

    // What the user is told about characters that Shift_JIS cannot hold: the store keeps
    // them as typed; the conversion at the edges (files, mail) turns each into "?".
    static QString unrepresentableHint();

private:
    class Limit;
    Limit* limit_;
};

}  // namespace yorukana
