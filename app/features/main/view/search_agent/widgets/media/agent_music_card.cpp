#include "features/main/view/search_agent/widgets/media/agent_music_card.h"
#include "foundation/values.h"

#include "core/api_client.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/ai/image_take_service.h"
#include "services/app_links/app_link_service.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"
#include "services/shell/child_process.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace qm {

namespace {

bool songIsList(const QVariant &v) {
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

bool songIsWhole(const QVariant &v) { return isNumber(v) && std::floor(v.toDouble()) == v.toDouble(); }

QStringList songTexts(const QVariant &value) {
    QStringList out;
    for (const QVariant &v : value.toList())
        out.append(v.typeId() == QMetaType::QString ? v.toString() : QString());
    return out;
}

std::optional<QString> songFirstText(std::initializer_list<QVariant> values) {
    for (const QVariant &v : values) {
        if (v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty())
            return v.toString().trimmed();
    }
    return std::nullopt;
}

QVariantMap songContextOf(const MediaAttachment &item) { return item.context.value_or(QVariantMap()); }
QVariantMap songMetadataOf(const MediaAttachment &item) { return item.metadata.value_or(QVariantMap()); }

QHash<QString, qint64> &songDurations() {
    static QHash<QString, qint64> map;
    return map;
}

// A short-lived prober of its own (ffprobe, 15 s at most) that reads the address's
// length; only the web's protocols are open to it.
QCoro::Task<std::optional<qint64>> probeLength(QString url) {
    if (!url.startsWith(QLatin1String("http")))
        co_return std::nullopt;
    const QString program = findProgram(QStringLiteral("ffprobe"));
    if (program.isEmpty())
        co_return std::nullopt;
    ChildRequest request;
    request.program = program;
    request.arguments = {QStringLiteral("-v"),
                         QStringLiteral("error"),
                         QStringLiteral("-protocol_whitelist"),
                         QStringLiteral("http,https,tcp,tls,crypto"),
                         QStringLiteral("-show_entries"),
                         QStringLiteral("format=duration"),
                         QStringLiteral("-of"),
                         QStringLiteral("csv=p=0"),
                         url};
    request.timeoutMs = 15'000;
    request.keepBytes = 4096;
    auto running = runChild(std::move(request));
    const ChildOutcome outcome = co_await std::move(running);
    if (!outcome.succeeded())
        co_return std::nullopt;
    bool ok = false;
    const double seconds = outcome.out.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0)
        co_return std::nullopt;
    co_return qint64(std::llround(seconds * 1000));
}

MusicCardLibrary defaultSongLibrary() {
    MusicCardLibrary library;
    library.play = [](MusicTrack track) -> QCoro::Task<void> {
        auto controller = MusicLibraryController::getOrCreate();
        auto playing = controller->play(std::move(track), false, true);
        co_await std::move(playing);
    };
    library.resolve = [](std::optional<QString> exec, std::optional<QString> music, int index) {
        return MusicService::resolveAgentTrack(std::move(exec), std::move(music), index);
    };
    library.probe = probeLength;
    // The library's own publish and unpublish, with the publish dialog; true only when
    // it was done, so a cancelled or failed publish leaves the card as it was.
    library.publish = [](MusicTrack track, bool publish) -> QCoro::Task<bool> {
        auto controller = MusicLibraryController::getOrCreate();
        if (publish) {
            auto publishing = controller->publishMusic(std::move(track));
            const bool done = co_await std::move(publishing);
            co_return done;
        }
        auto unpublishing = controller->unpublishMusic(std::move(track));
        const bool done = co_await std::move(unpublishing);
        co_return done;
    };
    return library;
}

MusicCardLibrary &songLibrary() {
    static MusicCardLibrary current = defaultSongLibrary();
    return current;
}

} // namespace

// ---- reading a song item ------------------------------------------------------------------------

std::optional<QString> musicCtxString(const MediaAttachment &item, const QString &key) {
    return songFirstText({songContextOf(item).value(key)});
}

QStringList musicCtxStrings(const MediaAttachment &item, const QString &key) {
    const QVariant v = songContextOf(item).value(key);
    return songIsList(v) ? songTexts(v) : QStringList();
}

QStringList musicTakesOf(const MediaAttachment &item) {
    const QVariant takes = songContextOf(item).value(QStringLiteral("takes"));
    if (songIsList(takes)) {
        QStringList out;
        for (const QVariant &v : takes.toList()) {
            if (v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty())
                out.append(v.toString().trimmed());
        }
        if (!out.isEmpty())
            return out;
    }
    const QString own = item.url.trimmed();
    return own.isEmpty() ? QStringList() : QStringList{own};
}

QList<std::optional<qint64>> musicDurationsOf(const MediaAttachment &item) {
    const qsizetype n = musicTakesOf(item).size();
    QList<std::optional<qint64>> out(n);
    const QVariant list = songContextOf(item).value(QStringLiteral("durations"));
    if (songIsList(list) && !list.toList().isEmpty()) {
        const QVariantList values = list.toList();
        for (qsizetype i = 0; i < n && i < values.size(); ++i) {
            if (isNumber(values[i]))
                out[i] = qint64(values[i].toDouble());
        }
    } else if (n > 0 && item.duration) {
        out[0] = *item.duration;
    }
    return out;
}

int musicTakeIndexOf(const MediaAttachment &item) {
    const qsizetype n = musicTakesOf(item).size();
    if (n == 0)
        return 0;
    const QVariant v = songContextOf(item).value(QStringLiteral("takeIndex"));
    const int index = isNumber(v) ? int(v.toDouble()) : 0;
    return std::clamp(index, 0, int(n - 1));
}

std::optional<QString> musicIdOf(const MediaAttachment &item) {
    const QVariantMap c = songContextOf(item);
    const QVariantMap m = songMetadataOf(item);
    return songFirstText({c.value(QStringLiteral("musicId")), c.value(QStringLiteral("music_id")),
                          m.value(QStringLiteral("music_id")), m.value(QStringLiteral("musicId"))});
}

std::optional<QString> musicExecutionIdOf(const MediaAttachment &item) {
    const QVariantMap c = songContextOf(item);
    const QVariantMap m = songMetadataOf(item);
    return songFirstText({c.value(QStringLiteral("executionId")), c.value(QStringLiteral("execution_id")),
                          item.executionId ? QVariant(*item.executionId) : QVariant(),
                          m.value(QStringLiteral("execution_id")), m.value(QStringLiteral("executionId"))});
}

bool musicPublishedOf(const MediaAttachment &item) {
    const QVariantMap c = songContextOf(item);
    const auto isTrue = [](const QVariant &v) { return v.typeId() == QMetaType::Bool && v.toBool(); };
    return isTrue(c.value(QStringLiteral("published"))) || isTrue(c.value(QStringLiteral("is_published")));
}

QString musicClock(qint64 seconds) {
    if (seconds < 0)
        seconds = 0;
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int musicTrackIndexInGeneration(const QString &musicId, int index) {
    static const QRegularExpression pattern(QStringLiteral("_track_(\\d+)$"));
    const QRegularExpressionMatch m = pattern.match(musicId);
    if (m.hasMatch())
        return m.captured(1).toInt() - 1;
    return index;
}

QString musicEditorAddress(const QString &executionId) {
    const QString id = executionId.trimmed();
    if (id.isEmpty())
        return {};
    return EnvConfig::websiteBaseUrl() + QStringLiteral("/ai?fromSceneList=") +
           QString::fromLatin1(QUrl::toPercentEncoding(id));
}

void MusicTakeDurations::remember(const QString &url, qint64 ms) {
    if (url.isEmpty() || ms <= 0)
        return;
    if (songDurations().size() > 200)
        songDurations().clear();
    songDurations().insert(url, ms);
}

std::optional<qint64> MusicTakeDurations::known(const QString &url) {
    const auto it = songDurations().constFind(url);
    if (it == songDurations().constEnd())
        return std::nullopt;
    return *it;
}

qsizetype MusicTakeDurations::size() { return songDurations().size(); }
void MusicTakeDurations::clear() { songDurations().clear(); }

// ---- the card ------------------------------------------------------------------------------------

AgentMusicCardState::AgentMusicCardState(QObject *parent) : QObject(parent) {
    connect(&BackgroundMusicService::instance(), &BackgroundMusicService::changed, this,
            &AgentMusicCardState::playerChanged);
}

AgentMusicCardState::~AgentMusicCardState() { *m_alive = false; }

void AgentMusicCardState::setLibrary(MusicCardLibrary replacement) { songLibrary() = std::move(replacement); }

void AgentMusicCardState::setPublisher(std::function<QCoro::Task<bool>(MusicTrack, bool)> publish) {
    songLibrary().publish = std::move(publish);
}

void AgentMusicCardState::resetLibrary() { songLibrary() = defaultSongLibrary(); }

void AgentMusicCardState::setAttachment(const QVariantMap &map) {
    const MediaAttachment next = MediaAttachment::fromJson(map);
    if (next == m_attachment)
        return;
    const QStringList oldPublished = musicCtxStrings(m_attachment, QStringLiteral("publishedIds"));
    m_attachment = next;
    if (m_override && songIsList(m_override->value(QStringLiteral("takes"))) &&
        musicTakesOf(next).size() >= m_override->value(QStringLiteral("takes")).toList().size())
        m_override.reset();
    if (musicCtxStrings(next, QStringLiteral("publishedIds")) != oldPublished)
        m_publishedOverride.reset();
    Q_EMIT changed();
    Q_EMIT playerChanged();
}

QObject *AgentMusicCardState::chat() const { return m_chat.data(); }

void AgentMusicCardState::setChat(QObject *chat) {
    auto *controller = qobject_cast<SearchAgentController *>(chat);
    if (controller == m_chat.data())
        return;
    if (m_chat)
        disconnect(m_chat, nullptr, this, nullptr);
    m_chat = controller;
    if (m_chat) {
        connect(m_chat, &SearchAgentController::mediaChanged, this, [this] {
            // The holder of the regenerating flag has taken over.
            if (regenerating())
                m_regeneratingHere = false;
            Q_EMIT changed();
        });
    }
    Q_EMIT changed();
}

void AgentMusicCardState::setPending(bool pending) {
    if (pending == m_pending)
        return;
    m_pending = pending;
    Q_EMIT changed();
}

QStringList AgentMusicCardState::strings(const QString &key, const QStringList &fallback) const {
    if (m_override && songIsList(m_override->value(key)))
        return songTexts(m_override->value(key));
    return fallback;
}

QStringList AgentMusicCardState::takes() const {
    return strings(QStringLiteral("takes"), m_pending ? QStringList() : musicTakesOf(m_attachment));
}

int AgentMusicCardState::index() const {
    const qsizetype n = takes().size();
    if (n == 0)
        return 0;
    int i = musicTakeIndexOf(m_attachment);
    if (m_chosen)
        i = *m_chosen;
    else if (m_override && songIsWhole(m_override->value(QStringLiteral("takeIndex"))))
        i = int(m_override->value(QStringLiteral("takeIndex")).toDouble());
    return std::clamp(i, 0, int(n - 1));
}

std::optional<QString> AgentMusicCardState::at(const QStringList &list) const {
    const int i = index();
    if (i < list.size() && !list.at(i).trimmed().isEmpty())
        return list.at(i);
    return std::nullopt;
}

QString AgentMusicCardState::url() const {
    const QStringList list = takes();
    return list.isEmpty() ? QString() : list.at(index());
}

QString AgentMusicCardState::shownMusicId() const {
    if (const auto id =
            at(strings(QStringLiteral("musicIds"), musicCtxStrings(m_attachment, QStringLiteral("musicIds")))))
        return *id;
    return index() == 0 ? musicIdOf(m_attachment).value_or(QString()) : QString();
}

QString AgentMusicCardState::shownExecId() const {
    if (const auto id =
            at(strings(QStringLiteral("executionIds"), musicCtxStrings(m_attachment, QStringLiteral("executionIds")))))
        return *id;
    return musicExecutionIdOf(m_attachment).value_or(QString());
}

QString AgentMusicCardState::cover() const {
    if (const auto c = at(strings(QStringLiteral("covers"), musicCtxStrings(m_attachment, QStringLiteral("covers")))))
        return *c;
    return m_attachment.thumbnailUrl.value_or(QString());
}

QString AgentMusicCardState::barTitle() const {
    if (const auto t = at(strings(QStringLiteral("titles"), musicCtxStrings(m_attachment, QStringLiteral("titles")))))
        return *t;
    const QString title = m_attachment.title.value_or(QString()).trimmed();
    return title.isEmpty() ? QStringLiteral("Generated track") : title;
}

QString AgentMusicCardState::chip() const {
    if (m_pending || regenerateRunning())
        return QStringLiteral("Generating");
    if (takeCount() >= 2)
        return QString::number(index() + 1) + QStringLiteral(" / ") + QString::number(takeCount());
    return {};
}

QString AgentMusicCardState::displayTitle() const {
    const QString title = m_attachment.title.value_or(QString()).trimmed();
    QString out = title.isEmpty() ? QStringLiteral("Generated track") : title;
    if (takeCount() >= 2)
        out += QStringLiteral(" (take ") + QString::number(index() + 1) + QLatin1Char(')');
    return out;
}

std::optional<qint64> AgentMusicCardState::durationSec() const {
    QList<std::optional<qint64>> list;
    if (m_override && songIsList(m_override->value(QStringLiteral("durations")))) {
        for (const QVariant &v : m_override->value(QStringLiteral("durations")).toList())
            list.append(isNumber(v) ? std::optional<qint64>(qint64(std::llround(v.toDouble()))) : std::nullopt);
    } else {
        list = musicDurationsOf(m_attachment);
    }
    const int i = index();
    if (i < list.size() && list.at(i) && *list.at(i) > 0)
        return list.at(i);
    if (const auto ms = MusicTakeDurations::known(url()))
        return *ms / 1000;
    return std::nullopt;
}

QStringList AgentMusicCardState::songIds() const {
    return SearchAgentController::songGenerationIds(m_override ? m_override : m_attachment.context);
}

bool AgentMusicCardState::regenerating() const {
    return m_chat && m_chat->musicTakesAdded().contains(m_attachment.url);
}

bool AgentMusicCardState::canRegenerate() const { return m_chat && !songIds().isEmpty(); }

bool AgentMusicCardState::canPublish() const {
    return !shownMusicId().trimmed().isEmpty() || !shownExecId().trimmed().isEmpty();
}

bool AgentMusicCardState::publishReady() const { return bool(songLibrary().publish); }

QSet<QString> AgentMusicCardState::publishedSet() const {
    if (m_publishedOverride)
        return *m_publishedOverride;
    const QStringList ids = musicCtxStrings(m_attachment, QStringLiteral("publishedIds"));
    return QSet<QString>(ids.begin(), ids.end());
}

bool AgentMusicCardState::published() const {
    const QSet<QString> set = publishedSet();
    if (set.isEmpty() && musicCtxStrings(m_attachment, QStringLiteral("publishedIds")).isEmpty())
        return musicPublishedOf(m_attachment) && index() == 0;
    const QString id = shownMusicId();
    return !id.isEmpty() && set.contains(id);
}

QString AgentMusicCardState::composingLine() const {
    return takes().isEmpty() ? QStringLiteral("Composing your track\u2026")
                             : QStringLiteral("Composing another take\u2026");
}

QString AgentMusicCardState::downloadName() const {
    const QString title = m_attachment.title.value_or(QString()).trimmed();
    return title.isEmpty() ? QStringLiteral("Generated track") : title;
}

bool AgentMusicCardState::isThisTake() const {
    const auto track = BackgroundMusicService::instance().currentTrack();
    const QString shown = url();
    return track && !shown.isEmpty() && (track->url == shown || track->path == shown);
}

bool AgentMusicCardState::playing() const { return isThisTake() && BackgroundMusicService::instance().isPlaying(); }

bool AgentMusicCardState::loading() const {
    return m_starting > 0 || (isThisTake() && BackgroundMusicService::instance().isLoading());
}

double AgentMusicCardState::totalMs() const {
    const std::optional<qint64> own = durationSec();
    if (isThisTake()) {
        if (const auto ms = BackgroundMusicService::instance().durationMs(); ms && *ms > 0)
            return double(*ms);
    }
    return own ? double(*own * 1000) : 0.0;
}

double AgentMusicCardState::positionMs() const {
    return isThisTake() ? double(BackgroundMusicService::instance().positionMs()) : 0.0;
}

double AgentMusicCardState::fill() const {
    const double total = totalMs();
    if (total < 1)
        return 0;
    return std::clamp(positionMs() / total, 0.0, 1.0);
}

MusicTrack AgentMusicCardState::trackForPlayer() const {
    MusicTrack track;
    track.name = displayTitle();
    track.title = displayTitle();
    track.url = url();
    track.path = url();
    const QString art = cover();
    if (!art.isEmpty())
        track.artworkUrl = art;
    track.style = musicCtxString(m_attachment, QStringLiteral("style"));
    const auto seconds = durationSec();
    if (seconds && *seconds >= 1)
        track.durationMs = *seconds * 1000;
    const QString exec = shownExecId();
    if (!exec.isEmpty())
        track.executionId = exec;
    const QString music = shownMusicId();
    if (!music.isEmpty())
        track.musicId = music;
    track.type = QStringLiteral("music");
    track.status = QStringLiteral("completed");
    track.hasLyrics = false;
    track.hasWordLyrics = false;
    track.isPublished = false;
    track.storedArtist = QStringLiteral("Quillmere");
    return track;
}

void AgentMusicCardState::toggle() {
    if (url().isEmpty())
        return;
    if (isThisTake()) {
        spawn(BackgroundMusicService::instance().togglePlayPause());
        return;
    }
    // The play button is dimmed while a hand-off runs; the cover's tap is not, and
    // hands the take over once more. Starting lasts until the last hand-off ends.
    ++m_starting;
    Q_EMIT playerChanged();
    spawn(play(trackForPlayer()));
}

QCoro::Task<void> AgentMusicCardState::play(MusicTrack track) {
    const std::shared_ptr<bool> alive = m_alive;
    bool failed = false;
    try {
        auto playing = songLibrary().play(std::move(track));
        co_await std::move(playing);
    } catch (const std::exception &e) {
        qWarning("[AgentMusicCard] play failed: %s", e.what());
        failed = true;
    }
    if (!*alive)
        co_return;
    --m_starting;
    Q_EMIT playerChanged();
    if (failed)
        Q_EMIT notice(QStringLiteral("Could not play this track."), false, kShortNoticeMs);
}

void AgentMusicCardState::leaveShownTake() {
    if (!isThisTake())
        return;
    BackgroundMusicService &player = BackgroundMusicService::instance();
    if (const auto ms = player.durationMs())
        MusicTakeDurations::remember(url(), *ms);
    if (player.isPlaying()) {
        spawn([](void) -> QCoro::Task<void> {
            try {
                auto pausing = BackgroundMusicService::instance().setPlaying(false);
                co_await std::move(pausing);
            } catch (const std::exception &e) {
                qWarning("[AgentMusicCard] pause on take change failed: %s", e.what());
            }
        }());
    }
}

void AgentMusicCardState::learnShownDuration() {
    const QString shown = url();
    if (shown.isEmpty() || durationSec() || !songLibrary().probe)
        return;
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<AgentMusicCardState> self(this);
    spawn([](QString address, std::shared_ptr<bool> alive, QPointer<AgentMusicCardState> self) -> QCoro::Task<void> {
        std::optional<qint64> ms;
        try {
            auto probing = songLibrary().probe(address);
            ms = co_await std::move(probing);
        } catch (...) {
            co_return;
        }
        if (!ms)
            co_return;
        MusicTakeDurations::remember(address, *ms);
        if (*alive && self && self->url() == address) {
            Q_EMIT self->changed();
            Q_EMIT self->playerChanged();
        }
    }(shown, alive, self));
}

void AgentMusicCardState::pick(int i) {
    if (i < 0 || i >= takeCount())
        return;
    leaveShownTake();
    m_chosen = i;
    Q_EMIT changed();
    Q_EMIT playerChanged();
    learnShownDuration();
}

void AgentMusicCardState::seekTo(double fraction) {
    const double total = totalMs();
    if (!isThisTake() || total <= 0)
        return;
    BackgroundMusicService::instance().seek(qint64(std::llround(std::clamp(fraction, 0.0, 1.0) * total)));
}

void AgentMusicCardState::regenerate(const QString &title, const QString &style, const QString &lyrics) {
    if (!canRegenerate() || m_pending || regenerateRunning())
        return;
    m_regeneratingHere = true;
    m_error.clear();
    Q_EMIT changed();
    spawn(runRegenerate(title.trimmed(), style.trimmed(), lyrics.trimmed()));
}

QCoro::Task<void> AgentMusicCardState::runRegenerate(QString title, QString style, QString lyrics) {
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<SearchAgentController> chat = m_chat;
    std::optional<QVariantMap> made;
    QString failure;
    try {
        if (!chat)
            throw ImageTakeException(QString::fromLatin1(ImageTakeService::kTakeFallback));
        auto adding =
            chat->addMusicTake(m_override ? m_override : m_attachment.context, m_attachment.url, lyrics, style, title);
        made = co_await std::move(adding);
    } catch (const std::exception &e) {
        failure = ImageTakeService::messageFor(e);
    }
    if (!*alive)
        co_return;
    if (made) {
        leaveShownTake();
        m_override = *made;
        m_chosen.reset();
    } else {
        m_error = failure;
    }
    m_regeneratingHere = false;
    Q_EMIT changed();
    Q_EMIT playerChanged();
    if (made)
        learnShownDuration();
}

void AgentMusicCardState::setPublished(bool publish) {
    if (m_publishing || !songLibrary().publish)
        return;
    m_publishing = true;
    Q_EMIT changed();
    spawn(runPublished(publish));
}

QCoro::Task<void> AgentMusicCardState::runPublished(bool publish) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString music = shownMusicId();
    const QString exec = shownExecId();
    const int trackIndex = musicTrackIndexInGeneration(music, index());
    const auto clear = [this, alive] {
        if (*alive) {
            m_publishing = false;
            Q_EMIT changed();
        }
    };
    std::optional<MusicTrack> track;
    bool done = false;
    try {
        auto resolving =
            songLibrary().resolve(exec.isEmpty() ? std::nullopt : std::optional<QString>(exec),
                                  music.isEmpty() ? std::nullopt : std::optional<QString>(music), trackIndex);
        track = co_await std::move(resolving);
        if (!track) {
            if (*alive)
                Q_EMIT notice(QString::fromUtf8(kStillSaving), false, kShortNoticeMs);
            clear();
            co_return;
        }
        auto publishing = songLibrary().publish(*track, publish);
        done = co_await std::move(publishing);
    } catch (...) {
        clear();
        throw;
    }
    // Only what the library reports as done is marked: a failed or cancelled publish
    // leaves the take as it was (the library has said why).
    const QString id = !music.isEmpty() ? music : track->musicId.value_or(QString());
    if (!done || id.isEmpty() || !*alive) {
        clear();
        co_return;
    }
    QSet<QString> set = publishedSet();
    if (publish)
        set.insert(id);
    else
        set.remove(id);
    m_publishedOverride = set;
    Q_EMIT changed();
    if (m_chat) {
        QStringList list(set.begin(), set.end());
        list.sort();
        auto storing = m_chat->setMusicPublished(m_attachment.context, m_attachment.url, list);
        co_await std::move(storing);
    }
    clear();
}

void AgentMusicCardState::share() { spawn(runShare()); }

QCoro::Task<void> AgentMusicCardState::runShare() {
    const std::shared_ptr<bool> alive = m_alive;
    const QString music = shownMusicId();
    const QString exec = shownExecId();
    std::optional<MusicTrack> track;
    try {
        auto resolving = songLibrary().resolve(exec.isEmpty() ? std::nullopt : std::optional<QString>(exec),
                                               music.isEmpty() ? std::nullopt : std::optional<QString>(music),
                                               musicTrackIndexInGeneration(music, index()));
        track = co_await std::move(resolving);
    } catch (...) {
    }
    if (!*alive)
        co_return;
    QString id = (track && track->musicId) ? *track->musicId : QString();
    if (id.trimmed().isEmpty())
        id = music;
    id = id.trimmed();
    if (id.isEmpty()) {
        Q_EMIT notice(QString::fromUtf8(kStillSaving), false, kShortNoticeMs);
        co_return;
    }
    // The desktop's share sheet: the words and the link on the clipboard.
    const QString title = m_attachment.title.value_or(QString()).trimmed();
    const QString text = (title.isEmpty() ? QStringLiteral("a track") : title) +
                         QStringLiteral(" \u2014 made on Quillmere\n") + AppLinkService::createMusicLink(id);
    QGuiApplication::clipboard()->setText(text);
    Q_EMIT notice(QStringLiteral("Link copied \u2014 paste it to share"), false, 0);
}

bool AgentMusicCardState::seedFields() {
    const QString key = QString::number(index()) + QLatin1Char('/') + QString::number(takeCount());
    if (key == m_seedKey)
        return false;
    m_seedKey = key;
    return true;
}

QString AgentMusicCardState::seedTitle() const {
    if (const auto t = at(strings(QStringLiteral("titles"), musicCtxStrings(m_attachment, QStringLiteral("titles")))))
        return *t;
    return m_attachment.title.value_or(QString());
}

QString AgentMusicCardState::seedStyle() const {
    if (const auto t = at(strings(QStringLiteral("styles"), musicCtxStrings(m_attachment, QStringLiteral("styles")))))
        return *t;
    return musicCtxString(m_attachment, QStringLiteral("style")).value_or(QString());
}

QString AgentMusicCardState::seedLyrics() const {
    if (const auto t = at(strings(QStringLiteral("prompts"), musicCtxStrings(m_attachment, QStringLiteral("prompts")))))
        return *t;
    return musicCtxString(m_attachment, QStringLiteral("prompt")).value_or(QString());
}

void AgentMusicCardState::openMusicInWebEditor() {
    const QString address = musicEditorAddress(shownExecId());
    if (address.isEmpty())
        return;
    if (!QDesktopServices::openUrl(QUrl(address)))
        Q_EMIT notice(QStringLiteral("The music editor is on the web \u2014 open this chat at ") +
                          EnvConfig::websiteBaseUrl() + QStringLiteral(" to keep working on this track."),
                      false, 0);
}

} // namespace qm
