#pragma once
// The profile's Music tab: the avatar's published, playable tracks of "music", newest
// first, nine a page, read on from the last document as the person scrolls near the
// end. Without the store's ordered index the tab falls back to one unordered read of
// 60 tracks sorted here. Each card reads its track's live counts once. The tab's
// results are kept for the process by avatar id (two avatars with the same name never
// share a list), so a tab handed a new avatar restores an earlier list at once; an
// answer that arrives for an avatar the tab no longer shows is dropped.

#include "common/profile_cache/profile_screen_cache.h"
#include "platform/documents/document_store.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

namespace profile {
// Not private series media, and "musicUrl" is text with something besides spaces.
bool isPlayableMusic(const QVariantMap &data);
// The first present of "createdAt", "publishedAt", "updatedAt".
std::optional<QDateTime> musicDateOf(const QVariantMap &data);
// Later first, undated last; a document id appears once (the later copy wins).
QList<platform::DocumentSnapshot> mergeMusicDocs(const QList<platform::DocumentSnapshot> &existing,
                                                 const QList<platform::DocumentSnapshot> &incoming);
// A missing index, as the store reports it.
bool isMissingIndex(const std::exception &error);

} // namespace profile

class ProfileMusicModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY avatarIdChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)

public:
    explicit ProfileMusicModel(QObject *parent = nullptr);
    ~ProfileMusicModel() override;

    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    QVariantList items() const;
    int count() const { return int(m_docs.size()); }
    bool isLoading() const { return m_isLoading; }
    bool hasMore() const { return m_hasMore; }

    // The first avatar given: a kept list is dropped and the store read.
    Q_INVOKABLE void start();
    Q_INVOKABLE void loadMore();
    // Plays the card's track in the app-wide player.
    Q_INVOKABLE void playMusic(int index);

    QCoro::Task<void> loadMoreMusic();

Q_SIGNALS:
    void avatarIdChanged();
    void changed();

private:
    void readCountsOf(const QList<platform::DocumentSnapshot> &docs);

    QString m_avatarId;
    bool m_started = false;
    int m_generation = 0;
    QList<platform::DocumentSnapshot> m_docs;
    std::optional<platform::DocumentSnapshot> m_lastDoc;
    bool m_isLoading = false;
    bool m_hasMore = true;
    // Live counts by document id, read once per document.
    QSet<QString> m_countReads;
    QHash<QString, QVariantMap> m_liveCounts;
};

} // namespace qm
