#include "features/main/view/journal_post/post_ai_image.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <stdexcept>

namespace qm::post_ai_image {

namespace {

const QStringList kUrlKeys{QStringLiteral("image_url"),  QStringLiteral("generated_image_url"),
                           QStringLiteral("result_url"), QStringLiteral("output_url"),
                           QStringLiteral("media_url"),  QStringLiteral("url")};

class GenerationFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int g_waits = 0;

} // namespace

std::optional<QString> readString(const QVariantMap &map, const QStringList &keys) {
    for (const QString &key : keys) {
        const QString text = stringText(map.value(key)).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

std::optional<QString> extractExecutionId(const QVariantMap &doc) {
    return readString(doc, {QStringLiteral("execution_id"), QStringLiteral("executionId"), QStringLiteral("id")});
}

QString normalizeStatus(const QVariantMap &doc) {
    return readString(doc, {QStringLiteral("status"), QStringLiteral("state"), QStringLiteral("generation_status"),
                            QStringLiteral("result_status")})
        .value_or(QString())
        .toLower();
}

std::optional<QString> extractImageUrl(const QVariantMap &doc) {
    if (auto url = readString(doc, kUrlKeys))
        return url;
    if (auto url = readString(mapOf(doc.value(QStringLiteral("result"))), kUrlKeys))
        return url;
    return readString(mapOf(doc.value(QStringLiteral("output"))), kUrlKeys);
}

QString extractError(const QVariantMap &doc) {
    if (auto text =
            readString(doc, {QStringLiteral("error_message"), QStringLiteral("error"), QStringLiteral("message"),
                             QStringLiteral("failure_reason"), QStringLiteral("reason")}))
        return *text;
    if (auto text =
            readString(mapOf(doc.value(QStringLiteral("error"))), {QStringLiteral("message"), QStringLiteral("error")}))
        return *text;
    return QStringLiteral("Image generation failed");
}

bool isFinishedStatus(const QString &status) {
    static const QStringList words{"completed", "success", "succeeded", "done", "finished", "ready"};
    return words.contains(status);
}

bool isFailedStatus(const QString &status) {
    static const QStringList words{"failed",   "fail",    "error",     "cancelled", "canceled",
                                   "rejected", "timeout", "timed_out", "expired"};
    return words.contains(status);
}

Verdict judge(const QVariantMap &doc, const QString &executionId) {
    if (doc.isEmpty())
        return {};
    if (const auto id = extractExecutionId(doc); id && *id != executionId)
        return {};
    const QString status = normalizeStatus(doc);
    const std::optional<QString> url = extractImageUrl(doc);
    const bool finished = isFinishedStatus(status) || (status.isEmpty() && url);
    if (finished && url)
        return {Verdict::Kind::done, *url, {}};
    if (isFailedStatus(status))
        return {Verdict::Kind::failed, {}, extractError(doc)};
    return {};
}

QCoro::Task<QString> waitForImage(QString executionId, qint64 timeoutMs) {
    Completer<QString> result;
    platform::DocumentStore &store = platform::Platform::instance().documents();
    platform::ListenerRegistration listener = store.listen(
        platform::DocumentStore::doc(QStringLiteral("generation_processes/") + executionId),
        [result, executionId](const platform::DocumentSnapshot &snapshot) mutable {
            if (!snapshot.exists)
                return;
            const Verdict verdict = judge(snapshot.data, executionId);
            if (verdict.kind == Verdict::Kind::done)
                result.complete(verdict.imageUrl);
            else if (verdict.kind == Verdict::Kind::failed)
                result.completeError(GenerationFailed(verdict.error.toStdString()));
        },
        [result](const platform::DocumentStoreError &error) mutable {
            result.completeError(GenerationFailed(error.what()));
        });
    const Clock::TimerId timer = Clock::instance().schedule(timeoutMs, [result]() mutable {
        result.completeError(GenerationFailed("Image generation timed out after 2 minutes"));
    });
    std::exception_ptr failure;
    QString url;
    ++g_waits;
    try {
        auto waiting = result.future();
        url = co_await std::move(waiting);
    } catch (...) {
        failure = std::current_exception();
    }
    --g_waits;
    Clock::instance().cancel(timer);
    listener.remove();
    if (failure)
        std::rethrow_exception(failure);
    co_return url;
}

int waitsUnderWay() { return g_waits; }

} // namespace qm::post_ai_image
