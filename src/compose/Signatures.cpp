/*
 * Maps signature names to files in one folder and reads and writes them. Loading and saving check
 * the name before a path is built from it, because joining folder and name does no check of its
 * own. Read and write failures are thrown again with the signature's name in front of the cause.
 */
#include "compose/Signatures.h"

#include "platform/Folders.h"
#include "platform/TextFile.h"

#include <QDir>

namespace yorukana {

QString SignatureFolder()
{
    return DataFolder() + u"sign/";
}

QString SignaturePath(const QString& name)
{
    return SignatureFolder() + name;
}

void CheckSignatureName(const QString& name)
{
    if (name.isEmpty())
        throw SignatureNameError(QStringLiteral("署名のファイル名がありません。"));
    if (name == u"." || name == u"..")
        throw SignatureNameError(u"「" + name + u"」は署名のファイル名に使えません。");
    for (QChar c : name) {
        if (c == u'/' || c == u'\\')
            throw SignatureNameError(u"署名のファイル名にフォルダは指定できません（「/」「\\」は使えません）: " + name);
        if (c.category() == QChar::Other_Control)
            throw SignatureNameError(QStringLiteral("署名のファイル名に制御文字は使えません。"));
    }
}

bool IsSignatureName(const QString& name)
{
    try {
        CheckSignatureName(name);
        return true;
    } catch (const SignatureNameError&) {
        return false;
    }
}

QStringList ListSignatureFiles()
{
    const QDir folder(SignatureFolder());
    if (!folder.exists())
        return {};
    // The pattern limits only this list: a name with another extension still passes the name check
    // for loading and saving.
    return folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Unsorted);
}

QString LoadSignature(const QString& name)
{
    CheckSignatureName(name);
    try {
        return WithCrLfLineEnds(ReadTextFile(SignaturePath(name)));
    } catch (const FileError& e) {
        throw FileError(u"署名「" + name + u"」を読めません。" + e.text());
    }
}

bool SaveSignature(const QString& name, const QString& text)
{
    CheckSignatureName(name);
    // Comes after the name check, so a refused name creates no folder.
    EnsureFolder(SignatureFolder());
    try {
        // Look-alike forms (〜 for ～) as the mail itself carries them: a signature goes
        // into mail, which takes the same forms.
        return WriteTextFileKeepingText(SignaturePath(name), text, Cp932Fit::AnyForm);
    } catch (const FileError& e) {
        throw FileError(u"署名「" + name + u"」を保存できません。" + e.text());
    }
}

QString MagazineSignatureFile(const QString& currentSign)
{
    // An empty path makes InsertionText insert nothing. Whether the file exists is not checked
    // here.
    return IsSignatureName(currentSign) ? SignaturePath(currentSign) : QString();
}

}  // namespace yorukana
