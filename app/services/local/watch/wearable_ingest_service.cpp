#include "services/local/watch/wearable_ingest_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/method_channel.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/local/media/ffmpeg_wrapper.h"
#include "utils/local_media_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

void note(const QString &line) { log::debug(QStringLiteral("WearableIngest: ") + line); }

QString fieldText(const QVariantMap &message, const char *key) {
    const QVariant value = message.value(QLatin1String(key));
    return isNull(value) ? QString() : scalarText(value);
}

// A count of the channel: 0 when absent or unreadable.
qint64 wholeOr0(const QVariant &value) { return toInt(value).value_or(0); }

std::optional<BiometricSummary> parseBiometrics(const QVariantMap &message) {
    const std::optional<double> mean = toDouble(message.value(QStringLiteral("avgHeartRate")));
    const qint64 count = wholeOr0(message.value(QStringLiteral("hrSampleCount")));
    const QList<BiometricSummary::Pair> timeline =
        BiometricSummary::parseHrTimeline(message.value(QStringLiteral("hrTimeline")));
    if (!mean && count == 0 && timeline.isEmpty())
        return std::nullopt;
    BiometricSummary summary;
    summary.avgHeartRate = mean;
    summary.minHeartRate = toDouble(message.value(QStringLiteral("minHeartRate")));
    summary.maxHeartRate = toDouble(message.value(QStringLiteral("maxHeartRate")));
    summary.activeEnergyKcal = toDouble(message.value(QStringLiteral("activeEnergyKcal")));
    summary.sampleCount = count;
    summary.hrTimeline = timeline;
    return summary;
}

RecordingSession watchRecording(const QString &id, const QString &title, const QDateTime &createdAt, qint64 durationMs,
                                qint64 sizeBytes, const QString &localPath) {
    RecordingSession recording;
    recording.id = id;
    recording.title = title;
    recording.createdAt = createdAt;
    recording.durationMs = durationMs;
    recording.source = RecordingSource::appleWatch;
    recording.sizeBytes = sizeBytes;
    recording.captureStatus = CaptureStatus::complete;
    recording.transcriptStatus = TranscriptStatus::none;
    recording.hidden = false;
    recording.storedLocalPath = localPath;
    return recording;
}

} // namespace

WearableIngestService &WearableIngestService::instance() {
    return StaticService<WearableIngestService>::instance([] { return neverDeleted(new WearableIngestService()); });
}

WearableIngestService::WearableIngestService() = default;

WearableIngestService::~WearableIngestService() = default;

void WearableIngestService::resetForTests() {
    for (const auto &session : std::as_const(m_sessions))
        cancelTimers(*session);
    m_sessions.clear();
    m_claimed.clear();
    if (m_messenger)
        m_messenger->removeHandler(QString::fromLatin1(kChannel));
    m_messenger = nullptr;
    m_started = false;
    // The repository is bound to the platform's services, which each test makes anew.
    m_repository = RecordingsRepository();
}

QString WearableIngestService::recordingsDir() {
    return LocalMediaStore::dir(QString::fromLatin1(LocalMediaStore::kRecordings));
}

QString WearableIngestService::inboxDir() {
    return QFileInfo(recordingsDir()).dir().filePath(QStringLiteral("watch_inbox"));
}

QCoro::Task<void> WearableIngestService::start(Messenger *messenger) {
    if (m_started)
        co_return;
    m_started = true;
    m_messenger = messenger;
    const QString channelName = QString::fromLatin1(kChannel);
    // What the native side holds is asked for before this side listens on the same
    // channel, so the request reaches the native handler (here: none) and not ours.
    try {
        if (!messenger)
            throw std::runtime_error("no method channels in this process");
        const MethodChannel channel(messenger, channelName);
        const MethodResult pending = channel.invokeMethod(QStringLiteral("getPendingIngests"));
        if (!pending.isSuccess()) {
            const QString why = pending.kind() == MethodResult::Kind::MissingHandler ? QStringLiteral("no handler")
                                : pending.kind() == MethodResult::Kind::NotImplemented
                                    ? QStringLiteral("not implemented")
                                    : pending.errorCode() + QStringLiteral(": ") + pending.errorMessage();
            throw std::runtime_error(why.toStdString());
        }
        if (isList(pending.value())) {
            for (const QVariant &entry : pending.value().toList()) {
                if (!isMap(entry))
                    continue;
                auto handling = handle(entry.toMap());
                co_await std::move(handling);
            }
        }
    } catch (const std::exception &e) {
        note(QStringLiteral("drain failed: ") + QString::fromUtf8(e.what()));
    }
    if (messenger)
        messenger->setHandler(channelName, [this](const MethodCall &call) { return onCall(call); });
    spawn(recoverStrandedAudio());
}

MethodResult WearableIngestService::onCall(const MethodCall &call) {
    if (call.method == QLatin1String("onSegment") && isMap(call.argument))
        spawn(handle(call.argument.toMap()));
    return MethodResult::success();
}

QCoro::Task<void> WearableIngestService::handle(QVariantMap message) {
    QString kind = fieldText(message, "kind");
    if (kind.isEmpty())
        kind = QStringLiteral("audio");
    const QString type = fieldText(message, "type");
    if (kind == QLatin1String("control") &&
        (type == QLatin1String("breathing_complete") || type == QLatin1String("start_meditation"))) {
        handleWellnessControl(type, message);
        co_return;
    }
    const QString id = fieldText(message, "sessionId");
    if (id.isEmpty() || m_claimed.contains(id))
        co_return;
    std::shared_ptr<WatchSession> session = m_sessions.value(id);
    if (!session) {
        session = std::make_shared<WatchSession>();
        session->id = id;
        m_sessions.insert(id, session);
    }
    const QString intent = fieldText(message, "intent");
    if (!intent.isEmpty())
        session->intent = intent;
    if (kind == QLatin1String("audio")) {
        const qint64 seq = wholeOr0(message.value(QStringLiteral("seq")));
        const QString path = fieldText(message, "localPath");
        const bool known = std::any_of(session->chunks.cbegin(), session->chunks.cend(),
                                       [seq](const Chunk &chunk) { return chunk.seq == seq; });
        if (!path.isEmpty() && !known)
            session->chunks.append(Chunk{seq, path});
        if (!session->startTime && !isNull(message.value(QStringLiteral("startTime"))))
            session->startTime = wholeOr0(message.value(QStringLiteral("startTime")));
        if (!session->complete)
            restartTimer(session, false);
        maybeFinalize(session);
    } else if (kind == QLatin1String("control") && type == QLatin1String("session_complete")) {
        session->durationMs = wholeOr0(message.value(QStringLiteral("durationMs")));
        session->totalSegments = wholeOr0(message.value(QStringLiteral("totalSegments")));
        session->biometrics = parseBiometrics(message);
        session->complete = true;
        cancelTimers(*session);
        restartTimer(session, true);
        maybeFinalize(session);
    }
    co_return;
}

void WearableIngestService::restartTimer(const std::shared_ptr<WatchSession> &session, bool grace) {
    Timer *&slot = grace ? session->grace : session->idle;
    delete slot;
    slot = new Timer(this);
    const QString id = session->id;
    connect(slot, &Timer::timeout, this, [this, id] { spawn(finalize(id)); });
    slot->start(grace ? kGraceMs : kIdleMs);
}

void WearableIngestService::cancelTimers(WatchSession &session) {
    delete std::exchange(session.grace, nullptr);
    delete std::exchange(session.idle, nullptr);
}

void WearableIngestService::maybeFinalize(const std::shared_ptr<WatchSession> &session) {
    if (session->complete && (session->totalSegments < 1 || session->chunks.size() >= session->totalSegments))
        spawn(finalize(session->id));
}

void WearableIngestService::deleteFiles(const QStringList &paths) {
    for (const QString &path : paths)
        if (QFileInfo::exists(path))
            QFile::remove(path);
}

QCoro::Task<void> WearableIngestService::finalize(QString sessionId) {
    std::shared_ptr<WatchSession> session = m_sessions.value(sessionId);
    if (!session || session->finalized)
        co_return;
    session->finalized = true;
    cancelTimers(*session);
    m_sessions.remove(sessionId);
    if (session->chunks.isEmpty())
        co_return;
    std::sort(session->chunks.begin(), session->chunks.end(),
              [](const Chunk &a, const Chunk &b) { return a.seq < b.seq; });
    QStringList paths;
    for (const Chunk &chunk : std::as_const(session->chunks))
        paths << chunk.localPath;
    if (m_claimed.contains(sessionId)) {
        deleteFiles(paths);
        co_return;
    }
    m_claimed.insert(sessionId);
    std::exception_ptr failure;
    try {
        auto checking = m_repository.recordingExists(sessionId);
        const bool exists = co_await std::move(checking);
        if (exists) {
            deleteFiles(paths);
            note(QStringLiteral("dropped late duplicate for ") + sessionId + QStringLiteral(" (already ingested)"));
            co_return;
        }
        const QString out =
            QDir(recordingsDir()).filePath(QStringLiteral("watch_") + sessionId + QStringLiteral(".m4a"));
        auto stitching = concat(paths, out);
        const bool stitched = co_await std::move(stitching);
        const qint64 size = QFileInfo::exists(out) ? QFileInfo(out).size() : 0;
        if (!stitched || size == 0) {
            m_claimed.remove(sessionId);
            note(QStringLiteral("concat failed for ") + sessionId + QString::fromUtf8(" — keeping chunks to retry"));
            co_return;
        }
        deleteFiles(paths);
        auto probing = FFmpegWrapper::probeDurationMs(out);
        const std::optional<qint64> probed = co_await std::move(probing);
        const qint64 duration = probed && *probed >= 1 ? *probed : session->durationMs;
        if (session->intent == QLatin1String("journal")) {
            spawn(journalFromAudio(sessionId, out, duration));
            co_return;
        }
        const QDateTime createdAt = session->startTime
                                        ? QDateTime::fromMSecsSinceEpoch(*session->startTime).toLocalTime()
                                        : Clock::instance().now().toLocalTime();
        RecordingSession recording =
            watchRecording(sessionId, QStringLiteral("Watch recording"), createdAt, duration, size, out);
        recording.biometrics = session->biometrics;
        auto storing = store(recording, out);
        co_await std::move(storing);
        note(QStringLiteral("ingested watch recording ") + sessionId + QStringLiteral(" (") +
             QString::number(paths.size()) + QStringLiteral(" segs)"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        note(QStringLiteral("finalize deferred (recording preserved): ") + log::describe(failure));
}

QCoro::Task<void> WearableIngestService::store(RecordingSession recording, QString file) {
    auto upserting = m_repository.upsert(recording);
    co_await std::move(upserting);
    auto uploading = m_repository.uploadAudio(recording.id, file, QStringLiteral("audio/mp4"));
    const QString address = co_await std::move(uploading);
    auto patching = m_repository.patch(recording.id, {{QStringLiteral("audioUrl"), address}});
    co_await std::move(patching);
    auto segmenting = m_repository.ensureDefaultSegment(recording.copyWith(address));
    co_await std::move(segmenting);
}

QString WearableIngestService::quoted(const QString &path) {
    QString escaped = path;
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QStringList WearableIngestService::singleCopyArguments(const QString &input, const QString &output) {
    return {QStringLiteral("-y"), QStringLiteral("-i"), input, QStringLiteral("-c"), QStringLiteral("copy"), output};
}

QStringList WearableIngestService::concatArguments(const QString &listFile, const QString &output) {
    return {QStringLiteral("-y"),
            QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("0"),
            QStringLiteral("-i"),
            listFile,
            QStringLiteral("-c"),
            QStringLiteral("copy"),
            output};
}

QString WearableIngestService::concatList(const QStringList &paths) {
    QString list;
    for (const QString &path : paths)
        list += QStringLiteral("file ") + quoted(path) + QLatin1Char('\n');
    return list;
}

QCoro::Task<bool> WearableIngestService::concat(QStringList paths, QString out) {
    if (!FFmpegWrapper::ensureInitialized())
        co_return false;
    if (paths.size() == 1) {
        auto running = FFmpegWrapper::execute(singleCopyArguments(paths.first(), out));
        const FFmpegResult result = co_await std::move(running);
        co_return result.success;
    }
    const QString listFile = QDir(QDir::tempPath())
                                 .filePath(QStringLiteral("watch_concat_") +
                                           QString::number(Clock::instance().nowMs()) + QStringLiteral(".txt"));
    {
        QFile file(listFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(("cannot write " + listFile + ": " + file.errorString()).toStdString());
        file.write(concatList(paths).toUtf8());
    }
    std::exception_ptr failure;
    bool success = false;
    try {
        auto running = FFmpegWrapper::execute(concatArguments(listFile, out));
        const FFmpegResult result = co_await std::move(running);
        success = result.success;
    } catch (...) {
        failure = std::current_exception();
    }
    QFile::remove(listFile);
    if (failure)
        std::rethrow_exception(failure);
    co_return success;
}

void WearableIngestService::handleWellnessControl(const QString &type, const QVariantMap &message) {
    const auto reading = [&](const char *key) {
        const std::optional<double> value = toDouble(message.value(QLatin1String(key)));
        return value ? textForm(*value) : QStringLiteral("null");
    };
    if (type == QLatin1String("breathing_complete")) {
        note(QStringLiteral("breathing_complete breaths=") +
             QString::number(wholeOr0(message.value(QStringLiteral("breaths")))) + QStringLiteral(" hr ") +
             reading("startHr") + QStringLiteral("->") + reading("endHr"));
    } else {
        note(QStringLiteral("start_meditation requested (origin=") + fieldText(message, "origin") + QLatin1Char(')'));
    }
}

QCoro::Task<void> WearableIngestService::recoverStrandedAudio() {
    std::exception_ptr failure;
    try {
        static const QRegularExpression stitchedName(QStringLiteral("^watch_([0-9A-Fa-f-]{36})\\.m4a$"));
        static const QRegularExpression chunkName(QStringLiteral(
            "([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})_(\\d+)\\.m4a$"));
        const QDir recordings(recordingsDir());
        for (const QFileInfo &file : recordings.entryInfoList(QDir::Files, QDir::Name)) {
            const QRegularExpressionMatch match = stitchedName.match(file.fileName());
            if (!match.hasMatch())
                continue;
            auto recovering = recoverSession(match.captured(1), {}, file.filePath());
            co_await std::move(recovering);
        }
        const QDir inbox(inboxDir());
        if (inbox.exists()) {
            QStringList order;
            QHash<QString, QList<std::pair<qint64, QString>>> groups;
            for (const QFileInfo &file : inbox.entryInfoList(QDir::Files, QDir::Name)) {
                const QRegularExpressionMatch match = chunkName.match(file.fileName());
                if (!match.hasMatch())
                    continue;
                const QString id = match.captured(1);
                if (!groups.contains(id))
                    order << id;
                bool ok = false;
                const qint64 seq = match.captured(2).toLongLong(&ok);
                groups[id].append({ok ? seq : 0, file.filePath()});
            }
            for (const QString &id : std::as_const(order)) {
                QList<std::pair<qint64, QString>> files = groups.value(id);
                std::stable_sort(files.begin(), files.end(),
                                 [](const auto &a, const auto &b) { return a.first < b.first; });
                QStringList paths;
                for (const auto &entry : std::as_const(files))
                    paths << entry.second;
                auto recovering = recoverSession(id, paths, std::nullopt);
                co_await std::move(recovering);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        note(QStringLiteral("recovery scan failed: ") + log::describe(failure));
}

QCoro::Task<void> WearableIngestService::recoverSession(QString sessionId, QStringList chunkFiles,
                                                        std::optional<QString> stitched) {
    if (sessionId.isEmpty() || m_claimed.contains(sessionId))
        co_return;
    std::exception_ptr failure;
    try {
        auto checking = m_repository.recordingExists(sessionId);
        const bool exists = co_await std::move(checking);
        if (exists) {
            deleteFiles(chunkFiles);
            co_return;
        }
        if (!stitched && chunkFiles.isEmpty())
            co_return;
        m_claimed.insert(sessionId);
        const QString first = stitched ? *stitched : chunkFiles.first();
        const QDateTime createdAt = QFileInfo::exists(first) ? QFileInfo(first).lastModified().toLocalTime()
                                                             : Clock::instance().now().toLocalTime();
        const QString out =
            stitched ? *stitched
                     : QDir(recordingsDir()).filePath(QStringLiteral("watch_") + sessionId + QStringLiteral(".m4a"));
        if (!stitched) {
            auto stitching = concat(chunkFiles, out);
            const bool ok = co_await std::move(stitching);
            if (!ok) {
                m_claimed.remove(sessionId);
                co_return;
            }
        }
        const qint64 size = QFileInfo::exists(out) ? QFileInfo(out).size() : 0;
        if (size < 1) {
            m_claimed.remove(sessionId);
            co_return;
        }
        auto probing = FFmpegWrapper::probeDurationMs(out);
        const std::optional<qint64> probed = co_await std::move(probing);
        const RecordingSession recording =
            watchRecording(sessionId, QStringLiteral("Watch recording"), createdAt, probed.value_or(0), size, out);
        auto storing = store(recording, out);
        co_await std::move(storing);
        deleteFiles(chunkFiles);
        note(QStringLiteral("recovered ") + sessionId +
             (stitched ? QStringLiteral(" (stitched)")
                       : QStringLiteral(" (") + QString::number(chunkFiles.size()) + QStringLiteral(" segs)")));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        note(QStringLiteral("recover ") + sessionId + QStringLiteral(" failed: ") + log::describe(failure));
}

} // namespace qm
