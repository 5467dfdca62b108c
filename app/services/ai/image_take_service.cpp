#include "services/ai/image_take_service.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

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
            QJsonParseError parseError;
            const QJsonDocument document = answer.body.trimmed().isEmpty()
                                               ? QJsonDocument(QJsonObject())
                                               : QJsonDocument::fromJson(answer.body, &parseError);
            if (document.isNull())
                throw std::runtime_error("the picture's answer is not JSON");
            const auto object =
                document.isObject() ? std::optional<QVariantMap>(document.object().toVariantMap()) : std::nullopt;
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

const QStringList &ImageTakeService::aspectRatios() {
    static const QStringList ratios{QStringLiteral("1:1"),  QStringLiteral("4:5"),  QStringLiteral("3:4"),
                                    QStringLiteral("9:16"), QStringLiteral("16:9"), QStringLiteral("4:3"),
                                    QStringLiteral("5:4")};
    return ratios;
}

QString ImageTakeService::messageFor(const std::exception &error, const QString &fallback) {
    if (const auto *take = dynamic_cast<const ImageTakeException *>(&error))
        return take->message();
    if (const auto *api = dynamic_cast<const ApiError *>(&error)) {
        if (api->kind() == ApiError::Kind::Timeout)
            return QString::fromLatin1(kSlow);
        if (api->kind() == ApiError::Kind::Network)
            return QString::fromLatin1(kUnreachable);
    }
    const QString text = QString::fromUtf8(error.what()).toLower();
    if (text.contains(QLatin1String("failed host lookup")) || text.contains(QLatin1String("connection")))
        return QString::fromLatin1(kUnreachable);
    return fallback;
}

QString ImageTakeService::nearestAspect(qint64 width, qint64 height) {
    if (width < 1 || height < 1)
        return {};
    const double ratio = double(width) / double(height);
    QString best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QString &entry : aspectRatios()) {
        const double a = entry.section(QLatin1Char(':'), 0, 0).toDouble();
        const double b = entry.section(QLatin1Char(':'), 1, 1).toDouble();
        const double distance = std::abs(std::log(ratio / (a / b)));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = entry;
        }
    }
    return best;
}

QCoro::Task<QString> ImageTakeService::aspectOfUrl(QString url) {
    if (!url.startsWith(QLatin1String("http")))
        co_return QString();
    try {
        net::ReplyWait wait(net::manager().get(QNetworkRequest(QUrl(url))));
        const net::WaitEnd end = co_await wait.wait(kAspectTimeoutMs);
        if (end != net::WaitEnd::Finished || !wait.reply() ||
            wait.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            co_return QString();
        QBuffer buffer;
        buffer.setData(wait.reply()->readAll());
        buffer.open(QIODevice::ReadOnly);
        // Only the header is read: the size, never the pixels.
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!size.isValid())
            co_return QString();
        const QString aspect = nearestAspect(size.width(), size.height());
        co_return aspect;
    } catch (...) {
        co_return QString();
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
