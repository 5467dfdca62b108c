#pragma once
// The embedded main backend: a loopback HTTP server (127.0.0.1, a free port) with the
// main backend's main-road endpoints, for a machine that has no remote one.
//
// Every request must carry "Authorization: Bearer <ID token>" with a token of the
// embedded sign-in (checked with EmbeddedAuth::verifyIdToken and the signing key of
// the running EmbeddedAuth), or, while the program runs on the cloud (a CloudConfig
// installed in the platform), a token of the engine's sign-in (EngineIdTokenCheck:
// RS256 against the configured public keys; the Authentication emulator's unsigned
// tokens only while that emulator is configured); anything else gets 401 {"error": ...}. The website's
// editor pages are the exception: a browser shows them, without a token.
//
//   POST /api/agent/inference   the model call, relayed to the OpenAI-compatible
//                               provider of ModelProviderSettings (InferenceRelay);
//                               with no provider set, one error event saying what to set
//   GET  /api/agent/context     {"text": <config>/quillmere/context.md, or ""}
//   POST /api/agent/web         {"op":"fetch","url":...}: the page as text (fetchPage);
//                               {"op":"search"}: 501, there is no search provider here
//   GET  /api/agent/recall      {"results": []}: nothing is remembered here
//   GET  /ws/device-channel     the device channel, a WebSocket (DeviceChannelHub):
//                               this computer registers, gets its roster and serves
//                               the tool requests sent through deviceChannel()
//   /avatars/...                the first run's avatar creation (AvatarCreation,
//                               avatar_creation.h): the person's own name, description
//                               and picture, no picture generation
//   /api/v1/loops/{id}/run/...  the card run protocol (claim, beat, report, reclaim) and
//   /api/v1/loops/{id}/continue the person's continue and answer (LoopRuns,
//   /api/v1/loops/{id}/answer   loop_runs.h), on the person's stored cards
//   /api/agent/tools/loops/execute, /api/agent/tools/sessions/execute,
//   /api/agent/sessions[/stop]  the card and run tools (LoopTools, loop_tools.h)
//   POST /api/agent/cancel      stops a live agent turn through the device running it
//                               (AgentCancel, agent_cancel.h)
//   /api/agent/server-tools/activity_run/execute, .../request_decision/execute
//                               the turn's activity card (ActivityTools, activity_tools.h)
//   /api/v1/notifications/action-required/..., /api/v1/content-plans/...,
//   POST /api/studio/social-draft/request-approval
//                               the approval queue's stand-ins (ActionRequiredRoutes,
//                               action_required_routes.h)
//   POST /api/v1/asks/{id}/{verb} the person's verdict on a caught card (LoopAsks,
//                               loop_asks.h)
//   POST /api/v1/card-threads   opens or makes the conversation of one of the person's
//                               cards (CardThreadRoutes, card_threads.h)
//   POST /api/v1/avatar/conversations/...  the avatar-to-avatar threads: get-or-create,
//                               messages, read, clear (AvatarConversationRoutes,
//                               avatar_conversation_routes.h)
//   GET /, /ai, /ai/board, ...  the website's editor pages, the website tool "editors"
//   and the hand-off, export     and the 404s of what the website publishes: not served
//   worker, video driver, ...    here (EditorRoutes, editor_routes.h)
//   /api/agent/companion/...    the desktop companion's lease, bundle, deliveries and
//                               pulses and the stored nights (CompanionRoutes,
//                               companion_routes.h)
//   /api/music/recommendations/{avatar}, the song generators
//                               the songs published here, most viewed first; the
//                               cover, journal song and music video starts 404 at
//                               once (MusicRoutes, music_routes.h)
//   anything else               404 {"error": notServedHere(path)}: the second backend, the
//                               website and the automation server fall back to this
//                               backend too, and what it does not serve is answered
//                               at once rather than sent off the machine
//
// Request bodies are bounded on their head alone (413 with a message that gives both
// sizes): uploads (multipart) and the model call take up to the server's 64 MiB, every
// other request kMaxRecordBodyBytes (its body becomes a stored record).
//
// Request lines go to the developer log channel "backend" without tokens, bodies or
// queries.

#include "platform/auth/embedded_auth.h"
#include "platform/auth/engine_id_token.h"
#include "platform/backend/device/device_channel_hub.h"
#include "platform/backend/relay/model_provider.h"
#include "platform/backend/relay/web_fetch.h"
#include "platform/backend/server/http_server.h"
#include "platform/backend/server/main_backend.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qm::platform {

struct EmbeddedBackendOptions {
    // The key that checks ID tokens; empty means the key of the platform's
    // EmbeddedAuth (none when the platform's sign-in is another kind: every request
    // is then refused).
    std::function<QByteArray()> signingKey;
    // The check of the engine's ID tokens; none means the platform's cloud
    // configuration's (none there either: the embedded sign-in's tokens).
    std::optional<EngineIdTokenCheck> engineTokens;
    // The provider setting's file; empty means ModelProviderSettings::defaultFile().
    QString modelFile;
    // Reads the key kept in the secure store; empty means the platform's store.
    ModelProviderSettings::StoredKeyReader readStoredKey;
    // The context text's file; empty means <config>/quillmere/context.md.
    QString contextFile;
    WebFetchOptions web;
};

class EmbeddedBackend final : public MainBackend {
    Q_OBJECT
public:
    using Options = EmbeddedBackendOptions;

    static constexpr qsizetype kMaxContextBytes = 256 * 1024;
    static constexpr qsizetype kMaxRecordBodyBytes = 4 * 1024 * 1024;
    // The longest body taken for a request with this head.
    static qsizetype bodyLimitFor(const HttpRequest &head);
    // The error of every path this backend does not serve.
    // The error of a path it does not serve: the path, then " is not served by Quillmere
    // on this computer".
    static QString notServedHere(const QString &path);

    // Listens at once; throws std::runtime_error when no port can be had.
    explicit EmbeddedBackend(Options options = Options(), QObject *parent = nullptr);
    ~EmbeddedBackend() override;

    QString baseUrl() const override;
    quint16 port() const;
    // The device channel served on the same port.
    DeviceChannelHub &deviceChannel() const { return *m_deviceChannel; }

    // The person a request's Authorization header names, or why it is refused: the
    // check of engineTokenCheck() when there is one, else bearerRefusal's.
    DeviceChannelHub::Bearer checkBearer(const QByteArray &authorization) const;
    // The engine's token check in force: the options', else the platform's cloud's.
    std::optional<EngineIdTokenCheck> engineTokenCheck() const;

    // Why a request with this Authorization header is refused, or nothing when its
    // bearer token is a valid ID token of projectId's sign-in for key at now.
    static std::optional<QString> bearerRefusal(const QByteArray &authorization, const QByteArray &key,
                                                const QDateTime &now,
                                                const QString &projectId = QString::fromLatin1(kDefaultProjectId));

private:
    // Arms the scheduled posts an earlier run left, once; needs the document store open.
    // On the cloud engine, once for each person who signs a request (uid), their own cards
    // only; on the embedded store, everyone's at once.
    void resumeScheduledPosts(const QString &uid = {});
    bool m_scheduledPostsResumed = false;
    QSet<QString> m_scheduledPostsResumedFor;
    QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange);
    // The route of the request; serve() around it answers what a route leaves unanswered.
    QCoro::Task<void> route(HttpRequest request, std::shared_ptr<HttpExchange> exchange);
    QCoro::Task<void> serveInference(HttpRequest request, std::shared_ptr<HttpExchange> exchange);
    QCoro::Task<void> serveWeb(HttpRequest request, std::shared_ptr<HttpExchange> exchange);
    void serveContext(const std::shared_ptr<HttpExchange> &exchange) const;
    QByteArray signingKey() const;
    // The project whose ID tokens are taken (the platform's EmbeddedAuth's).
    QString projectId() const;
    // The user id of the request's (valid) ID token.
    QString callerUid(const QByteArray &authorization) const;

    Options m_options;
    QNetworkAccessManager *m_network = nullptr;
    // Parent of the requests under way (relays, page reads), deleted before the
    // network manager.
    QObject *m_calls = nullptr;
    LoopbackHttpServer *m_server = nullptr;
    DeviceChannelHub *m_deviceChannel = nullptr;
    std::shared_ptr<ModelProviderSettings> m_settings;
    // Per provider address and model: the optional request fields it refused.
    QHash<QString, std::shared_ptr<QStringList>> m_refusedFields;
};

} // namespace qm::platform
