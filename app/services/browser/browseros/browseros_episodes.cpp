#include "services/browser/browseros/browseros_episodes.h"

#include "services/browser/browseros/browseros_host.h"

namespace qm {

QCoro::Task<QVariantMap> BrowserOsEpisodes::_openInEpisodeWindow(int, QString, QString, QString, QVariantList) {
    throw BrowserOsError(QString::fromLatin1(kRefused));
    co_return QVariantMap();
}

QCoro::Task<std::optional<QString>> BrowserOsEpisodes::_openBeside(int, QString, QString, QSet<QString>) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariantList>> BrowserOsEpisodes::pageList(int) { co_return std::nullopt; }

QCoro::Task<QHash<QString, QString>> BrowserOsEpisodes::_pageContexts(int) { co_return QHash<QString, QString>(); }

QCoro::Task<void> BrowserOsEpisodes::_activate(int, QString) { co_return; }

QCoro::Task<QString> BrowserOsEpisodes::_openOutOfSight(int, QString, QString) { co_return QString(); }

} // namespace qm
