#include "features/recordings/controller/recordings_controller.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/health/health_service.h"
#include "services/local/media/recording_clients.h"
#include "services/local/watch/wearable_ingest_service.h"
#include "services/music/player/player_engine.h"
#include "utils/local_media_store.h"

#include <QFileInfo>

#include <stdexcept>

namespace qm {

namespace {

void note(const QString &line) { log::devLog(QStringLiteral("RecordingsController"), line); }

QString describe(std::exception_ptr error) { return log::describe(error); }

RecordingsController::EngineFactory &engineFactory() {
    static RecordingsController::EngineFactory factory;
    return factory;
}

} // namespace

RecordingsController::RecordingsController(QObject *parent) : QObject(parent) {}

RecordingsController::~RecordingsController() { onClose(); }

void RecordingsController::onInit() {
    // The local folders are resolved first so stored paths of this page play; the watch
    // ingest and the health profile start alongside, none of them waited for.
    LocalMediaStore::warmUp();
    bindRecordings();
    WearableIngestService &ingest = WearableIngestService::instance();
    spawn(ingest.start(ingest.knownMessenger()));
    spawn([]() -> QCoro::Task<void> {
        auto refreshing = HealthService::refresh();
        co_await std::move(refreshing);
    }());
}

void RecordingsController::onClose() {
    m_firstPageSub.cancel();
    m_segmentSubs.clear();
    m_followQueue.clear();
    m_followQueued.clear();
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
        m_player.reset();
    }
    // The recorder is let go at once: nothing is captured on this computer, so there is
    // no capture to stop first.
    m_recorder.dispose();
}

void RecordingsController::setEngineFactory(EngineFactory factory) { engineFactory() = std::move(factory); }

void RecordingsController::ensurePlayer() {
    if (m_player)
        return;
    m_player = engineFactory() ? engineFactory()() : createAudioEngine();
    PlayerEngine *player = m_player.get();
    connect(player, &PlayerEngine::stateChanged, this, [this, player] {
        if (player->state() != ProcessingState::completed || !m_playingId)
            return;
        m_playingId.reset();
        player->seek(0);
        player->pause();
        Q_EMIT stateChanged();
    });
    connect(player, &PlayerEngine::positionChanged, this, [this](qint64 positionMs) {
        if (m_positionMs == positionMs)
            return;
        m_positionMs = positionMs;
        Q_EMIT positionChanged(positionMs);
    });
}

void RecordingsController::stopPlayback() {
    if (m_player)
        m_player->stop();
    m_playingId.reset();
    Q_EMIT stateChanged();
}

QCoro::Task<void> RecordingsController::togglePlayback(RecordingSession recording) {
    if (m_playingId == recording.id) {
        stopPlayback();
        co_return;
    }
    const std::optional<QUrl> source = playbackSource(recording);
    if (!source)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        ensurePlayer();
        m_player->stop();
        m_playingId = recording.id;
        m_positionMs = 0;
        Q_EMIT stateChanged();
        auto opening = m_player->open(source->isLocalFile() ? source->toLocalFile() : source->toString(), true);
        co_await std::move(opening);
    } catch (...) {
        if (alive.expired())
            co_return;
        note(QStringLiteral("RecordingsController: playback failed: ") + describe(std::current_exception()));
        if (m_playingId == recording.id) {
            m_playingId.reset();
            Q_EMIT stateChanged();
        }
    }
}

QCoro::Task<std::optional<QString>> RecordingsController::toggleRecording() {
    if (!m_isRecording) {
        const std::optional<QString> answer = startRecording();
        co_return answer;
    }
    auto stopping = stopRecording();
    co_await std::move(stopping);
    co_return std::nullopt;
}

QCoro::Task<void> RecordingsController::stopRecording() {
    // Only where a capture can run: stop it and reset the level and the timer.
    if (!m_isRecording)
        co_return;
    m_isRecording = false;
    m_level = 0;
    Q_EMIT stateChanged();
    const std::weak_ptr<int> alive = m_alive;
    auto stopping = m_recorder.stop();
    co_await std::move(stopping);
    if (alive.expired())
        co_return;
    m_elapsed = std::chrono::milliseconds(0);
    Q_EMIT stateChanged();
}

void RecordingsController::setPlaying(std::optional<QString> id, qint64 positionMs) {
    m_playingId = std::move(id);
    m_positionMs = positionMs;
    Q_EMIT stateChanged();
    Q_EMIT positionChanged(m_positionMs);
}

void RecordingsController::bindRecordings() {
    m_firstPageSub.cancel();
    const std::weak_ptr<int> alive = m_alive;
    m_firstPageSub = m_repository.streamFirstPage(
        [this, alive](const RecordingPage &page) {
            if (alive.expired())
                return;
            m_firstPage = page.sessions;
            m_firstCursor = page.cursor;
            // The page's own flag: counted before hidden recordings were left out.
            m_firstHasMore = page.hasMore;
            if (m_olderPages.isEmpty()) {
                m_olderCursor = page.cursor;
                m_hasMore = page.hasMore;
            }
            publish();
            m_loading = false;
            Q_EMIT stateChanged();
        },
        [this, alive](std::exception_ptr error) {
            if (alive.expired())
                return;
            note(QStringLiteral("RecordingsController: stream error: ") + describe(error));
            m_loadingMore = false;
            m_loading = false;
            Q_EMIT stateChanged();
        });
}

void RecordingsController::publish() {
    QList<RecordingSession> kept;
    QSet<QString> taken;
    for (const QList<RecordingSession> *list : {&m_firstPage, &m_olderPages}) {
        for (const RecordingSession &r : *list) {
            if (taken.contains(r.id))
                continue;
            taken.insert(r.id);
            kept << r;
        }
    }
    m_sessions = kept;
    Q_EMIT sessionsChanged();
    reconcileSegmentBindings(kept);
    reconcilePendingUploads(kept);
}

void RecordingsController::reconcileSegmentBindings(const QList<RecordingSession> &kept) {
    QSet<QString> ids;
    for (const RecordingSession &r : kept)
        ids.insert(r.id);
    for (auto it = m_segmentSubs.begin(); it != m_segmentSubs.end();) {
        if (!ids.contains(it->first)) {
            const QString gone = it->first;
            it = m_segmentSubs.erase(it);
            m_segments.remove(gone);
            Q_EMIT segmentsChanged(gone);
        } else {
            ++it;
        }
    }
    // New ones are followed a few at a time, one turn of the loop apart, so a page of
    // older recordings does not read all its segments within one frame.
    m_followQueue.removeIf([&](const RecordingSession &r) {
        const bool gone = !ids.contains(r.id);
        if (gone)
            m_followQueued.remove(r.id);
        return gone;
    });
    for (const RecordingSession &recording : kept) {
        if (!m_segmentSubs.count(recording.id) && !m_followQueued.contains(recording.id)) {
            m_followQueue.append(recording);
            m_followQueued.insert(recording.id);
        }
    }
    followQueued();
}

void RecordingsController::followQueued() {
    if (m_followScheduled)
        return;
    const std::weak_ptr<int> alive = m_alive;
    for (int started = 0; started < kFollowPerTurn && !m_followQueue.isEmpty(); ++started) {
        const RecordingSession recording = m_followQueue.takeFirst();
        m_followQueued.remove(recording.id);
        bindSegments(recording);
    }
    if (m_followQueue.isEmpty())
        return;
    m_followScheduled = true;
    Timer::singleShot(0, this, [this, alive] {
        if (alive.expired())
            return;
        m_followScheduled = false;
        followQueued();
    });
}

void RecordingsController::bindSegments(const RecordingSession &recording) {
    if (m_segmentSubs.count(recording.id))
        return;
    const std::weak_ptr<int> alive = m_alive;
    const QString id = recording.id;
    m_segments.insert(id, {});
    Q_EMIT segmentsChanged(id);
    auto asked = std::make_shared<bool>(false);
    m_segmentSubs.emplace(
        id,
        m_repository.streamSegments(
            id,
            [this, alive, id, recording, asked](const QList<RecordingSegment> &list) {
                if (alive.expired())
                    return;
                m_segments.insert(id, list);
                Q_EMIT segmentsChanged(id);
                // A recording with audio and no segment yet gets its default ones, asked once.
                if (list.isEmpty() && !*asked && recording.audioUrl && !recording.audioUrl->isEmpty()) {
                    *asked = true;
                    spawn(ensureDefaultSegmentLogged(recording));
                }
            },
            [](std::exception_ptr error) { note(QStringLiteral("bindSegments: stream error: ") + describe(error)); }));
}

QCoro::Task<void> RecordingsController::ensureDefaultSegmentLogged(RecordingSession recording) {
    try {
        auto ensuring = m_repository.ensureDefaultSegment(recording);
        co_await std::move(ensuring);
    } catch (...) {
        note(QStringLiteral("bindSegments: ensureDefaultSegment failed: ") + describe(std::current_exception()));
    }
}

void RecordingsController::reconcilePendingUploads(const QList<RecordingSession> &kept) {
    const QDateTime now = Clock::instance().now();
    for (const RecordingSession &recording : kept) {
        if (recording.audioUrl && !recording.audioUrl->isEmpty())
            continue;
        const std::optional<QString> local = LocalMediaStore::resolveOrNull(recording.storedLocalPath);
        if (!local || local->isEmpty())
            continue;
        if (recording.createdAt.secsTo(now) < kUploadAfterSeconds)
            continue;
        if (m_uploadingIds.contains(recording.id) || m_uploadsStarted.contains(recording.id))
            continue;
        if (!QFileInfo(*local).isFile())
            continue;
        m_uploadsStarted.insert(recording.id);
        spawn(uploadInBackground(recording, *local));
    }
}

QCoro::Task<void> RecordingsController::uploadInBackground(RecordingSession recording, QString file) {
    const std::weak_ptr<int> alive = m_alive;
    // An upload goes on to its end after the screen has closed: the address and the
    // default segment are written through handles of its own, and only the uploading
    // mark belongs to this controller.
    RecordingsRepository repository = m_repository;
    m_uploadingIds.insert(recording.id);
    Q_EMIT stateChanged();
    // The address goes only to the account that recorded it: after a sign-out, or with
    // someone else signed in by then, nothing is written.
    const auto signedIn = [] {
        const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
        return user ? user->uid : QString();
    };
    const QString owner = signedIn();
    const auto sameAccount = [&owner, &signedIn] {
        if (owner.isEmpty() || signedIn() != owner)
            throw std::runtime_error("the account that recorded it is no longer signed in");
    };
    try {
        auto uploading = repository.uploadAudio(recording.id, file);
        const QString address = co_await std::move(uploading);
        sameAccount();
        auto patching = repository.patch(recording.id, {{QStringLiteral("audioUrl"), address}});
        co_await std::move(patching);
        sameAccount();
        auto ensuring = repository.ensureDefaultSegment(recording.copyWith(address));
        co_await std::move(ensuring);
    } catch (...) {
        note(QStringLiteral("RecordingsController: upload failed for ") + recording.id + QStringLiteral(": ") +
             describe(std::current_exception()));
    }
    if (alive.expired())
        co_return;
    m_uploadingIds.remove(recording.id);
    Q_EMIT stateChanged();
}

QCoro::Task<void> RecordingsController::loadMore() {
    if (m_loadingMore || !m_hasMore)
        co_return;
    if (!m_olderCursor) {
        m_hasMore = false;
        Q_EMIT stateChanged();
        co_return;
    }
    m_loadingMore = true;
    Q_EMIT stateChanged();
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto fetching = m_repository.fetchOlder(*m_olderCursor);
        const RecordingPage page = co_await std::move(fetching);
        if (alive.expired())
            co_return;
        // The page is read in one turn and shown in the next, so reading it and drawing
        // its rows fall into different frames.
        auto nextTurn = delay(0);
        co_await std::move(nextTurn);
        if (alive.expired())
            co_return;
        m_olderPages.append(page.sessions);
        if (page.cursor)
            m_olderCursor = page.cursor;
        m_hasMore = page.hasMore;
        publish();
    } catch (...) {
        if (alive.expired())
            co_return;
        note(QStringLiteral("RecordingsController: loadMore failed: ") + describe(std::current_exception()));
    }
    m_loadingMore = false;
    Q_EMIT stateChanged();
}

void RecordingsController::refreshAll() {
    m_olderPages.clear();
    m_olderCursor = m_firstCursor;
    m_hasMore = m_firstHasMore;
    publish();
    Q_EMIT stateChanged();
}

TranscriptStatus RecordingsController::rollupStatus(const RecordingSession &recording) const {
    const QList<RecordingSegment> list = m_segments.value(recording.id);
    if (list.isEmpty())
        return recording.transcriptStatus;
    bool processing = false, allDone = true;
    for (const RecordingSegment &s : list) {
        if (s.transcriptStatus == TranscriptStatus::failed)
            return TranscriptStatus::failed;
        processing = processing || s.transcriptStatus == TranscriptStatus::processing;
        allDone = allDone && s.transcriptStatus == TranscriptStatus::done;
    }
    if (processing)
        return TranscriptStatus::processing;
    return allDone ? TranscriptStatus::done : TranscriptStatus::none;
}

QCoro::Task<QString> RecordingsController::transcribeSegment(RecordingSession recording, RecordingSegment segment,
                                                             bool force, std::optional<QString> language) {
    if (!recording.audioUrl || recording.audioUrl->isEmpty())
        co_return QStringLiteral("Still uploading — try again in a moment.");
    if (!force && (segment.transcriptStatus == TranscriptStatus::processing ||
                   segment.transcriptStatus == TranscriptStatus::done))
        co_return QStringLiteral("This segment is already transcribed or in progress.");
    const QString code = language.value_or(segment.language);
    if (language && *language != segment.language) {
        auto storing = m_repository.patchSegment(segment.recordingId, segment.id, {{QStringLiteral("language"), code}});
        co_await std::move(storing);
    }
    std::optional<QString> audio;
    if (segment.audioUrl && !segment.audioUrl->isEmpty())
        audio = segment.audioUrl;
    auto asking = RecordingTranscriptionClient::requestSegmentTranscription(
        segment.recordingId, segment.id, audio, segment.endMs, code, segment.startMs, force);
    const TranscribeResponse response = co_await std::move(asking);
    switch (response.outcome) {
    case TranscribeOutcome::accepted:
        co_return force ? QStringLiteral("Re-transcribing — this can take a few minutes.")
                        : QStringLiteral("Transcription started — this can take a few minutes.");
    case TranscribeOutcome::alreadyDone:
        co_return QStringLiteral("This segment is already transcribed.");
    default:
        break;
    }
    const QString message = response.message.value_or(QStringLiteral("Could not start transcription."));
    co_return message;
}

QCoro::Task<QString> RecordingsController::splitSegmentAtPlayhead(RecordingSession recording,
                                                                  RecordingSegment segment) {
    if (m_playingId != recording.id)
        co_return QStringLiteral("Play this recording and pause where you want to split.");
    const qint64 point = m_positionMs;
    if (!(segment.startMs < point && point < segment.endMs))
        co_return QStringLiteral("Move the playhead inside this segment to split it.");
    try {
        auto splitting = m_repository.splitSegment(segment, point);
        co_await std::move(splitting);
    } catch (...) {
        co_return QStringLiteral("Could not split segment.");
    }
    co_return QStringLiteral("Segment split.");
}

QCoro::Task<void> RecordingsController::setSegmentLanguage(RecordingSegment segment, QString code) {
    auto storing = m_repository.patchSegment(segment.recordingId, segment.id, {{QStringLiteral("language"), code}});
    co_await std::move(storing);
}

std::optional<QString> RecordingsController::startRecording() {
    if (m_isRecording)
        return std::nullopt;
    return QStringLiteral("Recording isn't available in the desktop app yet — record on your phone and it will sync "
                          "here.");
}

QCoro::Task<void> RecordingsController::rename(RecordingSession recording, QString title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return;
    auto patching = m_repository.patch(recording.id, {{QStringLiteral("title"), trimmed}});
    co_await std::move(patching);
}

QCoro::Task<void> RecordingsController::deleteRecording(RecordingSession recording) {
    if (m_playingId == recording.id)
        stopPlayback();
    const std::weak_ptr<int> alive = m_alive;
    auto removing = m_repository.remove(recording);
    co_await std::move(removing);
    if (alive.expired())
        co_return;
    m_olderPages.removeIf([&](const RecordingSession &r) { return r.id == recording.id; });
    publish();
}

QCoro::Task<std::optional<QVariantMap>> RecordingsController::loadTranscript(RecordingSegment segment) {
    if (!segment.transcriptId || segment.transcriptId->isEmpty())
        co_return std::nullopt;
    auto reading = m_repository.getTranscript(segment.recordingId, segment.id, *segment.transcriptId);
    std::optional<QVariantMap> transcript = co_await std::move(reading);
    co_return transcript;
}

QCoro::Task<void> RecordingsController::saveEditedTranscript(RecordingSegment segment, QString text,
                                                             std::optional<QVariantList> turns) {
    if (!segment.transcriptId || segment.transcriptId->isEmpty())
        co_return;
    auto saving =
        m_repository.saveEditedTranscript(segment.recordingId, segment.id, *segment.transcriptId, text, turns);
    co_await std::move(saving);
}

QString RecordingsController::formatDuration(std::chrono::milliseconds duration) {
    const qint64 total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const qint64 hours = total / 3600, minutes = (total / 60) % 60, seconds = total % 60;
    const QString mmss =
        QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + mmss : mmss;
}

std::optional<QUrl> RecordingsController::playbackSource(const RecordingSession &recording) {
    if (recording.audioUrl && !recording.audioUrl->isEmpty()) {
        const QUrl url(*recording.audioUrl, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
            return url;
        if (scheme == QLatin1String("file") && url.isLocalFile() && !url.toLocalFile().isEmpty())
            return QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath());
        return std::nullopt;
    }
    const std::optional<QString> local = LocalMediaStore::resolveOrNull(recording.storedLocalPath);
    if (!local || local->isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(*local);
}

} // namespace qm
