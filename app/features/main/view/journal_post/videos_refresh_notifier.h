#pragma once
// The process-wide word that a video was published to the feed: one event per loop
// ({"avatarName", "loopId", "timestamp"}), for whoever listens at that moment.

#include <QObject>
#include <QVariantMap>

namespace qm {

class VideosRefreshNotifier : public QObject {
    Q_OBJECT
public:
    // Made on first use and never freed.
    static VideosRefreshNotifier &instance();
    void notifyPublished(const QString &avatarName, const QString &loopId);

Q_SIGNALS:
    void published(const QVariantMap &event);

private:
    VideosRefreshNotifier() = default;
};

} // namespace qm
