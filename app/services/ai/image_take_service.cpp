#include "services/ai/image_take_service.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

bool retryable(int status) {
    static const QSet<int> busy{0, 429, 502, 503, 504, 522, 524};
    return busy.contains(status);
}

struct Answer {
    int status = 0;
    QByteArray body;
};

// One attempt; no answer (token failure, transport failure, time-out) is status 0.
QCoro::Task<Answer> attempt(QByteArray body, QByteArray key) {
    Answer answer;
    try {
        platform::AuthService &auth = platform::Platform::instance().auth();
        const QString token = co_await auth.idToken();
        QNetworkRequest request(QUrl(EnvConfig::websiteBaseUrl() + QString::fromLatin1(ImageTakeService::kPath)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("Idempotency-Key", key);
        net::ReplyWait wait(net::manager().post(request, body));
        const net::WaitEnd end = co_await wait.wait(ImageTakeService::kAttemptTimeoutMs);
        if (end == net::WaitEnd::Finished && wait.reply() && net::answeredWithStatus(*wait.reply())) {
            answer.status = wait.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            answer.body = wait.reply()->readAll();
        }
    } catch (...) {
        answer = Answer{};
    }
    co_return answer;
}

} // namespace

QString ImageTakeService::idempotencyKey() {
    const quint64 ms = static_cast<quint64>(Clock::instance().now().toMSecsSinceEpoch());
    const quint32 random = QRandomGenerator::global()->bounded(1u << 30);
    return QStringLiteral("imgtake-") + QString::number(ms, 36).toLower() + QLatin1Char('-') +
           QString::number(random, 36).toLower();
}

QVariantMap ImageTakeService::requestBody(const QString &aspectRatio, bool edit, const QString &prompt,
                                          const QStringList &references, const std::optional<QString> &model) {
    const bool editing = edit && !references.isEmpty();
    QVariantMap body{{QStringLiteral("prompt"),
                      editing ? QString::fromLatin1(kEditInstruction) + QLatin1Char(' ') + prompt : prompt},
                     {QStringLiteral("aspectRatio"), aspectRatio},
                     {QStringLiteral("surface"), QStringLiteral("agent_chat")}};
    if (!references.isEmpty())
        body.insert(QStringLiteral("referenceImages"), references);
    if (model && !model->isEmpty())
        body.insert(QStringLiteral("model"), *model);
    if (editing)
        body.insert(QStringLiteral("edit"), true);
    return body;
}

QCoro::Task<ImageTake> ImageTakeService::generate(QString aspectRatio, bool edit, QString prompt,
                                                  QStringList references, std::optional<QString> model) {
    if (!platform::Platform::instance().auth().currentUser())
        throw ImageTakeException(QStringLiteral("Sign in again, then try once more."));
    const QByteArray key = idempotencyKey().toUtf8();
    const QByteArray body = json::encode(requestBody(aspectRatio, edit, prompt, references, model));
    const QDateTime started = Clock::instance().now();
    for (int n = 1;; ++n) {
        auto sending = attempt(body, key);
        const Answer answer = co_await std::move(sending);
        if (answer.status == 200) {
            const auto object = answer.body.trimmed().isEmpty() ? std::optional<QVariantMap>(QVariantMap())
                                                                : json::decodeMap(answer.body);
            const QString url = object ? stringText(object->value(QStringLiteral("url"))) : QString();
            if (!url.startsWith(QLatin1String("http")))
                throw ImageTakeException(QStringLiteral("The picture came back without a link. Try again."));
            ImageTake take{url, std::nullopt};
            if (object && object->contains(QStringLiteral("modelId")) &&
                !object->value(QStringLiteral("modelId")).isNull())
                take.modelId = stringText(object->value(QStringLiteral("modelId")));
            co_return take;
        }
        const bool inWindow = started.msecsTo(Clock::instance().now()) <= kRetryWindowMs;
        if (!retryable(answer.status) || !inWindow)
            throw ImageTakeException(reasonFor(answer.status, answer.body));
        co_await qm::delay(std::min<qint64>(n * kPauseStepMs, kPauseMaxMs));
    }
}

QString ImageTakeService::reasonFor(int status, const QByteArray &body, const QString &fallback) {
    if (status == 0)
        return QString::fromLatin1(kUnreachable);
    QString server;
    if (const auto object = json::decodeMap(body)) {
        const QVariant said = object->contains(QStringLiteral("statusMessage"))
                                  ? object->value(QStringLiteral("statusMessage"))
                                  : object->value(QStringLiteral("message"));
        if (!said.isNull())
            server = stringText(said);
    }
    return server.isEmpty() ? fallback : server;
}

QVariantMap ImageTakeService::contextWithNewTake(const std::optional<QVariantMap> &context, const QString &cardUrl,
                                                 const QString &newUrl, const QString &aspectRatio,
                                                 const std::optional<QString> &modelId, const QString &prompt,
                                                 const QStringList &references) {
    QStringList takes;
    const QVariant known = context ? context->value(QStringLiteral("takes")) : QVariant();
    const QVariantList list = known.toList();
    if (known.typeId() == QMetaType::QVariantList && !list.isEmpty()) {
        for (const QVariant &t : list) {
            if (t.typeId() == QMetaType::QString && !t.toString().isEmpty())
                takes.append(t.toString());
        }
    } else if (!cardUrl.isEmpty()) {
        takes.append(cardUrl);
    }
    takes.removeAll(newUrl);
    takes.append(newUrl);
    QVariantMap out = context.value_or(QVariantMap());
    out.insert(QStringLiteral("cardKind"), QStringLiteral("image-gen"));
    out.insert(QStringLiteral("prompt"), prompt);
    // Lists as the stored context keeps them (JSON arrays), not as string lists.
    out.insert(QStringLiteral("references"), QVariant(references).toList());
    out.insert(QStringLiteral("aspectRatio"), aspectRatio);
    if (modelId && !modelId->isEmpty())
        out.insert(QStringLiteral("model"), *modelId);
    out.insert(QStringLiteral("takes"), QVariant(takes).toList());
    out.insert(QStringLiteral("takeIndex"), qint64(takes.size() - 1));
    out.insert(QStringLiteral("takeCount"), qint64(takes.size()));
    return out;
}

} // namespace qm
