#pragma once
// What the pages of the main window share: the current magazine with its field names and
// signature, the kept free condition and the server settings. The form changes it; the
// pages watch its signals instead of being called one by one.

#include "mainwindow/Magazines.h"
#include "sending/ServerSettings.h"

#include <QObject>
#include <QStringList>

namespace yorukana {

// How long the window's store work waits for another writer (a send worker's post-send
// updates) before it ends with the store's "locked" text instead of waiting for minutes.
inline constexpr int kWindowBusyTimeoutMs = 10 * 1000;

// The last condition confirmed in the condition editor, as shown and as SQL.
struct FreeCondition {
    QString display;
    QString sql;
};

class MainState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // -1 while no magazine is current.
    int currentMagazine() const { return magazine_; }
    const QStringList& fieldNames() const { return fields_.fieldNames; }
    const QString& currentSign() const { return fields_.currentSign; }
    // The magazine's "HTML でも送る" and its template's name (empty: the default one).
    bool sendHtml() const { return fields_.sendHtml; }
    const QString& htmlTemplate() const { return fields_.htmlTemplate; }
    // The send page's captions of the post-send changes for the field names.
    const QStringList& sendCaptions() const { return fields_.sendCaptions; }
    // The current magazine's UTF-8 choice; on while none is current.
    bool utf8WhenNeeded() const { return magazine_ == -1 || fields_.utf8WhenNeeded; }
    const FreeCondition& freeCondition() const { return condition_; }
    // The SMTP and POP settings, read at start-up and after the connection dialog's OK.
    const ServerSettings& serverSettings() const { return settings_; }
    ServerSettings& serverSettings() { return settings_; }

    // A magazine became current with these fields: currentMagazineChanged.
    void selectMagazine(int magIdx, const MagazineFields& fields);
    // No magazine is current any more (currentMagazineChanged with -1). The pages keep
    // what they show: only a deleted magazine's rows are cleared, by the command itself.
    void clearMagazine();
    // The current magazine's fields read again after an edit: magazineFieldsChanged.
    void setMagazineFields(const MagazineFields& fields);
    // Tests and the screenshots make a magazine current without its row.
    void setCurrentMagazine(int magIdx) { magazine_ = magIdx; }
    void setCurrentSign(const QString& sign) { fields_.currentSign = sign; }

    void setFreeCondition(const FreeCondition& condition) { condition_ = condition; }

    // Start-up: no magazine, no condition.
    void reset();

Q_SIGNALS:
    void currentMagazineChanged(int magIdx);
    void magazineFieldsChanged();

private:
    int magazine_ = -1;
    MagazineFields fields_;
    FreeCondition condition_;
    ServerSettings settings_;
};

}  // namespace yorukana
