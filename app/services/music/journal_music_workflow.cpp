#include "services/music/journal_music_workflow.h"

#include "core/api_client.h"
#include "services/music/music_service.h"

#include <QVariantMap>

namespace qm {

namespace {

QString reasonIn(const QVariant &answer) {
    const QVariantMap map = answer.toMap();
    for (const char *key : {"detail", "message", "error"}) {
        const QVariant v = map.value(QLatin1String(key));
        if (v.typeId() == QMetaType::QVariantMap) {
            const QString inner = reasonIn(v);
            if (!inner.isEmpty())
                return inner;
        } else if (!v.toString().trimmed().isEmpty()) {
            return v.toString().trimmed();
        }
    }
    return QString();
}

} // namespace

QCoro::Task<JournalMusicStart> JournalMusicWorkflow::trigger(StudioMusicRequest request) {
    QVariantMap body{{QStringLiteral("user_id"), MusicService::signedInUid()},
                     {QStringLiteral("description"), request.description},
                     {QStringLiteral("mood"), request.mood},
                     {QStringLiteral("style"), request.style},
                     {QStringLiteral("instrumental"), request.instrumental}};
    if (request.title)
        body.insert(QStringLiteral("title"), *request.title);
    if (request.vocalGender)
        body.insert(QStringLiteral("vocal_gender"), *request.vocalGender);
    JournalMusicStart start;
    try {
        auto sending = ApiClient::post(QString::fromLatin1(kPath), body, {}, kTimeoutMs);
        const ApiResponse response = co_await std::move(sending);
        const QVariant answer = response.json().value_or(QVariant());
        const QString id = answer.toMap().value(QStringLiteral("execution_id")).toString().trimmed();
        if (response.statusCode >= 200 && response.statusCode < 300 && !id.isEmpty()) {
            start.executionId = id;
            co_return start;
        }
        const QString reason = reasonIn(answer);
        start.error = reason.isEmpty() ? QStringLiteral("The server answered %1.").arg(response.statusCode) : reason;
    } catch (const std::exception &e) {
        start.error = QString::fromUtf8(e.what());
    }
    co_return start;
}

} // namespace qm
