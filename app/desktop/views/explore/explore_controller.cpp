#include "desktop/views/explore/explore_controller.h"

#include "core/account_scope.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <vector>

namespace qm {

namespace {

void exploreNote(const QString &line) { log::print(QStringLiteral("[explore] ") + line); }

QString exploreError(const std::exception &error) { return QString::fromUtf8(error.what()); }

QString exploreText(const std::optional<QString> &value) { return value.value_or(QString()); }

} // namespace

ExploreController::ExploreController(QObject *parent) : QObject(parent) {
    connect(this, &ExploreController::changed, this, &ExploreController::nothingToShowChanged);
    connect(this, &ExploreController::yourMusicChanged, this, &ExploreController::nothingToShowChanged);
    const std::shared_ptr<MusicLibraryController> library = MusicLibraryController::getOrCreate();
    connect(library.get(), &MusicLibraryController::libraryChanged, this, &ExploreController::takeLibrary);
    takeLibrary();
    if (auto home = Services::instance().tryFind<HomeController>()) {
        m_home = home.get();
        m_avatarKey = home->currentAvatarIdSync();
        connect(home.get(), &HomeController::avatarChanged, this, &ExploreController::onAvatarChanged);
    }
    spawn(runLoad());
}

ExploreController::~ExploreController() { *m_alive = false; }

void ExploreController::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}

void ExploreController::onAvatarChanged() {
    if (!m_home || !m_shown)
        return;
    const std::optional<QString> now = m_home->currentAvatarIdSync();
    if (now == m_avatarKey)
        return;
    m_avatarKey = now;
    // Another avatar: the body starts afresh behind the spinner.
    m_result.reset();
    Q_EMIT changed();
    spawn(runLoad());
}

void ExploreController::refresh() { spawn(refreshAndWait()); }

QCoro::Task<void> ExploreController::refreshAndWait() {
    auto loading = runLoad();
    co_await std::move(loading);
}

QCoro::Task<void> ExploreController::runLoad() {
    const auto alive = m_alive;
    const int generation = ++m_generation;
    auto loading = load();
    ExploreData data = co_await std::move(loading);
    // A newer load replaces this one; a page let go takes nothing.
    if (!*alive || generation != m_generation)
        co_return;
    m_result = std::move(data);
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> ExploreController::avatarId() {
    try {
        auto asking = HomeController::currentAvatarIdOfHome();
        const std::optional<QString> id = co_await std::move(asking);
        co_return id;
    } catch (const std::exception &error) {
        exploreNote(QStringLiteral("avatar resolve failed: ") + exploreError(error));
    }
    co_return std::nullopt;
}

QCoro::Task<ExploreData> ExploreController::load() {
    const QString user = currentAccountId();
    auto resolving = avatarId();
    const std::optional<QString> avatar = co_await std::move(resolving);

    auto trending = [](std::optional<QString> avatar) -> QCoro::Task<QList<RecommendedMusic>> {
        try {
            auto asking = MusicRecommendationService::getRecommendations(avatar.value_or(QString()), false, kLimit);
            const MusicRecommendationsResponse answer = co_await std::move(asking);
            co_return answer.music;
        } catch (const std::exception &error) {
            exploreNote(QStringLiteral("trending failed: ") + exploreError(error));
        }
        co_return {};
    }(avatar);
    auto avatars = [](std::optional<QString> avatar) -> QCoro::Task<QList<RecommendedAvatar>> {
        try {
            auto asking = AvatarRecommendationService::getRecommendations(avatar, kLimit);
            const AvatarRecommendationsResponse answer = co_await std::move(asking);
            co_return answer.avatars;
        } catch (const std::exception &error) {
            exploreNote(QStringLiteral("avatars failed: ") + exploreError(error));
        }
        co_return {};
    }(avatar);
    auto characters = [](CharacterRecommendationService *client, std::optional<QString> avatar,
                         QString user) -> QCoro::Task<QList<CharacterCard>> {
        QList<CharacterCard> cards;
        if (user.isEmpty())
            co_return cards;
        try {
            auto asking = client->getRecommendations(avatar, kLimit, user);
            const CharacterRecommendationsResponse answer = co_await std::move(asking);
            QStringList ids;
            for (const CharacterItem &item : answer.characters)
                ids << item.characterId;
            auto reading =
                hydrate(QStringLiteral("characters"), ids,
                        [&cards](const QString &, const QVariantMap &data) { cards << CharacterCard::fromJson(data); });
            co_await std::move(reading);
        } catch (const std::exception &error) {
            exploreNote(QStringLiteral("characters failed: ") + exploreError(error));
            cards.clear();
        }
        co_return cards;
    }(&m_characterClient, avatar, user);
    auto scenes = [](ScenarioRecommendationService *client, std::optional<QString> avatar,
                     QString user) -> QCoro::Task<QList<ScenarioCard>> {
        QList<ScenarioCard> cards;
        if (user.isEmpty())
            co_return cards;
        try {
            auto asking = client->getRecommendations(avatar, kLimit, user);
            const ScenarioRecommendationsResponse answer = co_await std::move(asking);
            QStringList ids;
            for (const ScenarioItem &item : answer.scenarios)
                ids << item.scenarioId;
            auto reading =
                hydrate(QStringLiteral("scenarios"), ids, [&cards](const QString &, const QVariantMap &data) {
                    cards << ScenarioCard::fromMap(data, stringText(data.value(QStringLiteral("id"))));
                });
            co_await std::move(reading);
        } catch (const std::exception &error) {
            exploreNote(QStringLiteral("scenarios failed: ") + exploreError(error));
            cards.clear();
        }
        co_return cards;
    }(&m_scenarioClient, avatar, user);

    ExploreData data;
    data.trending = co_await std::move(trending);
    data.avatars = co_await std::move(avatars);
    data.characters = co_await std::move(characters);
    data.scenes = co_await std::move(scenes);
    co_return data;
}

QCoro::Task<void> ExploreController::hydrate(QString collection, QStringList ids, Parser parser) {
    std::vector<QCoro::Task<platform::DocumentSnapshot>> reads;
    std::vector<bool> readable;
    auto &documents = platform::Platform::instance().documents();
    for (const QString &id : std::as_const(ids)) {
        // An id from outside never reaches another collection or a sub-collection.
        const bool ok = !id.isEmpty() && !id.contains(QLatin1Char('/'));
        readable.push_back(ok);
        reads.push_back(ok ? documents.get(platform::DocumentStore::doc(collection + QLatin1Char('/') + id))
                           : [](QString id) -> QCoro::Task<platform::DocumentSnapshot> {
            throw std::invalid_argument("not a document id: " + id.toStdString());
            co_return {};
        }(id));
    }
    for (int i = 0; i < int(reads.size()); ++i) {
        const QString id = ids.at(i);
        platform::DocumentSnapshot doc;
        try {
            doc = co_await std::move(reads[i]);
        } catch (const std::exception &error) {
            exploreNote(collection + QLatin1Char('/') + id + QStringLiteral(" failed: ") + exploreError(error));
            continue;
        }
        if (!doc.exists)
            continue;
        QVariantMap data = doc.data;
        data.insert(QStringLiteral("id"), doc.id.isEmpty() ? id : doc.id);
        try {
            parser(id, data);
        } catch (const std::exception &error) {
            exploreNote(QStringLiteral("parse ") + collection + QLatin1Char('/') + id + QStringLiteral(" failed: ") +
                        exploreError(error));
        }
    }
}

// ---- the shelves ------------------------------------------------------------------------

void ExploreController::takeLibrary() {
    const std::shared_ptr<MusicLibraryController> library = Services::instance().tryFind<MusicLibraryController>();
    m_yourMusic.clear();
    m_yourMusicCards.clear();
    if (library)
        for (const MusicTrack &track : library->tracks())
            if (track.isReady()) {
                m_yourMusic << track;
                m_yourMusicCards << yourMusicCard(track);
            }
    Q_EMIT yourMusicChanged();
}

QString ExploreController::yourMusicSubtitle() const {
    return QString::number(m_yourMusic.size()) + QStringLiteral(" tracks made with your avatar");
}

bool ExploreController::nothingToShow() const {
    return m_result && m_yourMusicCards.isEmpty() && m_result->trending.isEmpty() && m_result->avatars.isEmpty() &&
           m_result->characters.isEmpty() && m_result->scenes.isEmpty();
}

QVariantList ExploreController::trending() const {
    QVariantList out;
    if (m_result)
        for (const RecommendedMusic &music : m_result->trending)
            out << trendingCard(music);
    return out;
}

QVariantList ExploreController::avatars() const {
    QVariantList out;
    if (m_result)
        for (const RecommendedAvatar &avatar : m_result->avatars)
            out << avatarCard(avatar);
    return out;
}

QVariantList ExploreController::characters() const {
    QVariantList out;
    if (m_result)
        for (const CharacterCard &character : m_result->characters)
            out << characterCard(character);
    return out;
}

QVariantList ExploreController::scenes() const {
    QVariantList out;
    if (m_result)
        for (const ScenarioCard &scene : m_result->scenes)
            out << sceneCard(scene);
    return out;
}

QString ExploreController::joinedLine(const QStringList &parts) {
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty() && kept.size() < 2)
            kept << part;
    return kept.join(QStringLiteral(" · "));
}

QVariantMap ExploreController::yourMusicCard(const MusicTrack &track) {
    const QString title = exploreText(track.title).isEmpty() ? track.name : *track.title;
    return {{QStringLiteral("id"), track.musicId.value_or(track.path)},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), joinedLine({exploreText(track.mood), exploreText(track.style)})},
            {QStringLiteral("picture"), exploreText(track.artworkUrl)}};
}

QVariantMap ExploreController::trendingCard(const RecommendedMusic &music) {
    return {{QStringLiteral("id"), music.musicId},
            {QStringLiteral("title"), music.musicTitle},
            {QStringLiteral("subtitle"), joinedLine({exploreText(music.artist), music.mood, music.style})},
            {QStringLiteral("picture"), exploreText(music.artworkUrl)}};
}

QVariantMap ExploreController::avatarCard(const RecommendedAvatar &avatar) {
    return {{QStringLiteral("id"), avatar.id},
            {QStringLiteral("title"), avatar.name},
            {QStringLiteral("subtitle"),
             avatar.matchScore ? QString::number(*avatar.matchScore) + QStringLiteral("% match") : QString()},
            {QStringLiteral("picture"), avatar.imageUrl},
            {QStringLiteral("userId"), avatar.userId},
            {QStringLiteral("verified"), avatar.verified ? QVariant(*avatar.verified) : QVariant()}};
}

QVariantMap ExploreController::characterCard(const CharacterCard &character) {
    QString line = exploreText(character.tagline);
    if (line.isEmpty())
        line = character.description ? *character.description : exploreText(character.backstory);
    return {{QStringLiteral("id"), character.id},
            {QStringLiteral("title"), character.name},
            {QStringLiteral("subtitle"), line},
            {QStringLiteral("picture"), character.imageUrl()}};
}

QVariantMap ExploreController::sceneCard(const ScenarioCard &scene) {
    return {{QStringLiteral("id"), scene.id},
            {QStringLiteral("title"), scene.title.value_or(QStringLiteral("Scene"))},
            {QStringLiteral("subtitle"), scene.description ? *scene.description : exploreText(scene.summary)},
            {QStringLiteral("picture"), exploreText(scene.picture)}};
}

// ---- opening a card ---------------------------------------------------------------------

void ExploreController::playYourMusic(int index) {
    if (index < 0 || index >= m_yourMusic.size())
        return;
    const std::shared_ptr<MusicLibraryController> library = MusicLibraryController::getOrCreate();
    spawn(library->playInContext(m_yourMusic.at(index), m_yourMusic));
}

void ExploreController::playTrending(int index) {
    if (!m_result || index < 0 || index >= m_result->trending.size())
        return;
    playRecommendedMusic(m_result->trending.at(index), m_result->trending);
}

QVariantMap ExploreController::profileArguments(int index) const {
    if (!m_result || index < 0 || index >= m_result->avatars.size())
        return {};
    const RecommendedAvatar &avatar = m_result->avatars.at(index);
    return {{QStringLiteral("userId"), avatar.userId}, {QStringLiteral("avatarId"), avatar.id}};
}

QVariantMap ExploreController::characterArguments(int index) const {
    if (!m_result || index < 0 || index >= m_result->characters.size())
        return {};
    return {{QStringLiteral("character"), m_result->characters.at(index).toCacheJson()}};
}

QVariantMap ExploreController::sceneArguments(int index) const {
    if (!m_result || index < 0 || index >= m_result->scenes.size())
        return {};
    const ScenarioCard &scene = m_result->scenes.at(index);
    QVariantMap map = scene.toMap();
    map.insert(QStringLiteral("id"), scene.id);
    return {{QStringLiteral("scenario"), map}};
}

// ---- playing recommended music ----------------------------------------------------------

MusicTrack ExploreController::recommendedToTrack(const RecommendedMusic &music) {
    MusicTrack track;
    track.name = music.musicTitle;
    track.title = music.musicTitle;
    track.url = music.musicUrl;
    track.path = music.musicUrl;
    track.artworkUrl = music.artworkUrl;
    track.storedArtist = music.artist;
    track.creatorId = music.creatorId;
    track.mood = music.mood;
    track.style = music.style;
    track.durationMs = music.durationMs;
    track.musicId = music.musicId;
    track.hasLyrics = music.hasLyrics;
    track.tags = {};
    track.hasWordLyrics = false;
    track.isPublished = false;
    return track;
}

std::pair<MusicTrack, QList<MusicTrack>> ExploreController::recommendedQueue(const RecommendedMusic &chosen,
                                                                             const QList<RecommendedMusic> &shownIn) {
    QList<MusicTrack> queue;
    std::optional<MusicTrack> start;
    for (const RecommendedMusic &item : shownIn) {
        if (item.musicUrl.isEmpty())
            continue;
        const MusicTrack track = recommendedToTrack(item);
        queue << track;
        if (!start && item.musicId == chosen.musicId)
            start = track;
    }
    if (!start)
        start = queue.isEmpty() ? recommendedToTrack(chosen) : queue.first();
    if (queue.isEmpty())
        queue << *start;
    return {*start, queue};
}

void ExploreController::playRecommendedMusic(const RecommendedMusic &chosen, const QList<RecommendedMusic> &shownIn) {
    const std::shared_ptr<MusicLibraryController> library = MusicLibraryController::getOrCreate();
    auto [start, queue] = recommendedQueue(chosen, shownIn);
    spawn(library->playInContext(std::move(start), std::move(queue)));
}

} // namespace qm
