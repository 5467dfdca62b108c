#include "features/dashboard/dashboard_sections.h"

#include "features/dashboard/dashboard_music.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/newest_first.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/app_links/main_tab_shell.h"
#include "services/avatar/social/recommendation_service.h"
#include "services/cache/snap_cache.h"
#include "services/characters/character_card.h"
#include "services/reels/private_series_media.h"
#include "services/session/app_state_service.h"
#include "widgets/menu/menu_destinations.h"

#include <QColor>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace qm {

using platform::DocumentStore;

namespace dashboard {

QString decodeEmotions(const QString &text) {
    if (text.isEmpty())
        return text;
    bool leadByte = false;
    for (const QChar unit : text) {
        if (unit.unicode() > 255)
            return text;
        if (unit.unicode() >= 0xC0)
            leadByte = true;
    }
    if (!leadByte)
        return text;
    const QByteArray bytes = text.toLatin1();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    // Only text that really is UTF-8 read byte by byte is repaired; correctly stored
    // accented text is not valid UTF-8 as bytes and stays as it is.
    if (decoder.hasError())
        return text;
    return decoded;
}

QString sectionKey(const QString &prefix, const QString &avatarId) {
    return prefix + (avatarId.isEmpty() ? QStringLiteral("null") : avatarId);
}

QString deepLinkAudio(const QVariantMap &data) {
    for (const char *key : {"musicUrl", "audioUrl", "url"}) {
        const QVariant v = data.value(QLatin1String(key));
        if (!v.isValid() || v.isNull())
            continue;
        if (v.typeId() != QMetaType::QString)
            throw std::invalid_argument("the audio address is not text");
        return v.toString();
    }
    return {};
}

MusicTrack deepLinkTrack(const QString &id, const QVariantMap &data) {
    auto present = [&data](const char *key) {
        const QVariant v = data.value(QLatin1String(key));
        return v.isValid() && !v.isNull();
    };
    auto text = [&data, &present](const char *key) -> std::optional<QString> {
        if (!present(key))
            return std::nullopt;
        const QVariant v = data.value(QLatin1String(key));
        if (v.typeId() != QMetaType::QString)
            throw std::invalid_argument(std::string(key) + " is not text");
        return v.toString();
    };
    auto firstOf = [&](const char *a, const char *b) { return present(a) ? text(a) : text(b); };
    MusicTrack track;
    track.name = firstOf("title", "name").value_or(QStringLiteral("Unknown"));
    track.url = deepLinkAudio(data);
    track.path = track.url;
    track.artworkUrl = firstOf("artworkUrl", "coverUrl");
    track.title = text("title");
    track.storedArtist = text("artist");
    track.storedAvatarName = firstOf("avatarName", "artist");
    track.avatarId = text("avatarId");
    track.creatorId = text("creatorId");
    track.mood = text("mood");
    track.style = text("style");
    if (present("durationMs")) {
        const QVariant v = data.value(QStringLiteral("durationMs"));
        const auto kind = v.typeId();
        if (kind != QMetaType::Int && kind != QMetaType::LongLong && kind != QMetaType::UInt &&
            kind != QMetaType::ULongLong)
            throw std::invalid_argument("durationMs is not a whole number");
        track.durationMs = v.toLongLong();
    }
    track.musicId = id;
    track.globalMusicId = id;
    track.status = QStringLiteral("completed");
    track.hasLyrics = false;
    track.hasWordLyrics = false;
    track.isPublished = true;
    return track;
}

} // namespace dashboard

namespace {

void errorSnack(const QString &title, const QString &message) { dashboard::showErrorSnack(title, message); }

QVariantMap nearbyItem(const RecommendedAvatar &a) {
    return QVariantMap{
        {QStringLiteral("id"), a.id},
        {QStringLiteral("name"), a.name},
        {QStringLiteral("imageUrl"), a.imageUrl},
        {QStringLiteral("description"), dashboard::decodeEmotions(a.description)},
        {QStringLiteral("userId"), a.userId},
        {QStringLiteral("match"), a.matchScore ? QString::number(*a.matchScore) + QLatin1Char('%') : QString()},
        {QStringLiteral("verified"), a.verified ? QVariant(*a.verified) : QVariant()}};
}

QVariantMap characterItem(const CharacterCard &c) {
    QString line = c.tagline && !c.tagline->isEmpty() ? *c.tagline : c.category;
    return QVariantMap{{QStringLiteral("id"), c.id},
                       {QStringLiteral("title"), c.name},
                       {QStringLiteral("line"), line},
                       {QStringLiteral("description"), c.description.value_or(QString())},
                       {QStringLiteral("imageUrl"), c.imageUrl()},
                       {QStringLiteral("likes"), c.likes},
                       {QStringLiteral("interactions"), c.interactionCount},
                       {QStringLiteral("card"), c.toCacheJson()}};
}

QVariantMap scenarioEntry(const ScenarioCard &s) {
    QVariantMap m = s.toMap();
    m.insert(QStringLiteral("id"), s.id);
    return m;
}

QVariantMap scenarioItem(const ScenarioCard &s) {
    const QString description = s.description.value_or(QString());
    return QVariantMap{{QStringLiteral("id"), s.id},
                       {QStringLiteral("title"), s.title.value_or(QStringLiteral("Untitled"))},
                       // The summary stands in, in the smallest type, only when there is no description.
                       {QStringLiteral("line"), description.isEmpty() ? s.summary.value_or(QString()) : QString()},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("imageUrl"), s.picture.value_or(QString())},
                       {QStringLiteral("likes"), s.likes},
                       {QStringLiteral("interactions"), s.interactionCount},
                       {QStringLiteral("card"), scenarioEntry(s)}};
}

std::optional<QString> viewerUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

// The avatar a row's recommendations are for: the home controller's current one, as it
// is now (the row's id only keys its snapshot, and stands in without a home controller);
// a failed look-up asks for none.
QCoro::Task<std::optional<QString>> recommendedFor(QString rowAvatarId, QString logTag) {
    std::optional<QString> avatarId = rowAvatarId.isEmpty() ? std::nullopt : std::optional<QString>(rowAvatarId);
    const std::shared_ptr<HomeController> home = Services::instance().tryFind<HomeController>();
    if (!home)
        co_return avatarId;
    try {
        auto asking = home->getCurrentAvatar(false);
        const std::optional<QVariantMap> avatar = co_await std::move(asking);
        const QString id = avatar ? avatar->value(QStringLiteral("id")).toString().trimmed() : QString();
        co_return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    } catch (const std::exception &e) {
        log::print(logTag + QStringLiteral(" Could not get avatar from HomeController: ") +
                   QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace

DashboardSection::DashboardSection(QObject *parent) : QObject(parent) {}

void DashboardSection::setKind(const QString &kind) {
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT kindChanged();
}

void DashboardSection::setAvatarId(const QString &id) {
    if (id == m_avatarId)
        return;
    m_avatarId = id;
    Q_EMIT avatarIdChanged();
    if (!m_started)
        return;
    // Another avatar: a new section state, seeded and loaded under its own key.
    m_items.clear();
    m_isLoading = true;
    m_started = false;
    start();
}

void DashboardSection::start() {
    if (m_started)
        return;
    m_started = true;
    ++m_generation;
    const QString prefix = m_kind == QLatin1String("characters")  ? dashboard::kCharactersPrefix
                           : m_kind == QLatin1String("scenarios") ? dashboard::kScenariosPrefix
                                                                  : dashboard::kNearbyPrefix;
    m_cacheKey = dashboard::sectionKey(prefix, m_avatarId);
    seedFromCache();
    Q_EMIT changed();
    spawn(load());
}

void DashboardSection::seedFromCache() {
    const std::optional<QVariantMap> stored = SnapCache::read(m_cacheKey);
    if (!stored)
        return;
    const QVariant entries = stored->value(QStringLiteral("items"));
    if (entries.typeId() != QMetaType::QVariantList || entries.toList().isEmpty())
        return;
    QVariantList items;
    try {
        for (const QVariant &entry : entries.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                return;
            const QVariantMap map = entry.toMap();
            if (m_kind == QLatin1String("characters"))
                items << characterItem(CharacterCard::fromJson(map));
            else if (m_kind == QLatin1String("scenarios"))
                items << scenarioItem(ScenarioCard::fromMap(map, map.value(QStringLiteral("id")).toString()));
            else
                items << nearbyItem(RecommendedAvatar::fromJson(map));
        }
    } catch (const std::exception &) {
        return;
    }
    m_items = items;
    m_isLoading = false;
}

void DashboardSection::cardLikesChanged(const QString &id, int likes) {
    const QString likesKey = QStringLiteral("likes");
    bool moved = false;
    for (QVariant &entry : m_items) {
        QVariantMap item = entry.toMap();
        if (item.value(QStringLiteral("id")).toString() != id || item.value(likesKey).toInt() == likes)
            continue;
        item.insert(likesKey, likes);
        QVariantMap card = item.value(QStringLiteral("card")).toMap();
        card.insert(likesKey, likes);
        item.insert(QStringLiteral("card"), card);
        entry = item;
        moved = true;
    }
    if (moved)
        Q_EMIT changed();
}

void DashboardSection::publish(const QVariantList &items, const QVariantList &cacheEntries) {
    if (!items.isEmpty() || m_items.isEmpty())
        m_items = items;
    m_isLoading = false;
    Q_EMIT changed();
    if (!cacheEntries.isEmpty())
        SnapCache::write(m_cacheKey, QVariantMap{{QStringLiteral("items"), cacheEntries}});
}

QCoro::Task<void> DashboardSection::load() {
    const int generation = m_generation;
    if (m_kind == QLatin1String("nearby")) {
        auto loading = loadNearby(generation);
        co_await std::move(loading);
    } else {
        auto loading = loadCards(generation);
        co_await std::move(loading);
    }
}

QCoro::Task<void> DashboardSection::loadNearby(int generation) {
    QPointer<DashboardSection> self(this);
    auto finding = recommendedFor(m_avatarId, QStringLiteral("[AvatarsInSync]"));
    const std::optional<QString> avatarId = co_await std::move(finding);
    if (!self || generation != m_generation)
        co_return;
    try {
        auto asking = AvatarRecommendationService::getRecommendations(avatarId, dashboard::kNearbyLimit);
        const AvatarRecommendationsResponse answer = co_await std::move(asking);
        if (!self || generation != m_generation)
            co_return;
        QVariantList items;
        QVariantList entries;
        for (const RecommendedAvatar &a : answer.avatars) {
            items << nearbyItem(a);
            entries << a.toCacheJson();
        }
        publish(items, entries);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[AvatarsInSync] Failed to load recommendations: ") +
                   QString::fromUtf8(error.what()));
        if (self && generation == m_generation) {
            m_isLoading = false;
            Q_EMIT changed();
        }
    }
}

QCoro::Task<void> DashboardSection::loadCards(int generation) {
    QPointer<DashboardSection> self(this);
    const std::optional<QString> uid = viewerUid();
    if (!uid) {
        m_isLoading = false;
        Q_EMIT changed();
        co_return;
    }
    const bool characters = m_kind == QLatin1String("characters");
    auto finding =
        recommendedFor(m_avatarId, characters ? QStringLiteral("[Characters]") : QStringLiteral("[ScenariosSection]"));
    const std::optional<QString> avatarId = co_await std::move(finding);
    if (!self || generation != m_generation)
        co_return;
    bool fallback = false;
    try {
        QStringList ids;
        if (characters) {
            CharacterRecommendationService service;
            auto asking = service.getRecommendations(avatarId, dashboard::kCardsLimit, *uid);
            const CharacterRecommendationsResponse answer = co_await std::move(asking);
            for (const CharacterItem &item : answer.characters)
                ids << item.characterId;
        } else {
            ScenarioRecommendationService service;
            auto asking = service.getRecommendations(avatarId, dashboard::kCardsLimit, *uid);
            const ScenarioRecommendationsResponse answer = co_await std::move(asking);
            for (const ScenarioItem &item : answer.scenarios)
                ids << item.scenarioId;
        }
        if (!self || generation != m_generation)
            co_return;
        const QString collection = characters ? QStringLiteral("characters") : QStringLiteral("scenarios");
        std::vector<QCoro::Task<platform::DocumentSnapshot>> reads;
        for (const QString &id : ids)
            reads.push_back(platform::Platform::instance().documents().get(DocumentStore::doc(collection + '/' + id)));
        QVariantList items;
        QVariantList entries;
        for (int i = 0; i < int(reads.size()); ++i) {
            platform::DocumentSnapshot doc;
            try {
                doc = co_await std::move(reads[i]);
            } catch (const std::exception &error) {
                log::print(QStringLiteral("Error fetching %1 %2: %3")
                               .arg(characters ? QStringLiteral("character") : QStringLiteral("scenario"), ids.at(i),
                                    QString::fromUtf8(error.what())));
                continue;
            }
            if (!doc.exists)
                continue;
            if (characters) {
                QVariantMap fields = doc.data;
                fields.insert(QStringLiteral("id"), doc.id);
                const CharacterCard card = CharacterCard::fromJson(fields);
                items << characterItem(card);
                entries << card.toCacheJson();
            } else {
                const ScenarioCard card = ScenarioCard::fromMap(doc.data, doc.id);
                items << scenarioItem(card);
                entries << scenarioEntry(card);
            }
        }
        if (!self || generation != m_generation)
            co_return;
        publish(items, entries);
    } catch (const std::exception &error) {
        log::print((characters ? QStringLiteral("Error loading character recommendations: ")
                               : QStringLiteral("Error loading scenario recommendations: ")) +
                   QString::fromUtf8(error.what()));
        fallback = true;
    }
    if (fallback && self && generation == m_generation) {
        auto falling = loadNewestCards(generation);
        co_await std::move(falling);
    }
}

QCoro::Task<void> DashboardSection::loadNewestCards(int generation) {
    QPointer<DashboardSection> self(this);
    const bool characters = m_kind == QLatin1String("characters");
    try {
        auto reading = platform::Platform::instance().documents().query(
            DocumentStore::collection(characters ? QStringLiteral("characters") : QStringLiteral("scenarios"))
                .where(QStringLiteral("isPublic"), platform::FilterOp::Equal, true)
                .limit(dashboard::kFallbackRead));
        const platform::QuerySnapshot snap = co_await std::move(reading);
        if (!self || generation != m_generation)
            co_return;
        struct Row {
            QVariantMap item;
            QVariantMap entry;
            std::optional<QString> time;
        };
        QList<Row> rows;
        for (const platform::DocumentSnapshot &doc : snap.documents) {
            if (characters) {
                QVariantMap fields = doc.data;
                fields.insert(QStringLiteral("id"), doc.id);
                const CharacterCard card = CharacterCard::fromJson(fields);
                rows << Row{characterItem(card), card.toCacheJson(), card.creationTimestamp};
            } else {
                const ScenarioCard card = ScenarioCard::fromMap(doc.data, doc.id);
                rows << Row{scenarioItem(card), scenarioEntry(card), card.creationTimestamp};
            }
        }
        rows = newestFirst(rows, [](const Row &row) { return row.time; });
        QVariantList items;
        QVariantList entries;
        for (int i = 0; i < std::min<int>(rows.size(), dashboard::kCardsLimit); ++i) {
            items << rows.at(i).item;
            entries << rows.at(i).entry;
        }
        publish(items, entries);
    } catch (const std::exception &error) {
        log::print((characters ? QStringLiteral("Error loading trending characters: ")
                               : QStringLiteral("Error loading trending scenarios: ")) +
                   QString::fromUtf8(error.what()));
        if (self && generation == m_generation) {
            m_isLoading = false;
            Q_EMIT changed();
        }
    }
}

DashboardController::DashboardController(QObject *parent) : QObject(parent) {
    connect(&MainTabShell::dashboardIntent(), &TabIntent::valueChanged, this, &DashboardController::onDashboardIntent);
}

void DashboardController::onDashboardIntent() {
    if (const std::optional<QVariantMap> payload = MainTabShell::dashboardIntent().payload())
        handleDeepLinkArguments(*payload);
}

void DashboardController::handleDeepLinkArguments(const QVariantMap &arguments) {
    auto flag = [&arguments](const char *key) {
        const QVariant v = arguments.value(QLatin1String(key));
        return v.typeId() == QMetaType::Bool && v.toBool();
    };
    auto record = [&arguments](const char *key) -> std::optional<QVariantMap> {
        const QVariant v = arguments.value(QLatin1String(key));
        if (v.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        return v.toMap();
    };
    if (flag("openCharacterDrawer"))
        if (const std::optional<QVariantMap> character = record("character"))
            Q_EMIT characterDrawerRequested(*character);
    if (flag("openScenarioDrawer"))
        if (const std::optional<QVariantMap> scenario = record("scenario"))
            Q_EMIT scenarioDrawerRequested(*scenario);
    const QVariant musicId = arguments.value(QStringLiteral("autoplayMusicId"));
    if (musicId.isValid() && !musicId.isNull())
        spawn(handleMusicDeepLink(musicId.toString(), flag("openFullScreenPlayer")));
}

QCoro::Task<void> DashboardController::handleMusicDeepLink(QString id, bool fullScreen) {
    try {
        const std::shared_ptr<MusicLibraryController> controller = MusicLibraryController::getOrCreate();
        if (id.isEmpty() || id.contains(QLatin1Char('/')))
            throw std::invalid_argument("not a track id");
        auto reading =
            platform::Platform::instance().documents().get(DocumentStore::doc(QStringLiteral("music/") + id));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists) {
            errorSnack(QStringLiteral("Not Found"), QStringLiteral("This music track is no longer available"));
            co_return;
        }
        const SeriesOpen series = openSeriesForPrivateMedia(doc.data, id);
        if (series == SeriesOpen::opened)
            co_return;
        if (series == SeriesOpen::failed) {
            errorSnack(QStringLiteral("Error"), QStringLiteral("Could not open this series"));
            co_return;
        }
        if (dashboard::deepLinkAudio(doc.data).isEmpty()) {
            errorSnack(QStringLiteral("Error"), QStringLiteral("This music track has no audio file"));
            co_return;
        }
        const MusicTrack track = dashboard::deepLinkTrack(id, doc.data);
        auto playing = controller->play(track, fullScreen);
        co_await std::move(playing);
        if (fullScreen)
            controller->expandPlayer();
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Failed to load music track: ") + QString::fromUtf8(error.what()));
        errorSnack(QStringLiteral("Error"), QStringLiteral("Failed to load music track"));
    }
}

QVariantMap DashboardController::menuDestination(int item) { return menuDestinationFor(item); }

void DashboardController::start() {
    if (m_started)
        return;
    m_started = true;
    AppStateService::saveLastScreen(QStringLiteral("dashboard"));
    if (std::shared_ptr<HomeController> home = Services::instance().tryFind<HomeController>()) {
        HomeController *source = home.get();
        connect(source, &HomeController::avatarChanged, this, [this, source] { takeHomeAvatar(*source); });
        takeHomeAvatar(*source);
        return;
    }
    spawn(resolve());
}

void DashboardController::takeHomeAvatar(const HomeController &home) {
    const QString id = home.currentAvatarIdSync().value_or(QString());
    if (m_resolved && id == m_currentAvatarId)
        return;
    m_currentAvatarId = id;
    m_resolved = true;
    Q_EMIT currentAvatarChanged();
}

QCoro::Task<void> DashboardController::resolve() {
    if (std::shared_ptr<HomeController> home = Services::instance().tryFind<HomeController>()) {
        // The rows start at once under the avatar the home controller holds now; each
        // asks it for the avatar when it loads, which fetches one that is not there yet.
        takeHomeAvatar(*home);
        co_return;
    }
    QPointer<DashboardController> self(this);
    QString id;
    try {
        if (const std::optional<QString> uid = viewerUid()) {
            auto reading = platform::Platform::instance().documents().get(DocumentStore::doc("users/" + *uid));
            const platform::DocumentSnapshot user = co_await std::move(reading);
            if (const std::optional<QVariantMap> pointer =
                    HomeController::coerceCurrentAvatar(user.data.value(QStringLiteral("currentAvatar"))))
                id = pointer->value(QStringLiteral("id")).toString();
        }
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[AvatarsInSync] Could not get avatar from HomeController: ") +
                   QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    m_currentAvatarId = id;
    m_resolved = true;
    Q_EMIT currentAvatarChanged();
}

} // namespace qm
