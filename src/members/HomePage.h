#pragma once
// Which stored home pages may be handed to the desktop's browser. A member's url is text
// anyone could have typed or imported; handed over as it is, "/usr/bin/xterm" would be
// opened as a local program or file. Only web pages go out.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace yorukana {

// The web page a stored url names: http or https with a host. A url without a scheme
// ("www.example.jp") is read as http. nullopt for anything else: a file path, another
// scheme (file, mailto, javascript, ...), or text that is no address at all.
std::optional<QUrl> WebPageUrl(const QString& stored);

struct HomePagePlan {
    QList<QUrl> toOpen;  // in the order of the stored urls
    QString warning;     // empty when nothing was refused
};

// The pages to open for these stored urls: empty ones are skipped without a word, those
// WebPageUrl refuses are named in one warning and not opened.
HomePagePlan PlanHomePages(const QStringList& stored);

}  // namespace yorukana
