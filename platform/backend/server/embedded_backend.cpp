#include "platform/backend/server/embedded_backend.h"
#include "platform/backend/server/store_refusal.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/embedded_auth.h"
#include "platform/backend/accounts/device_sign_in_routes.h"
#include "platform/backend/accounts/settings_routes.h"
#include "platform/backend/avatars/avatar_conversation_routes.h"
#include "platform/backend/avatars/avatar_creation.h"
#include "platform/backend/avatars/avatar_routes.h"
#include "platform/backend/avatars/recommendation_routes.h"
#include "platform/backend/avatars/story_routes.h"
#include "platform/backend/device/remote_routes.h"
#include "platform/backend/life/companion_routes.h"
#include "platform/backend/life/journal_routes.h"
#include "platform/backend/life/life_routes.h"
#include "platform/backend/life/meditation_routes.h"
#include "platform/backend/life/notification_routes.h"
#include "platform/backend/loops/action_required_routes.h"
#include "platform/backend/loops/activity_tools.h"
#include "platform/backend/loops/calendar_routes.h"
#include "platform/backend/loops/card_threads.h"
#include "platform/backend/loops/loop_asks.h"
#include "platform/backend/loops/loop_runs.h"
#include "platform/backend/loops/loop_tools.h"
#include "platform/backend/relay/agent_cancel.h"
#include "platform/backend/relay/chat_completions.h"
#include "platform/backend/relay/inference_relay.h"
#include "platform/backend/relay/model_list.h"
#include "platform/backend/social/editor_routes.h"
#include "platform/backend/social/feed_post_routes.h"
#include "platform/backend/social/feed_routes.h"
#include "platform/backend/social/media_publish_routes.h"
#include "platform/backend/social/music_routes.h"
#include "platform/backend/social/reels_routes.h"
#include "platform/backend/social/social_post_routes.h"
#include "platform/backend/social/studio_routes.h"
#include "platform/cloud/cloud_config.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>

#include <stdexcept>

namespace qm::platform {

using Bearer = DeviceChannelHub::Bearer;

namespace {

const QString kInferencePath = QStringLiteral("/api/agent/inference");
const QString kContextPath = QStringLiteral("/api/agent/context");
const QString kWebPath = QStringLiteral("/api/agent/web");
const QString kRecallPath = QStringLiteral("/api/agent/recall");

void logRequest(const QByteArray &method, const QString &path, int status, qint64 startedMs) {
    log::devLog(
        QStringLiteral("backend"),
        log::tagged(QStringLiteral("backend"), QStringLiteral("%1 %2 %3 (%4 ms)")
                                                   .arg(QString::fromLatin1(method), path, QString::number(status),
                                                        QString::number(Clock::instance().elapsedMs() - startedMs))));
}

// One error event and the end of the stream.
void streamError(const std::shared_ptr<HttpExchange> &exchange, const QString &message, const QString &code,
                 const QString &shortMessage) {
    exchange->beginEventStream();
    exchange->sendEvent(errorEvent(message, QVariantMap{{QString::fromUtf8("code"), code},
                                                        {QString::fromUtf8("retryable"), false},
                                                        {QString::fromUtf8("message"), shortMessage}}));
    exchange->endEventStream();
}

} // namespace

EmbeddedBackend::EmbeddedBackend(Options options, QObject *parent)
    : MainBackend(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this)),
      m_calls(new QObject(this)) {
    m_settings = std::make_shared<ModelProviderSettings>(m_options.modelFile, m_options.readStoredKey);
    if (m_options.contextFile.isEmpty())
        m_options.contextFile = QDir(ModelProviderSettings::configFolder()).filePath(QStringLiteral("context.md"));
    m_server = new LoopbackHttpServer(
        [this](HttpRequest request, std::shared_ptr<HttpExchange> exchange) {
            return serve(std::move(request), std::move(exchange));
        },
        this);
    m_deviceChannel =
        new DeviceChannelHub([this](const QByteArray &authorization) { return checkBearer(authorization); }, this);
    m_server->setUpgradeRoute(LoopbackHttpServer::UpgradeRoute{
        [this](const HttpRequest &request) { return m_deviceChannel->refusalOf(request); },
        [this](QTcpSocket *socket) { m_deviceChannel->adopt(socket); }});
    CompanionRoutes::attach(*m_deviceChannel);
    m_server->setBodyLimit([](const HttpRequest &head) { return bodyLimitFor(head); });
    m_server->setAdmission([this](const HttpRequest &head) -> std::optional<LoopbackHttpServer::Refusal> {
        if (EditorRoutes::isPage(head.method, head.path) || StudioRoutes::isPage(head.method, head.path) ||
            DeviceSignInRoutes::handles(head.method, head.path))
            return std::nullopt;
        if (const Bearer bearer = checkBearer(head.header("Authorization")); bearer.uid.isEmpty())
            return LoopbackHttpServer::Refusal{401, QVariantMap{{QStringLiteral("error"), bearer.refusal}}};
        return std::nullopt;
    });
    if (!m_server->listen())
        throw std::runtime_error("The embedded backend cannot listen on 127.0.0.1: " +
                                 m_server->errorString().toStdString());
    // Posts scheduled before the program last closed still go out at their time. The
    // program opens the document store only after it has bounded it on disk, which is
    // after the backend starts: then they are armed once the first signed request comes.
    if (Platform::instance().hasDocuments() && !Platform::instance().cloud())
        resumeScheduledPosts();
}

void EmbeddedBackend::resumeScheduledPosts(const QString &uid) {
    QString only;
    if (Platform::instance().cloud()) {
        if (uid.isEmpty() || m_scheduledPostsResumedFor.contains(uid))
            return;
        m_scheduledPostsResumedFor.insert(uid);
        only = uid;
    } else {
        if (m_scheduledPostsResumed)
            return;
        m_scheduledPostsResumed = true;
    }
    // The person's uid is the coroutine's own parameter: a capture would die with the lambda.
    spawn([](QString uid) -> QCoro::Task<void> {
        try {
            auto resuming = SocialPostRoutes::resumeScheduled(uid);
            co_await std::move(resuming);
        } catch (const std::exception &error) {
            log::print(log::tagged(QStringLiteral("backend"), QStringLiteral("scheduled posts were not resumed: ") +
                                                                  QString::fromUtf8(error.what())));
        }
    }(only));
}

EmbeddedBackend::~EmbeddedBackend() {
    // The clients first, then the requests under way, then the manager they use.
    delete m_server;
    m_server = nullptr;
    delete m_deviceChannel;
    m_deviceChannel = nullptr;
    delete m_calls;
    m_calls = nullptr;
    delete m_network;
    m_network = nullptr;
}

qsizetype EmbeddedBackend::bodyLimitFor(const HttpRequest &head) {
    // Uploads (multipart) and the model's conversations (pictures inlined) may be
    // large; every other body becomes a record of the store, taken whole on the
    // program's thread.
    if (head.path == kInferencePath || head.header("Content-Type").trimmed().toLower().startsWith("multipart/"))
        return LoopbackHttpServer::kMaxBodyBytes;
    return kMaxRecordBodyBytes;
}

QString EmbeddedBackend::notServedHere(const QString &path) {
    return path + QStringLiteral(" is not served by Quillmere on this computer");
}

QString EmbeddedBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

quint16 EmbeddedBackend::port() const { return m_server ? m_server->port() : 0; }

QByteArray EmbeddedBackend::signingKey() const {
    if (m_options.signingKey)
        return m_options.signingKey();
    auto *auth = dynamic_cast<EmbeddedAuth *>(&Platform::instance().auth());
    return auth ? auth->signingKey() : QByteArray();
}

QString EmbeddedBackend::projectId() const {
    if (m_options.signingKey)
        return QString::fromLatin1(kDefaultProjectId);
    auto *auth = dynamic_cast<EmbeddedAuth *>(&Platform::instance().auth());
    return auth ? auth->projectId() : QString::fromLatin1(kDefaultProjectId);
}

namespace {

// The token of an Authorization header "Bearer <token>", or why the header is not one.
struct HeaderToken {
    QString token;
    QString refusal;
};
HeaderToken bearerToken(const QByteArray &authorization) {
    const QByteArray value = authorization.trimmed();
    if (value.isEmpty())
        return {QString(), QStringLiteral("Sign in first: the request carries no ID token.")};
    const qsizetype space = value.indexOf(' ');
    if (space <= 0 || value.left(space).compare("Bearer", Qt::CaseInsensitive) != 0 ||
        value.mid(space + 1).trimmed().isEmpty())
        return {QString(), QStringLiteral("The Authorization header must be \"Bearer <ID token>\".")};
    return {QString::fromLatin1(value.mid(space + 1).trimmed()), QString()};
}

} // namespace

std::optional<QString> EmbeddedBackend::bearerRefusal(const QByteArray &authorization, const QByteArray &key,
                                                      const QDateTime &now, const QString &projectId) {
    const HeaderToken header = bearerToken(authorization);
    if (header.token.isEmpty())
        return header.refusal;
    if (key.isEmpty())
        return QStringLiteral("This backend cannot check ID tokens: the sign-in on this computer is not the "
                              "embedded one.");
    if (!EmbeddedAuth::verifyIdToken(header.token, key, now, projectId))
        return QStringLiteral("The ID token is not valid or has expired; sign in again.");
    return std::nullopt;
}

QString EmbeddedBackend::callerUid(const QByteArray &authorization) const { return checkBearer(authorization).uid; }

std::optional<EngineIdTokenCheck> EmbeddedBackend::engineTokenCheck() const {
    if (m_options.engineTokens)
        return m_options.engineTokens;
    if (m_options.signingKey)
        return std::nullopt;
    const CloudConfig *cloud = Platform::instance().cloud();
    if (!cloud)
        return std::nullopt;
    EngineIdTokenCheck check;
    check.projectId = cloud->projectId;
    check.publicKeys = cloud->publicKeys;
    check.emulator = !cloud->authEmulatorHost.isEmpty();
    return check;
}

DeviceChannelHub::Bearer EmbeddedBackend::checkBearer(const QByteArray &authorization) const {
    const QDateTime now = Clock::instance().now();
    const std::optional<EngineIdTokenCheck> engine = engineTokenCheck();
    if (!engine) {
        const QByteArray key = signingKey();
        if (const auto refusal = bearerRefusal(authorization, key, now, projectId()))
            return {QString(), *refusal};
        const auto claims = EmbeddedAuth::verifyIdToken(bearerToken(authorization).token, key, now, projectId());
        const QString uid = claims ? readString(*claims, "user_id") : QString();
        if (uid.isEmpty())
            return {QString(), QStringLiteral("The ID token names no account; sign in again.")};
        return {uid, QString()};
    }
    const HeaderToken header = bearerToken(authorization);
    if (header.token.isEmpty())
        return {QString(), header.refusal};
    const EngineIdTokenCheck::Verdict verdict = engine->verify(header.token, now);
    if (!verdict.claims)
        return {QString(), verdict.refusal};
    return {readString(*verdict.claims, "user_id"), QString()};
}

QCoro::Task<void> EmbeddedBackend::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange) {
    const qint64 startedMs = Clock::instance().elapsedMs();
    const QByteArray method = request.method;
    const QString path = request.path;
    std::exception_ptr failure;
    try {
        auto routing = route(std::move(request), exchange);
        co_await std::move(routing);
    } catch (...) {
        failure = std::current_exception();
    }
    // A record past the store's size is the request's size, not a fault here: 413, in
    // words, whichever route took it.
    if (failure && answerTooLarge(*exchange, failure))
        failure = nullptr;
    logRequest(method, path, exchange->status(), startedMs);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> EmbeddedBackend::route(HttpRequest request, std::shared_ptr<HttpExchange> exchange) {
    const QByteArray method = request.method;
    const QString path = request.path;

    if (EditorRoutes::isPage(method, path)) {
        EditorRoutes::serve(request, exchange);
    } else if (StudioRoutes::isPage(method, path)) {
        StudioRoutes::serve(request, exchange);
    } else if (DeviceSignInRoutes::handles(method, path)) {
        co_await DeviceSignInRoutes::serve(std::move(request), exchange, signingKey());
    } else if (const Bearer bearer = checkBearer(request.header("Authorization")); bearer.uid.isEmpty()) {
        exchange->respondError(401, bearer.refusal);
    } else if (resumeScheduledPosts(bearer.uid); RemoteRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await RemoteRoutes::serve(std::move(request), exchange, uid, m_deviceChannel);
    } else if (EditorRoutes::handles(path)) {
        EditorRoutes::serve(request, exchange);
    } else if (StudioRoutes::handles(path)) {
        StudioRoutes::serve(request, exchange);
    } else if (RecommendationRoutes::handles(path)) {
        RecommendationRoutes::serve(request, exchange, callerUid(request.header("Authorization")));
    } else if (ReelsRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await ReelsRoutes::serve(std::move(request), exchange, uid);
    } else if (FeedRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await FeedRoutes::serve(std::move(request), exchange, uid);
    } else if (MediaPublishRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await MediaPublishRoutes::serve(std::move(request), exchange, uid, m_settings, m_network);
    } else if (MusicRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await MusicRoutes::serve(std::move(request), exchange, uid);
    } else if (AvatarRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await AvatarRoutes::serve(std::move(request), exchange, uid);
    } else if (AvatarCreation::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await AvatarCreation::serve(std::move(request), exchange, uid);
    } else if (LoopRuns::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await LoopRuns::serve(std::move(request), exchange, uid);
    } else if (ActivityTools::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await ActivityTools::serve(std::move(request), exchange, uid);
    } else if (FeedPostRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await FeedPostRoutes::serve(std::move(request), exchange, uid);
    } else if (SocialPostRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await SocialPostRoutes::serve(std::move(request), exchange, uid);
    } else if (ActionRequiredRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await ActionRequiredRoutes::serve(std::move(request), exchange, uid);
    } else if (LoopAsks::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await LoopAsks::serve(std::move(request), exchange, uid);
    } else if (CardThreadRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await CardThreadRoutes::serve(std::move(request), exchange, uid);
    } else if (AgentCancel::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await AgentCancel::serve(std::move(request), exchange, uid, m_deviceChannel);
    } else if (CompanionRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await CompanionRoutes::serve(std::move(request), exchange, uid, m_deviceChannel, m_options.contextFile);
    } else if (SettingsRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await SettingsRoutes::serve(std::move(request), exchange, uid);
    } else if (ModelListRoutes::handles(path)) {
        co_await ModelListRoutes::serve(std::move(request), exchange, m_settings, m_network);
    } else if (JournalRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await JournalRoutes::serve(std::move(request), exchange, uid, m_settings, m_network);
    } else if (StoryRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await StoryRoutes::serve(std::move(request), exchange, uid, m_settings, m_network);
    } else if (CalendarRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await CalendarRoutes::serve(std::move(request), exchange, uid);
    } else if (MeditationRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await MeditationRoutes::serve(std::move(request), exchange, uid, m_settings, m_network);
    } else if (LifeRoutes::handles(path)) {
        LifeRoutes::serve(request, exchange);
    } else if (AvatarConversationRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        AvatarConversationRoutes::FrameSender sender = [hub = m_deviceChannel](const QString &to,
                                                                               const QVariantMap &frame) {
            if (hub)
                hub->sendToPerson(to, frame);
        };
        co_await AvatarConversationRoutes::serve(std::move(request), exchange, uid, std::move(sender));
    } else if (NotificationRoutes::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        NotificationRoutes::FrameSender sender = [hub = m_deviceChannel](const QString &to, const QVariantMap &frame) {
            if (hub)
                hub->sendToPerson(to, frame);
        };
        co_await NotificationRoutes::serve(std::move(request), exchange, uid, std::move(sender));
    } else if (LoopTools::handles(path)) {
        const QString uid = callerUid(request.header("Authorization"));
        co_await LoopTools::serve(std::move(request), exchange, uid);
    } else if (path == kInferencePath || path == kWebPath) {
        if (method != "POST") {
            exchange->respondError(405, QString::fromUtf8("Use POST for ") + path + QString::fromUtf8("."),
                                   {{"Allow", "POST"}});
        } else if (path == kInferencePath) {
            co_await serveInference(std::move(request), exchange);
        } else {
            co_await serveWeb(std::move(request), exchange);
        }
    } else if (path == kContextPath || path == kRecallPath) {
        if (method != "GET") {
            exchange->respondError(405, QString::fromUtf8("Use GET for ") + path + QString::fromUtf8("."),
                                   {{"Allow", "GET"}});
        } else if (path == kContextPath) {
            serveContext(exchange);
        } else {
            // Nothing remembers the person's history here: the search is not done, and
            // the answer says so rather than reporting that nothing was found.
            exchange->respondJson(501, QVariantMap{{QString::fromUtf8("success"), false},
                                                   {QString::fromUtf8("error"),
                                                    QString::fromUtf8("Searching your history is not served by "
                                                                      "Quillmere on this computer: nothing was "
                                                                      "searched.")}});
        }
    } else {
        exchange->respondError(404, notServedHere(path));
    }
}

QCoro::Task<void> EmbeddedBackend::serveInference(HttpRequest request, std::shared_ptr<HttpExchange> exchange) {
    // The body holds the whole conversation (megabytes after a long answer): it is
    // decoded, checked, turned into the provider's request and encoded again on a
    // worker, so that the program's thread never waits on work that grows with it.
    const QPointer<EmbeddedBackend> self(this);
    auto decoding = [bytes = std::move(request.body)]() -> std::optional<QVariantMap> {
        std::optional<QVariantMap> body = json::decodeMap(bytes);
        if (body && body->value(QString::fromUtf8("messages")).typeId() != QMetaType::QVariantList)
            body->remove(QString::fromUtf8("messages"));
        return body;
    };
    std::optional<QVariantMap> body = co_await runOnWorker(std::move(decoding));
    if (!self || exchange->isGone())
        co_return;
    if (!body) {
        exchange->respondError(400, QString::fromUtf8("The body must be a JSON object."));
        co_return;
    }
    if (!body->contains(QString::fromUtf8("messages"))) {
        exchange->respondError(400, QString::fromUtf8("\"messages\" must be a list of chat messages."));
        co_return;
    }

    const std::shared_ptr<ModelProviderSettings> settings = m_settings;
    auto loading = settings->load();
    const ModelProvider provider = co_await std::move(loading);
    if (!self || exchange->isGone())
        co_return;
    if (!provider.problem.isEmpty()) {
        streamError(exchange, provider.problem, QString::fromUtf8("model_unavailable"),
                    QString::fromUtf8("The model setting cannot be used."));
        co_return;
    }
    if (!provider.isSet()) {
        streamError(exchange, settings->missingProviderMessage(), QString::fromUtf8("model_unavailable"),
                    QString::fromUtf8("No model is set up on this computer."));
        co_return;
    }

    const QString providerKey = provider.baseUrl + QLatin1Char('\n') + provider.model;
    std::shared_ptr<QStringList> &refused = m_refusedFields[providerKey];
    if (!refused)
        refused = std::make_shared<QStringList>();
    const std::shared_ptr<QStringList> refusedHere = refused;
    // The models the server listed are read here, on the program's thread, for the worker.
    auto preparing = [inference = std::move(*body), model = provider.model, leftOut = QStringList(*refused),
                      offered = ModelListRoutes::offeredAt(provider.baseUrl)] {
        PreparedInference out;
        out.request = chatCompletionsRequest(inference, model, offered);
        for (const QString &field : leftOut)
            out.request.remove(field);
        out.encoded = json::encode(out.request);
        out.messageCount = out.request.value(QStringLiteral("messages")).toList().size();
        return out;
    };
    PreparedInference prepared = co_await runOnWorker(std::move(preparing));
    if (!self || exchange->isGone())
        co_return;
    log::devLog(QStringLiteral("backend"),
                log::tagged(QStringLiteral("backend"),
                            QStringLiteral("model call to %1/chat/completions (model %2, %3 messages)")
                                .arg(provider.shownBaseUrl(),
                                     prepared.request.value(QStringLiteral("model")).toString().isEmpty()
                                         ? QStringLiteral("the server's own")
                                         : prepared.request.value(QStringLiteral("model")).toString())
                                .arg(prepared.messageCount)));
    auto *relay =
        new InferenceRelay(*m_network, provider, settings->file(), std::move(prepared), refusedHere, exchange, m_calls);
    const Completer<void> answered = relay->answered();
    co_await answered;
}

QCoro::Task<void> EmbeddedBackend::serveWeb(HttpRequest request, std::shared_ptr<HttpExchange> exchange) {
    const std::optional<QVariantMap> body = json::decodeMap(request.body);
    const QString op = body ? readString(*body, "op") : QString();
    if (op == QLatin1String("search")) {
        exchange->respondJson(501, QVariantMap{{QString::fromUtf8("success"), false},
                                               {QString::fromUtf8("error"),
                                                QString::fromUtf8("Web search is not available: the embedded backend "
                                                                  "on this computer has no search provider.")}});
        co_return;
    }
    if (op != QLatin1String("fetch")) {
        exchange->respondJson(400, QVariantMap{{QString::fromUtf8("success"), false},
                                               {QString::fromUtf8("error"),
                                                QString::fromUtf8("Give {\"op\": \"fetch\", \"url\": ...}.")}});
        co_return;
    }
    auto fetching = fetchPage(m_calls, m_options.web, readString(*body, "url"));
    const WebFetchAnswer answer = co_await std::move(fetching);
    exchange->respondJson(answer.status, answer.body);
}

void EmbeddedBackend::serveContext(const std::shared_ptr<HttpExchange> &exchange) const {
    QString text;
    QFile file(m_options.contextFile);
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.read(kMaxContextBytes));
    exchange->respondJson(200, QVariantMap{{QStringLiteral("text"), text}});
}

} // namespace qm::platform
