#include "features/main/view/journal_post/external_publish.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/values.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>

namespace qm {

QString ExternalPublish::normalizePlatformId(const QString &id) {
    const QString out = id.trimmed().toLower();
    if (out == QLatin1String("x-twitter"))
        return QStringLiteral("x");
    return out;
}

QStringList ExternalPublish::normalizePlatforms(const QStringList &ids) {
    QStringList out;
    QSet<QString> seen;
    for (const QString &id : ids) {
        const QString n = normalizePlatformId(id);
        if (n.isEmpty() || seen.contains(n))
            continue;
        seen.insert(n);
        out.append(n);
    }
    return out;
}

QString ExternalPublish::contentType(int images, int videos) {
    if (videos > 0)
        return QStringLiteral("video");
    if (images == 0)
        return QStringLiteral("text");
    return images == 1 ? QStringLiteral("image") : QStringLiteral("carousel");
}

std::optional<QString> ExternalPublish::precondition(const ExternalPublishInput &input) {
    if (input.accountId.isEmpty())
        return QStringLiteral("User not authenticated");
    if (!input.avatar)
        return QStringLiteral("Avatar not loaded");
    if (!input.uploadPostProfile || input.uploadPostProfile->trimmed().isEmpty())
        return QString::fromLatin1(kNotConfigured);
    return std::nullopt;
}

QVariantMap ExternalPublish::body(const ExternalPublishInput &input, qint64 reviewMs, qint64 videoMs) {
    const QVariantMap avatar = input.avatar.value_or(QVariantMap());
    const QVariant name = avatar.value(QStringLiteral("name"));
    QVariantMap out{
        {QStringLiteral("userId"), input.accountId},
        {QStringLiteral("videoId"), QStringLiteral("journal_post_video_") + QString::number(videoMs)},
        {QStringLiteral("reviewId"),
         QStringLiteral("journal_post_") + input.accountId + QLatin1Char('_') + QString::number(reviewMs)},
        {QStringLiteral("action"), QStringLiteral("confirm")},
        {QStringLiteral("approved"), true},
        {QStringLiteral("avatarId"), avatar.value(QStringLiteral("id")).toString()},
        {QStringLiteral("avatarName"), name.isValid() && !name.isNull() ? name.toString() : QStringLiteral("Avatar")},
        {QStringLiteral("title"), input.title},
        {QStringLiteral("description"), input.text},
        {QStringLiteral("caption"), input.text},
        {QStringLiteral("contentType"), contentType(int(input.imageUrls.size()), int(input.videoUrls.size()))},
        {QStringLiteral("content"), input.text},
        {QStringLiteral("imageUrl"), input.imageUrls.value(0)},
        {QStringLiteral("imageUrls"), QVariant(input.imageUrls)},
        {QStringLiteral("videoUrl"), input.videoUrls.value(0)},
        {QStringLiteral("platforms"), QVariant(normalizePlatforms(input.platforms))},
        {QStringLiteral("uploadPostProfile"), input.uploadPostProfile.value_or(QString())},
    };
    if (input.subreddit && !input.subreddit->trimmed().isEmpty()) {
        QString subreddit = input.subreddit->trimmed();
        if (subreddit.startsWith(QLatin1String("r/")))
            subreddit = subreddit.mid(2);
        out.insert(QStringLiteral("subreddit"), subreddit);
    }
    if (input.facebookPageId && !input.facebookPageId->trimmed().isEmpty()) {
        out.insert(QStringLiteral("facebookPageId"), input.facebookPageId->trimmed());
        out.insert(QStringLiteral("facebook_page_id"), input.facebookPageId->trimmed());
    }
    return out;
}

WebhookOutcome ExternalPublish::readAnswer(int status, const QByteArray &rawBody) {
    WebhookOutcome out;
    const QByteArray trimmed = rawBody.trimmed();
    const bool success = status >= 200 && status <= 299;
    if (success && trimmed.isEmpty()) {
        out.error = QStringLiteral("External publish webhook returned empty response (HTTP %1). This usually means "
                                   "automation is running an outdated confirm-post workflow. Please re-import/activate "
                                   "workflow-e-uploadpost-publisher.json on automation n8n.")
                        .arg(status);
        return out;
    }
    std::optional<QVariantMap> answer;
    if (!trimmed.isEmpty())
        answer = json::decodeMap(trimmed);
    if (answer) {
        out.answered = true;
        out.status = answer->value(QStringLiteral("status")).toString();
        out.message = answer->value(QStringLiteral("message")).toString();
        for (const QVariant &w : answer->value(QStringLiteral("warnings")).toList())
            out.warnings.append(w.typeId() == QMetaType::QString
                                    ? w.toString()
                                    : QString::fromUtf8(QJsonDocument::fromVariant(w).toJson(QJsonDocument::Compact)));
        for (const QVariant &p : answer->value(QStringLiteral("incompatiblePlatforms")).toList())
            out.incompatible.append(p.toString());
        if (out.status == QLatin1String("validation_error")) {
            out.error = out.message.isEmpty() ? QStringLiteral("No selected platform supports this content type.")
                                              : out.message;
            return out;
        }
        const QVariant successFlag = answer->value(QStringLiteral("success"));
        if (out.status == QLatin1String("error") && successFlag.typeId() == QMetaType::Bool && !successFlag.toBool()) {
            out.error = out.message.isEmpty() ? QStringLiteral("External publish failed.") : out.message;
            return out;
        }
    }
    if (success) {
        out.ok = true;
        return out;
    }
    const QString detail =
        answer && answer->contains(QStringLiteral("message")) ? out.message : QString::fromUtf8(trimmed);
    out.error = QStringLiteral("External publish failed (%1): %2").arg(status).arg(detail);
    return out;
}

QCoro::Task<WebhookOutcome> ExternalPublish::send(ExternalPublishInput input,
                                                  std::function<void(const QString &)> log) {
    if (const std::optional<QString> refusal = precondition(input)) {
        WebhookOutcome out;
        out.error = *refusal;
        co_return out;
    }
    const qint64 reviewMs = Clock::instance().nowMs();
    const qint64 videoMs = Clock::instance().nowMs();
    const QVariantMap request = body(input, reviewMs, videoMs);
    auto sending = ApiClient::postTo(ServerAddresses::Server::Automation, QString::fromLatin1(kPath), request,
                                     {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}});
    const ApiResponse response = co_await std::move(sending);
    if (log) {
        log(QStringLiteral("[PostCreator][External] response status=%1 body=%2")
                .arg(response.statusCode)
                .arg(response.text()));
        QStringList headers;
        for (const auto &[name, value] : response.headers)
            headers.append(QString::fromUtf8(name) + QStringLiteral(": ") + QString::fromUtf8(value));
        log(QStringLiteral("[PostCreator][External] response headers=") + headers.join(QStringLiteral(", ")));
    }
    WebhookOutcome outcome = readAnswer(response.statusCode, response.body);
    if (log && outcome.answered) {
        log(QStringLiteral("[PostCreator][External] status=%1 message=%2").arg(outcome.status, outcome.message));
        if (!outcome.warnings.isEmpty())
            log(QStringLiteral("[PostCreator][External] warnings=") + outcome.warnings.join(QStringLiteral(", ")));
        if (!outcome.incompatible.isEmpty())
            log(QStringLiteral("[PostCreator][External] incompatible=") +
                outcome.incompatible.join(QStringLiteral(", ")));
    }
    co_return outcome;
}

} // namespace qm
