#include "services/local/media/recording_clients.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QUrl>

namespace qm {

namespace {

QString part(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

std::optional<QString> messageOf(const ApiResponse &response) {
    const std::optional<QVariant> body = response.json();
    if (!body || !isMap(*body))
        return std::nullopt;
    const QVariantMap map = body->toMap();
    for (const QString &key : {QStringLiteral("message"), QStringLiteral("detail"), QStringLiteral("error")}) {
        const QVariant value = map.value(key);
        if (!isNull(value))
            return textForm(value);
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<TranscribeResponse>
RecordingTranscriptionClient::requestSegmentTranscription(QString recordingId, QString segmentId,
                                                          std::optional<QString> audioUrl, qint64 endMs,
                                                          QString language, qint64 startMs, bool force) {
    QVariantMap body{
        {QStringLiteral("language"), language}, {QStringLiteral("startMs"), startMs}, {QStringLiteral("endMs"), endMs}};
    if (audioUrl && !audioUrl->isEmpty())
        body.insert(QStringLiteral("audioUrl"), *audioUrl);
    if (force)
        body.insert(QStringLiteral("force"), true);
    const QString path = QStringLiteral("/api/v1/recordings/") + part(recordingId) + QStringLiteral("/segments/") +
                         part(segmentId) + QStringLiteral("/transcribe");
    try {
        auto posting = ApiClient::post(path, body, {}, kTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        switch (response.statusCode) {
        case 200:
            co_return TranscribeResponse{TranscribeOutcome::alreadyDone, std::nullopt};
        case 202:
            co_return TranscribeResponse{TranscribeOutcome::accepted, std::nullopt};
        case 404:
            co_return TranscribeResponse{TranscribeOutcome::notReady,
                                         QStringLiteral("Audio is not ready yet \u2014 try again in a moment.")};
        case 409:
            co_return TranscribeResponse{TranscribeOutcome::alreadyProcessing,
                                         QStringLiteral("This segment is already being transcribed.")};
        case 422:
            co_return TranscribeResponse{
                TranscribeOutcome::unsupportedLanguage,
                messageOf(response).value_or(QStringLiteral("That language is not supported."))};
        default:
            co_return TranscribeResponse{TranscribeOutcome::failed,
                                         messageOf(response).value_or(QStringLiteral("Transcription failed (") +
                                                                      QString::number(response.statusCode) +
                                                                      QStringLiteral(")."))};
        }
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("RecordingTranscriptionClient: request failed: ") + QString::fromUtf8(e.what()));
    }
    co_return TranscribeResponse{TranscribeOutcome::failed,
                                 QStringLiteral("Could not reach the transcription service.")};
}

QCoro::Task<std::optional<QVariantMap>> RecordingSpeakerClient::tagTurn(bool isSelf, std::optional<QString> label,
                                                                        QString recordingId, QString segmentId,
                                                                        QString transcriptId, qint64 turnIndex) {
    const QVariantMap body{{QStringLiteral("turnIndex"), turnIndex},
                           {QStringLiteral("label"), label ? QVariant(*label) : QVariant()},
                           {QStringLiteral("isSelf"), isSelf},
                           {QStringLiteral("speakerId"), QVariant()}};
    const QString path = QStringLiteral("/api/v1/recordings/") + part(recordingId) + QStringLiteral("/segments/") +
                         part(segmentId) + QStringLiteral("/transcripts/") + part(transcriptId) +
                         QStringLiteral("/tag-turn");
    try {
        auto posting = ApiClient::post(path, body, {}, kTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        const std::optional<QVariant> parsed = response.json();
        if (!parsed)
            throw std::runtime_error("the answer is not JSON");
        if (response.statusCode == 200) {
            if (!isMap(*parsed))
                co_return std::nullopt;
            co_return parsed->toMap();
        }
        QString code = QStringLiteral("tag_failed");
        if (isMap(*parsed)) {
            const QVariant detail = parsed->toMap().value(QStringLiteral("detail"));
            if (!isNull(detail)) {
                if (!isMap(detail))
                    throw std::runtime_error("the answer's detail is not an object");
                const QVariant error = detail.toMap().value(QStringLiteral("error"));
                if (!isNull(error))
                    code = textForm(error);
            }
        }
        co_return QVariantMap{{QStringLiteral("error"), code}};
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("RecordingSpeakerClient.tagTurn failed: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace qm
