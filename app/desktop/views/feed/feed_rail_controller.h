#pragma once
// The desktop Feed page's right rail: trending music (4 at most) and avatars to follow
// (3 at most) for the current avatar, loaded when the rail is made and again when the
// current avatar changes to another one. Failures become empty lists.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "services/music/music_recommendations.h"

namespace qm {

class HomeController;

class FeedRailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QVariantList tracks READ tracks NOTIFY changed)
    Q_PROPERTY(QVariantList avatars READ avatars NOTIFY changed)
public:
    static constexpr int kShownTracks = 4;
    static constexpr int kShownAvatars = 3;
    static constexpr int kAskedTracks = 5;
    static constexpr int kDescriptionChars = 36;

    explicit FeedRailController(QObject *parent = nullptr);
    ~FeedRailController() override;

    bool loading() const { return m_loading; }
    QVariantList tracks() const { return m_tracks; }
    QVariantList avatars() const { return m_avatars; }

    QCoro::Task<void> load();
    // "Untitled" for an empty title; the artist, else the style, else "Quillmere".
    Q_INVOKABLE static QString trackTitle(const QVariantMap &track);
    Q_INVOKABLE static QString trackSubtitle(const QVariantMap &track);
    // "Avatar" for an empty name; "@id" for a blank description, else the first 36
    // characters and "…".
    Q_INVOKABLE static QString avatarName(const QVariantMap &avatar);
    Q_INVOKABLE static QString avatarSubtitle(const QVariantMap &avatar);
    // Plays the shown track at index within the shown list (the app-wide player).
    Q_INVOKABLE void playTrack(int index);

Q_SIGNALS:
    void changed();

private:
    void onAvatarChanged();
    QCoro::Task<std::optional<QString>> avatarId();

    bool m_loading = false;
    QVariantList m_tracks;
    QList<RecommendedMusic> m_music; // the shown tracks, as the player takes them
    QVariantList m_avatars;
    std::optional<QString> m_loadedFor;
    int m_generation = 0;
    QPointer<HomeController> m_home;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
