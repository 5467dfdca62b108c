#include "features/profile/profile_music.h"

#include "core/screen_requests.h"
#include "features/main/view/music/music_library_controller.h"
#include "features/profile/profile_values.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "models/music_track.h"
#include "platform/platform.h"

#include <algorithm>

namespace qm {

using platform::DocumentSnapshot;
using platform::DocumentStore;

namespace profile {

bool isPlayableMusic(const QVariantMap &data) {
    const QVariant priv = data.value(QStringLiteral("mediaPrivate"));
    if (priv.typeId() == QMetaType::Bool && priv.toBool())
        return false;
    const QVariant url = data.value(QStringLiteral("musicUrl"));
    return url.typeId() == QMetaType::QString && !url.toString().trimmed().isEmpty();
}

std::optional<QDateTime> musicDateOf(const QVariantMap &data) {
    for (const char *key : {"createdAt", "publishedAt", "updatedAt"}) {
        const QVariant v = data.value(QLatin1String(key));
        if (v.isValid() && !v.isNull())
            return dateOf(v);
    }
    return std::nullopt;
}

namespace {
void sortByDate(QList<DocumentSnapshot> &docs) {
    std::stable_sort(docs.begin(), docs.end(), [](const DocumentSnapshot &a, const DocumentSnapshot &b) {
        const std::optional<QDateTime> ta = musicDateOf(a.data);
        const std::optional<QDateTime> tb = musicDateOf(b.data);
        if (ta && !tb)
            return true;
        if (!ta || !tb)
            return false;
        return *ta > *tb;
    });
}

} // namespace

QList<DocumentSnapshot> mergeMusicDocs(const QList<DocumentSnapshot> &existing,
                                       const QList<DocumentSnapshot> &incoming) {
    QList<DocumentSnapshot> merged;
    QHash<QString, qsizetype> at;
    for (const QList<DocumentSnapshot> *list : {&existing, &incoming}) {
        for (const DocumentSnapshot &doc : *list) {
            const auto it = at.constFind(doc.id);
            if (it != at.cend()) {
                merged[*it] = doc;
            } else {
                at.insert(doc.id, merged.size());
                merged << doc;
            }
        }
    }
    sortByDate(merged);
    return merged;
}

bool isMissingIndex(const std::exception &error) {
    if (const auto *store = dynamic_cast<const platform::DocumentStoreError *>(&error)) {
        if (store->code() == QLatin1String(platform::DocumentErrorCode::FailedPrecondition))
            return true;
        return store->message().toLower().contains(QLatin1String("index"));
    }
    return false;
}

} // namespace profile

ProfileMusicModel::ProfileMusicModel(QObject *parent) : QObject(parent) {}
ProfileMusicModel::~ProfileMusicModel() = default;

void ProfileMusicModel::setAvatarId(const QString &id) {
    if (id == m_avatarId)
        return;
    m_avatarId = id;
    Q_EMIT avatarIdChanged();
    if (!m_started)
        return;
    // Another avatar: its kept list, else a fresh start. Answers for the one before
    // are dropped by the generation.
    ++m_generation;
    if (const std::optional<profile::MusicTabMemory> kept = profile::rememberedMusic(id)) {
        m_docs = profile::mergeMusicDocs({}, kept->docs);
        m_lastDoc = kept->lastDoc;
        m_hasMore = kept->hasMore;
        m_isLoading = false;
        Q_EMIT changed();
        readCountsOf(m_docs);
        return;
    }
    m_docs.clear();
    m_lastDoc.reset();
    m_hasMore = true;
    m_isLoading = false;
    Q_EMIT changed();
    spawn(loadMoreMusic());
}

void ProfileMusicModel::start() {
    if (m_started)
        return;
    m_started = true;
    profile::forgetMusic(m_avatarId);
    spawn(loadMoreMusic());
}

void ProfileMusicModel::loadMore() {
    if (m_isLoading || !m_hasMore)
        return;
    spawn(loadMoreMusic());
}

QVariantList ProfileMusicModel::items() const {
    QVariantList list;
    for (const DocumentSnapshot &doc : m_docs) {
        const QVariantMap &d = doc.data;
        const QVariant title = d.value(QStringLiteral("title"));
        qint64 views = profile::asInt(d.value(QStringLiteral("viewCount")));
        qint64 likes = profile::asInt(d.value(QStringLiteral("likeCount")));
        const auto live = m_liveCounts.constFind(doc.id);
        if (live != m_liveCounts.cend()) {
            views = profile::asInt(live->value(QStringLiteral("viewCount")), views);
            likes = profile::asInt(live->value(QStringLiteral("likeCount")), likes);
        }
        list << QVariantMap{
            {QStringLiteral("id"), doc.id},
            {QStringLiteral("title"),
             title.isValid() && !title.isNull() ? profile::asText(title) : QStringLiteral("Untitled")},
            {QStringLiteral("artist"), profile::asText(d.value(QStringLiteral("artist")))},
            {QStringLiteral("artworkUrl"), profile::asText(d.value(QStringLiteral("artworkUrl")))},
            {QStringLiteral("musicUrl"), profile::asText(d.value(QStringLiteral("musicUrl")))},
            {QStringLiteral("viewCount"), views},
            {QStringLiteral("likeCount"), likes},
            {QStringLiteral("views"), profile::formatCount(views)},
            {QStringLiteral("likes"), profile::formatCount(likes)},
        };
    }
    return list;
}

QCoro::Task<void> ProfileMusicModel::loadMoreMusic() {
    if (m_isLoading || !m_hasMore || m_avatarId.isEmpty())
        co_return;
    QPointer<ProfileMusicModel> self(this);
    const int generation = m_generation;
    const QString avatarId = m_avatarId;
    auto stale = [&] { return !self || generation != m_generation; };
    m_isLoading = true;
    Q_EMIT changed();
    DocumentStore &docs = platform::Platform::instance().documents();
    const platform::Query base = DocumentStore::collection(QStringLiteral("music"))
                                     .where(QStringLiteral("avatarId"), platform::FilterOp::Equal, avatarId);
    int added = 0;
    bool fallback = false;
    try {
        platform::Query ordered = base.orderBy(QStringLiteral("createdAt"), true).limit(profile::kMusicPage);
        if (m_lastDoc)
            ordered = ordered.startAfter(*m_lastDoc);
        auto reading = docs.query(ordered);
        const platform::QuerySnapshot page = co_await std::move(reading);
        if (stale())
            co_return;
        if (page.empty()) {
            m_hasMore = false;
            m_isLoading = false;
            Q_EMIT changed();
            co_return;
        }
        QList<DocumentSnapshot> kept;
        for (const DocumentSnapshot &doc : page.documents)
            if (profile::isPlayableMusic(doc.data))
                kept << doc;
        m_docs = profile::mergeMusicDocs(m_docs, kept);
        m_lastDoc = page.documents.last();
        m_hasMore = page.size() == profile::kMusicPage;
        m_isLoading = false;
        added = int(kept.size());
        Q_EMIT changed();
        readCountsOf(kept);
    } catch (const std::exception &error) {
        if (stale())
            co_return;
        if (!profile::isMissingIndex(error)) {
            log::debug(QStringLiteral("profile"),
                       QStringLiteral("the music could not be read: ") + QString::fromUtf8(error.what()));
            m_isLoading = false;
            Q_EMIT changed();
            co_return;
        }
        fallback = true;
    }
    if (fallback) {
        try {
            auto reading = docs.query(base.limit(profile::kMusicFallbackLimit));
            const platform::QuerySnapshot all = co_await std::move(reading);
            if (stale())
                co_return;
            QList<DocumentSnapshot> sorted;
            for (const DocumentSnapshot &doc : all.documents)
                if (profile::isPlayableMusic(doc.data))
                    sorted << doc;
            sorted = profile::mergeMusicDocs({}, sorted);
            const QList<DocumentSnapshot> taken = sorted.mid(m_docs.size(), profile::kMusicPage);
            m_docs = profile::mergeMusicDocs(m_docs, taken);
            m_lastDoc.reset();
            m_hasMore = m_docs.size() < sorted.size();
            m_isLoading = false;
            added = int(taken.size());
            Q_EMIT changed();
            readCountsOf(taken);
        } catch (const std::exception &error) {
            if (stale())
                co_return;
            log::debug(QStringLiteral("profile"),
                       QStringLiteral("the music could not be read: ") + QString::fromUtf8(error.what()));
            m_isLoading = false;
            Q_EMIT changed();
            co_return;
        }
    }
    // Kept under the avatar's id, never its display name.
    profile::rememberMusic(avatarId, profile::MusicTabMemory{m_docs, m_lastDoc, m_hasMore});
    if (added == 0 && m_hasMore) {
        auto again = loadMoreMusic();
        co_await std::move(again);
    }
}

void ProfileMusicModel::readCountsOf(const QList<DocumentSnapshot> &list) {
    QPointer<ProfileMusicModel> self(this);
    for (const DocumentSnapshot &doc : list) {
        if (m_countReads.contains(doc.id))
            continue;
        m_countReads.insert(doc.id);
        spawn([](QPointer<ProfileMusicModel> model, QString id) -> QCoro::Task<void> {
            try {
                auto reading =
                    platform::Platform::instance().documents().get(DocumentStore::doc(QStringLiteral("music/") + id));
                const DocumentSnapshot live = co_await std::move(reading);
                if (!model || !live.exists)
                    co_return;
                model->m_liveCounts.insert(id, live.data);
                Q_EMIT model->changed();
            } catch (const std::exception &) {
                // The card keeps the listed counts.
            }
        }(self, doc.id));
    }
}

void ProfileMusicModel::playMusic(int index) {
    if (index < 0 || index >= m_docs.size())
        return;
    const DocumentSnapshot &doc = m_docs.at(index);
    const QVariantMap &d = doc.data;
    const QString url = profile::asText(d.value(QStringLiteral("musicUrl")));
    QColor red(0xE5, 0x39, 0x35);
    red.setAlphaF(0.8f);
    if (url.isEmpty()) {
        screens::showSnackbar(QStringLiteral("Music file not available"), QStringLiteral("Error"), red);
        return;
    }
    try {
        std::shared_ptr<MusicLibraryController> controller = MusicLibraryController::getOrCreate();
        const QVariant rawTitle = d.value(QStringLiteral("title"));
        QString title =
            rawTitle.isValid() && !rawTitle.isNull() ? profile::asText(rawTitle) : QStringLiteral("Untitled");
        if (title.isEmpty())
            title = QStringLiteral("Unknown Track");
        auto optionalText = [&d](const char *key) -> std::optional<QString> {
            const QVariant v = d.value(QLatin1String(key));
            if (!v.isValid() || v.isNull())
                return std::nullopt;
            return profile::asText(v);
        };
        MusicTrack track;
        track.name = title;
        track.title = title;
        track.url = url;
        track.path = url;
        track.artworkUrl = profile::asText(d.value(QStringLiteral("artworkUrl")));
        track.storedArtist = optionalText("artist");
        track.creatorId = optionalText("creatorId");
        track.mood = optionalText("mood");
        track.style = optionalText("style");
        const QVariant durationMs = d.value(QStringLiteral("durationMs"));
        const qint64 duration = profile::asInt(
            durationMs.isValid() && !durationMs.isNull() ? durationMs : d.value(QStringLiteral("duration")));
        if (duration >= 1)
            track.durationMs = duration;
        track.musicId = doc.id;
        track.globalMusicId = doc.id;
        track.isPublished = true;
        spawn(controller->play(track));
    } catch (const std::exception &) {
        screens::showSnackbar(QStringLiteral("Could not play track. Please try again."), QStringLiteral("Error"), red);
    }
}

} // namespace qm
