#include "platform/backend/relay/model_list.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSet>
#include <QUrl>

namespace qm::platform {

namespace {

void logList(const QString &line) { log::print(log::tagged(QStringLiteral("backend"), line)); }

QString place() { return ModelProviderSettings::settingsPlace(); }

// The ids each server listed last (the backend serves on the UI thread only).
QHash<QString, QSet<QString>> &offered() {
    static QHash<QString, QSet<QString>> lists;
    return lists;
}

} // namespace

bool ModelListRoutes::handles(const QString &path) { return path == QLatin1String(kPath); }

QSet<QString> ModelListRoutes::offeredAt(const QString &baseUrl) { return offered().value(baseUrl); }

std::optional<QVariantList> ModelListRoutes::entriesOf(const QByteArray &body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject() || !document.object().value(QStringLiteral("data")).isArray())
        return std::nullopt;
    QVariantList entries;
    QSet<QString> seen;
    for (const QJsonValue &value : document.object().value(QStringLiteral("data")).toArray()) {
        const QJsonObject model = value.toObject();
        const QString id = model.value(QStringLiteral("id")).toString().trimmed();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        QVariantMap entry{{QStringLiteral("id"), id}, {QStringLiteral("label"), id}};
        // llama.cpp, vLLM and others tell the model's window under one of these names.
        for (const char *key : {"context_length", "max_model_len", "context_window"}) {
            const double tokens = model.value(QLatin1String(key)).toDouble();
            if (tokens > 0) {
                entry.insert(QStringLiteral("context_length"), qint64(tokens));
                break;
            }
        }
        entries.append(entry);
    }
    return entries;
}

QCoro::Task<ModelList> ModelListRoutes::ask(QNetworkAccessManager *network, ModelProvider provider, qint64 timeoutMs) {
    QNetworkRequest request(QUrl(provider.baseUrl + QStringLiteral("/models")));
    request.setRawHeader("Accept", "application/json");
    // The key never follows a redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!provider.apiKey.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + provider.apiKey.toUtf8());
    QPointer<QNetworkReply> reply = network->get(request);
    auto timedOut = std::make_shared<bool>(false);
    auto tooLong = std::make_shared<bool>(false);
    Completer<void> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLong](qint64 received, qint64) {
        if (received > kMaxListBytes && !*tooLong) {
            *tooLong = true;
            reply->abort();
        }
    });
    Timer limit;
    QObject::connect(&limit, &Timer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    limit.start(timeoutMs);
    co_await finished;
    ModelList list;
    if (!reply) {
        list.problem = QStringLiteral("The model list was not asked for to the end.");
        co_return list;
    }
    reply->deleteLater();
    const QString where = provider.shownBaseUrl();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*timedOut) {
        logList(QStringLiteral("the model list at %1 took more than %2 ms").arg(where).arg(timeoutMs));
        list.problem = QStringLiteral("The model server did not list its models within %1 seconds. Check that it is "
                                      "running and not busy, then try again.")
                           .arg(timeoutMs / 1000);
        co_return list;
    }
    if (*tooLong) {
        logList(QStringLiteral("the model list at %1 was longer than %2 bytes").arg(where).arg(kMaxListBytes));
        list.problem = QStringLiteral("What answers at the model server's address is not an OpenAI-compatible model "
                                      "server. Check the address in %1.")
                           .arg(place());
        co_return list;
    }
    if (status == 0) {
        logList(QStringLiteral("the model list at %1 could not be reached: %2").arg(where, reply->errorString()));
        list.problem = QStringLiteral("The model server could not be reached, so its models cannot be listed. Check "
                                      "that it is running and its address in %1.")
                           .arg(place());
        co_return list;
    }
    logList(QStringLiteral("the model list at %1 answered %2").arg(where).arg(status));
    if (status == 401 || status == 403) {
        list.problem = provider.apiKey.isEmpty()
                           ? QStringLiteral("The model server wants a key before it lists its models. Enter its key "
                                            "in %1.")
                                 .arg(place())
                           : QStringLiteral("The model server did not accept its key, so its models cannot be listed. "
                                            "Check the key in %1.")
                                 .arg(place());
        co_return list;
    }
    if (status == 404) {
        list.problem = QString::fromUtf8("The model server has no model list at its address. An OpenAI-compatible "
                                         "address usually ends in \u201c/v1\u201d: check it in %1.")
                           .arg(place());
        co_return list;
    }
    if (status >= 300 && status < 400) {
        list.problem = QStringLiteral("The model server sent the model list to another address. Enter that address "
                                      "in %1.")
                           .arg(place());
        co_return list;
    }
    if (status < 200 || status >= 300) {
        list.problem = QStringLiteral("The model server could not list its models just now. Try again in a moment, "
                                      "or look at its log.");
        co_return list;
    }
    list.models = entriesOf(reply->read(kMaxListBytes + 1));
    if (!list.models)
        list.problem = QStringLiteral("What answers at the model server's address is not an OpenAI-compatible model "
                                      "server. Check the address in %1.")
                           .arg(place());
    co_return list;
}

QCoro::Task<void> ModelListRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange,
                                         std::shared_ptr<ModelProviderSettings> settings,
                                         QNetworkAccessManager *network) {
    if (request.method != "GET") {
        exchange->respondError(405, QStringLiteral("Use GET for %1.").arg(QLatin1String(kPath)), {{"Allow", "GET"}});
        co_return;
    }
    auto loading = settings->load();
    const ModelProvider provider = co_await std::move(loading);
    if (!provider.problem.isEmpty() || !provider.isSet()) {
        const QString why =
            provider.problem.isEmpty()
                ? QStringLiteral("No model server is set up on this computer. Set its address in %1.").arg(place())
                : provider.problem;
        exchange->respondJson(503, QVariantMap{{QStringLiteral("detail"), why}});
        co_return;
    }
    auto asking = ask(network, provider);
    const ModelList list = co_await std::move(asking);
    if (!list.models) {
        exchange->respondJson(502, QVariantMap{{QStringLiteral("detail"), list.problem}});
        co_return;
    }
    QSet<QString> ids;
    for (const QVariant &entry : *list.models)
        ids.insert(entry.toMap().value(QStringLiteral("id")).toString());
    offered().insert(provider.baseUrl, ids);
    QVariantMap catalogue{{QStringLiteral("models"), *list.models}};
    if (!provider.model.isEmpty())
        catalogue.insert(QStringLiteral("default"), provider.model);
    exchange->respondJson(200, catalogue);
}

} // namespace qm::platform
