// The watch journal capture of WearableIngestService: a watch session meant for the
// journal is stored as a hidden recording with one segment "journal", the backend
// transcribes that segment, the transcript becomes a journal entry through the journal's
// text intake, and the temporary recording goes again. When the backend gives no
// transcript, the native side's on-device speech to text is tried (none on this desktop
// build); when no entry can be made, the recording is kept and shown to the person.

#include "services/local/watch/wearable_ingest_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/method_channel.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/journal/journal_text_intake.h"
#include "services/local/media/recording_clients.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>

namespace qm {

namespace {

void captureNote(const QString &line) { log::debug(QStringLiteral("WearableIngest: ") + line); }

QString outcomeName(TranscribeOutcome outcome) {
    switch (outcome) {
    case TranscribeOutcome::accepted:
        return QStringLiteral("accepted");
    case TranscribeOutcome::alreadyDone:
        return QStringLiteral("alreadyDone");
    case TranscribeOutcome::alreadyProcessing:
        return QStringLiteral("alreadyProcessing");
    case TranscribeOutcome::notReady:
        return QStringLiteral("notReady");
    case TranscribeOutcome::unsupportedLanguage:
        return QStringLiteral("unsupportedLanguage");
    case TranscribeOutcome::failed:
        break;
    }
    return QStringLiteral("failed");
}

using TranscriptResult = std::pair<std::optional<QString>, std::optional<QString>>;

} // namespace

bool WearableIngestService::journalAlreadyDone(const QString &sessionId) const {
    try {
        const std::optional<QStringList> done =
            platform::Platform::instance().preferences().getStringList(QString::fromLatin1(kJournalDoneKey));
        return done && done->contains(sessionId);
    } catch (const std::exception &) {
        return false;
    }
}

void WearableIngestService::markJournalDone(const QString &sessionId) {
    try {
        platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
        const QString key = QString::fromLatin1(kJournalDoneKey);
        QStringList done = prefs.getStringList(key).value_or(QStringList());
        if (done.contains(sessionId))
            return;
        done.append(sessionId);
        if (done.size() > kJournalDoneLimit)
            done = done.mid(done.size() - kJournalDoneLimit);
        prefs.setStringList(key, done);
    } catch (const std::exception &e) {
        captureNote(QStringLiteral("could not remember journal ") + sessionId + QStringLiteral(": ") +
                    QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> WearableIngestService::journalViaOnDevice(QString path) {
    try {
        if (!m_messenger)
            throw std::runtime_error("no method channels in this process");
        const MethodChannel channel(m_messenger, QString::fromLatin1(kTranscribeChannel));
        const MethodResult answer =
            channel.invokeMethod(QStringLiteral("transcribeFile"), QVariantMap{{QStringLiteral("path"), path}});
        if (!answer.isSuccess())
            throw std::runtime_error(
                answer.kind() == MethodResult::Kind::MissingHandler
                    ? "no handler"
                    : (answer.errorCode() + QStringLiteral(": ") + answer.errorMessage()).toStdString());
        const QString text = isNull(answer.value()) ? QString() : textForm(answer.value()).trimmed();
        std::shared_ptr<JournalTextIntake> intake = Services::instance().tryFind<JournalTextIntake>();
        if (text.isEmpty() || !intake)
            co_return false;
        auto creating = intake->createJournalEntryFromText(text);
        co_await std::move(creating);
        captureNote(QStringLiteral("journal via on-device STT (") + QString::number(text.size()) +
                    QStringLiteral(" chars)"));
        co_return true;
    } catch (const std::exception &e) {
        captureNote(QStringLiteral("on-device journal STT failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<TranscriptResult> WearableIngestService::awaitTranscript(QString sessionId) {
    Completer<TranscriptResult> finished;
    // Reads the finished transcript; the first finish of the wait counts.
    auto readTranscript = [](RecordingsRepository *repository, QString recordingId, QString transcriptId,
                             Completer<TranscriptResult> done) -> QCoro::Task<void> {
        std::optional<QString> text;
        try {
            auto reading =
                repository->getTranscript(recordingId, QString::fromLatin1(RecordingSegment::kJournalId), transcriptId);
            const std::optional<QVariantMap> transcript = co_await std::move(reading);
            if (transcript) {
                for (const char *key : {"editedTranscript", "transcript"}) {
                    const QVariant value = transcript->value(QLatin1String(key));
                    if (!isNull(value)) {
                        text = textForm(value);
                        break;
                    }
                }
            }
            done.complete(TranscriptResult{text.value_or(QString()), transcriptId});
        } catch (...) {
            done.complete(TranscriptResult{std::nullopt, std::nullopt});
        }
    };
    bool reading = false;
    StreamSubscription segments = m_repository.streamSegments(
        sessionId,
        [&, finished, sessionId](const QList<RecordingSegment> &list) mutable {
            if (finished.isCompleted() || reading)
                return;
            for (const RecordingSegment &segment : list) {
                if (segment.id != QLatin1String(RecordingSegment::kJournalId))
                    continue;
                const QString transcriptId = segment.transcriptId.value_or(QString());
                if (segment.transcriptStatus == TranscriptStatus::done && !transcriptId.isEmpty()) {
                    reading = true;
                    spawn(readTranscript(&m_repository, sessionId, transcriptId, finished));
                } else if (segment.transcriptStatus == TranscriptStatus::failed) {
                    finished.complete(TranscriptResult{std::nullopt, segment.transcriptId});
                }
                return;
            }
        },
        [finished](std::exception_ptr) mutable {
            finished.complete(TranscriptResult{std::nullopt, std::nullopt});
        });
    Timer limit;
    connect(&limit, &Timer::timeout, this, [finished]() mutable {
        finished.complete(TranscriptResult{std::nullopt, std::nullopt});
    });
    limit.start(kTranscriptWaitMs);
    const TranscriptResult result = co_await finished;
    segments.cancel();
    co_return result;
}

QCoro::Task<void> WearableIngestService::journalFromAudio(QString sessionId, QString path, qint64 durationMs) {
    if (!QFileInfo::exists(path))
        co_return;
    if (journalAlreadyDone(sessionId)) {
        QFile::remove(path);
        captureNote(QStringLiteral("journal ") + sessionId + QStringLiteral(" already done; dropped redelivery"));
        co_return;
    }
    const qint64 duration = durationMs < 1 ? kJournalFallbackMs : durationMs;
    std::optional<RecordingSession> recording;
    std::optional<QString> transcriptId;
    bool entryMade = false;
    bool fallBack = false;
    std::exception_ptr failure;
    try {
        RecordingSession hidden;
        hidden.id = sessionId;
        hidden.title = QStringLiteral("Journal");
        hidden.createdAt = Clock::instance().now().toLocalTime();
        hidden.durationMs = duration;
        hidden.source = RecordingSource::appleWatch;
        hidden.sizeBytes = QFileInfo(path).size();
        hidden.captureStatus = CaptureStatus::complete;
        hidden.transcriptStatus = TranscriptStatus::none;
        hidden.hidden = true;
        hidden.storedLocalPath = path;
        auto upserting = m_repository.upsert(hidden);
        co_await std::move(upserting);
        recording = hidden;
        auto uploading = m_repository.uploadAudio(sessionId, path, QStringLiteral("audio/mp4"));
        const QString address = co_await std::move(uploading);
        auto patching = m_repository.patch(sessionId, {{QStringLiteral("audioUrl"), address}});
        co_await std::move(patching);

        RecordingSegment segment;
        segment.id = QString::fromLatin1(RecordingSegment::kJournalId);
        segment.recordingId = sessionId;
        segment.index = 0;
        segment.startMs = 0;
        segment.endMs = duration;
        segment.language = QStringLiteral("auto");
        segment.audioUrl = address;
        segment.transcriptStatus = TranscriptStatus::none;
        auto segmenting = m_repository.upsertSegment(segment);
        co_await std::move(segmenting);

        auto requesting = RecordingTranscriptionClient::requestSegmentTranscription(
            sessionId, segment.id, address, duration, QStringLiteral("auto"), 0);
        const TranscribeResponse response = co_await std::move(requesting);
        if (response.outcome != TranscribeOutcome::accepted && response.outcome != TranscribeOutcome::alreadyDone &&
            response.outcome != TranscribeOutcome::alreadyProcessing) {
            captureNote(QStringLiteral("journal transcribe not queued (TranscribeOutcome.") +
                        outcomeName(response.outcome) + QStringLiteral("); falling back to on-device STT"));
            fallBack = true;
        } else {
            auto waiting = awaitTranscript(sessionId);
            const TranscriptResult transcript = co_await std::move(waiting);
            transcriptId = transcript.second;
            const QString text = transcript.first.value_or(QString()).trimmed();
            if (!text.isEmpty()) {
                std::shared_ptr<JournalTextIntake> intake = Services::instance().tryFind<JournalTextIntake>();
                if (intake) {
                    auto creating = intake->createJournalEntryFromText(text);
                    co_await std::move(creating);
                    entryMade = true;
                    captureNote(QStringLiteral("journal via Sarvam (") + QString::number(text.size()) +
                                QStringLiteral(" chars)"));
                }
            } else {
                captureNote(QStringLiteral("journal Sarvam transcript empty/failed; on-device fallback"));
                fallBack = true;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        captureNote(QStringLiteral("journal(Sarvam) failed for ") + sessionId + QStringLiteral(": ") +
                    log::describe(failure));
        fallBack = !entryMade;
    }
    if (fallBack) {
        auto fallingBack = journalViaOnDevice(path);
        entryMade = co_await std::move(fallingBack);
    }
    auto settling = settleJournalCapture(sessionId, path, recording, transcriptId, entryMade);
    co_await std::move(settling);
}

QCoro::Task<void> WearableIngestService::settleJournalCapture(QString sessionId, QString path,
                                                              std::optional<RecordingSession> recording,
                                                              std::optional<QString> transcriptId, bool entryMade) {
    if (entryMade) {
        markJournalDone(sessionId);
        try {
            if (transcriptId && !transcriptId->isEmpty()) {
                auto deleting = m_repository.deleteTranscript(sessionId, *transcriptId);
                co_await std::move(deleting);
            }
            auto deletingSegment = m_repository.deleteSegment(sessionId);
            co_await std::move(deletingSegment);
        } catch (const std::exception &) {
        }
        if (recording) {
            try {
                auto removing = m_repository.remove(*recording);
                co_await std::move(removing);
            } catch (const std::exception &) {
            }
        }
        if (QFileInfo::exists(path))
            QFile::remove(path);
        co_return;
    }
    if (recording) {
        try {
            auto patching = m_repository.patch(
                sessionId, {{QStringLiteral("hidden"), false},
                            {QStringLiteral("title"), QStringLiteral("Watch journal (not yet transcribed)")}});
            co_await std::move(patching);
        } catch (const std::exception &) {
        }
    }
    captureNote(QStringLiteral("journal ") + sessionId + QString::fromUtf8(" kept as a recording — no entry was made"));
}

} // namespace qm
