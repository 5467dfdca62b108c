#pragma once
// The desktop Explore page: the person's own ready tracks and four shelves of
// recommendations for the current avatar (trending music, avatars in sync,
// characters, scenes). One load asks the four recommendation clients at once; every
// failure becomes an empty list (printed with "[explore]"), so nothing fails on
// screen. A refresh keeps the shelves up until the new lists arrive; a change of
// avatar starts the body afresh. The two playback routines are shared with the feed
// page's right rail.

#include "models/music_track.h"
#include "services/avatar/social/recommendation_service.h"
#include "services/characters/character_card.h"
#include "services/music/music_recommendations.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQmlIntegration>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class HomeController;

// The lists of one load, in the page's order.
struct ExploreData {
    QList<RecommendedMusic> trending;
    QList<RecommendedAvatar> avatars;
    QList<CharacterCard> characters;
    QList<ScenarioCard> scenes;
};

class ExploreController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // No load has finished yet for the avatar on show: the page shows its spinner.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // The avatar id the body is keyed by.
    Q_PROPERTY(QString avatarKey READ avatarKey NOTIFY changed)
    // The shelves' cards: maps with "title", "subtitle", "picture" (and what a card
    // needs for its click).
    Q_PROPERTY(QVariantList yourMusic READ yourMusic NOTIFY yourMusicChanged)
    Q_PROPERTY(QString yourMusicSubtitle READ yourMusicSubtitle NOTIFY yourMusicChanged)
    Q_PROPERTY(QVariantList trending READ trending NOTIFY changed)
    Q_PROPERTY(QVariantList avatars READ avatars NOTIFY changed)
    Q_PROPERTY(QVariantList characters READ characters NOTIFY changed)
    Q_PROPERTY(QVariantList scenes READ scenes NOTIFY changed)
    // Whether the page is on screen; avatar changes are followed only then.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // A load has finished and no section has a card: the page says so and offers Music.
    Q_PROPERTY(bool nothingToShow READ nothingToShow NOTIFY nothingToShowChanged)

public:
    static constexpr int kLimit = 40;

    using Parser = std::function<void(const QString &id, const QVariantMap &data)>;

    explicit ExploreController(QObject *parent = nullptr);
    ~ExploreController() override;

    bool loading() const { return !m_result.has_value(); }
    QString avatarKey() const { return m_avatarKey.value_or(QString()); }
    QVariantList yourMusic() const { return m_yourMusicCards; }
    QString yourMusicSubtitle() const;
    QVariantList trending() const;
    QVariantList avatars() const;
    QVariantList characters() const;
    QVariantList scenes() const;
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool nothingToShow() const;
    const std::optional<ExploreData> &result() const { return m_result; }

    // A new load in place of the current one, awaited.
    QCoro::Task<void> refreshAndWait();
    Q_INVOKABLE void refresh();
    // The four lists; never fails.
    QCoro::Task<ExploreData> load();

    // The documents of the ids in a top-level collection, read all at once and handed
    // to the parser in the order of the ids; missing, unreadable and unparsable ones
    // are skipped (printed).
    static QCoro::Task<void> hydrate(QString collection, QStringList ids, Parser parser);

    Q_INVOKABLE void playYourMusic(int index);
    Q_INVOKABLE void playTrending(int index);
    // The page's arguments for the avatar's profile, a story with the character or the
    // scene; empty for an index out of range.
    Q_INVOKABLE QVariantMap profileArguments(int index) const;
    Q_INVOKABLE QVariantMap characterArguments(int index) const;
    Q_INVOKABLE QVariantMap sceneArguments(int index) const;

    // Plays the chosen track within the list it was shown in: every item with a music
    // address is queued in order; the chosen one starts, else the first queued.
    static void playRecommendedMusic(const RecommendedMusic &chosen, const QList<RecommendedMusic> &shownIn);
    static MusicTrack recommendedToTrack(const RecommendedMusic &music);
    // The chosen track and the queue playRecommendedMusic plays.
    static std::pair<MusicTrack, QList<MusicTrack>> recommendedQueue(const RecommendedMusic &chosen,
                                                                     const QList<RecommendedMusic> &shownIn);

    // The cards' lines.
    static QString joinedLine(const QStringList &parts);
    static QVariantMap yourMusicCard(const MusicTrack &track);
    static QVariantMap trendingCard(const RecommendedMusic &music);
    static QVariantMap avatarCard(const RecommendedAvatar &avatar);
    static QVariantMap characterCard(const CharacterCard &character);
    static QVariantMap sceneCard(const ScenarioCard &scene);

Q_SIGNALS:
    void changed();
    void yourMusicChanged();
    void shownChanged();
    void nothingToShowChanged();

private:
    void onAvatarChanged();
    void takeLibrary();
    QCoro::Task<void> runLoad();
    QCoro::Task<std::optional<QString>> avatarId();

    CharacterRecommendationService m_characterClient;
    ScenarioRecommendationService m_scenarioClient;
    std::optional<ExploreData> m_result;
    std::optional<QString> m_avatarKey;
    int m_generation = 0;
    bool m_shown = true;
    QPointer<HomeController> m_home;
    QList<MusicTrack> m_yourMusic;
    QVariantList m_yourMusicCards;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
