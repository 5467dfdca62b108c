#pragma once
// The disk cache of the pictures QML views load from the web. The engine's picture
// loader asks every web picture through a network access manager of this factory,
// which keeps the answers on disk (in "Quillmere/pictures" of the person's cache
// folder, owner-only, 256 MB at most, the oldest dropped first) and reads a picture
// from there while it is kept (as long as its server says, else kKeptDays), so artwork
// or a card's picture shown once is not fetched again, also after a restart. Nothing
// is fetched ahead.

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

#include <atomic>

namespace qm {

class QmlPictureCache : public QQmlNetworkAccessManagerFactory {
public:
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;
    static constexpr int kKeptDays = 7;

    explicit QmlPictureCache(QString folder);

    // Called by the engine on the thread that will use the manager. The engine's picture
    // loader works on a thread of its own: the first manager made off the main thread
    // gets the disk cache (one cache per folder, never two writers); any other manager
    // is a plain one.
    QNetworkAccessManager *create(QObject *parent) override;

    QString folder() const { return m_folder; }
    // "Quillmere/pictures" under the person's cache folder (XDG_CACHE_HOME, else
    // ~/.cache; the product folder's "cache" when neither is known).
    static QString defaultFolder();

private:
    QString m_folder;
    std::atomic<bool> m_cacheGiven{false};
};

} // namespace qm
