#include "services/notification/notification_service.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/loops/model/time/loop_time.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/log_folder.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/loops/loops_repository.h"
#include "services/notification/desktop_toasts.h"
#include "services/notification/local_notifications.h"
#include "services/notification/notification_ids.h"
#include "services/notification/notification_navigation.h"
#include "services/notification/notification_tap_plan.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <exception>

namespace qm {

namespace {

// The one local notifications instance every notification of the program is shown through.
LocalNotifications &localNotifications() { return LocalNotifications::instance(); }

const QString kReplyInput = QStringLiteral("reply_input");

void actionLine(const QString &message) { log::print(QStringLiteral("📬 [ACTION] ") + message); }
void serviceNotice(const QString &message) { log::print(QStringLiteral("📬 [NOTIFICATION] ") + message); }

NotificationService::ToastSide &toastSide() {
    static NotificationService::ToastSide side;
    return side;
}

QObject *actionTimerContext() {
    static QObject *context = new QObject();
    return context;
}

QString dataText(const QVariantMap &data, const QString &key) { return textForm(data.value(key)).trimmed(); }

bool isQuickAction(const QString &argument) {
    static const QStringList prefixes{
        QStringLiteral("qr_"),      QStringLiteral("react_"),  QStringLiteral("ans_"),        QStringLiteral("day_"),
        QStringLiteral("approve:"), QStringLiteral("reject:"), QStringLiteral("reply_input:")};
    if (!argument.contains(QLatin1Char(':')))
        return false;
    return std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString &p) { return argument.startsWith(p); });
}

// The signed-in account, waiting up to the given time for a sign-in. The sign-in
// service may go while it waits (the platform's services made anew): then nobody is
// known to be signed in, and nothing of the service that went is read. The time limit
// is stopped with the wait: a sign-in that ends it leaves nothing on the clock.
QCoro::Task<std::optional<platform::AuthUser>> signedInWithin(qint64 ms) {
    const QPointer<platform::AuthService> auth = &platform::Platform::instance().auth();
    if (auto user = auth->currentUser())
        co_return user;
    Completer<void> done;
    const QMetaObject::Connection watch = QObject::connect(
        auth, &platform::AuthService::authStateChanged, [done](const std::optional<platform::AuthUser> &user) mutable {
            if (user)
                done.complete();
        });
    Timer limit;
    QObject::connect(&limit, &Timer::timeout, [done]() mutable { done.complete(); });
    limit.start(ms);
    co_await done;
    limit.stop();
    QObject::disconnect(watch);
    if (!auth)
        co_return std::nullopt;
    co_return auth->currentUser();
}

// The answer the backend did not take: the person is told so they can answer again.
void tellNotDelivered(const NotificationActionReport &report, const QString &reason, const QString &detail) {
    actionLine(QStringLiteral("answer ") + report.actionId + QStringLiteral(" for ") + report.notificationId +
               QStringLiteral(" NOT delivered: ") + reason);
    if (!NotificationService::isAnswer(report))
        return;
    const bool approval = report.notificationId.startsWith(QLatin1String("approval_"));
    NotificationService::showTurnCompletedLocally(
        detail.isEmpty() ? QStringLiteral("Tap to open it and answer again.") : detail, report.conversationId,
        QStringLiteral("Couldn't send your answer"), report.loopId, approval ? QStringLiteral("approvals") : QString());
}

QCoro::Task<void> reportQuietly(NotificationActionReport report) {
    auto reporting = NotificationService::reportActionToServer(std::move(report));
    co_await std::move(reporting);
}

QCoro::Task<void> fireQuietly(QString endpoint, QVariantMap data) {
    auto firing = NotificationService::fireApiAction(std::move(endpoint), std::move(data));
    co_await std::move(firing);
}

QCoro::Task<void> surfaceApp() {
    if (!toastSide().surfaceApp)
        co_return;
    auto surfacing = toastSide().surfaceApp();
    co_await std::move(surfacing);
}

NotificationActionReport reportFor(const QString &actionId, const QString &notificationId, const QVariantMap &data) {
    NotificationActionReport report;
    report.actionId = actionId;
    report.notificationId = notificationId;
    report.loopId = scalarText(data.value(QStringLiteral("loop_id")));
    report.questionId = scalarText(data.value(QStringLiteral("question_id")));
    report.conversationId = scalarText(data.value(QStringLiteral("conversationId")));
    report.actionLabel = NotificationService::labelForAction(data, actionId).value_or(QString());
    return report;
}

// Carries out a tapped envelope action by its type.
void actByType(const NotificationActionModel &action, const QVariantMap &payload, const QString &payloadText,
               const std::optional<QString> &typed) {
    switch (action.type) {
    case NotificationActionType::deeplink:
        if (const std::optional<QString> link = action.linkFor(payload)) {
            QVariantMap withLink = payload;
            withLink.insert(QStringLiteral("url"), *link);
            NotificationService::navigateWhenReady(QStringLiteral("open_url"), withLink);
        } else if (action.id == QLatin1String("create_post")) {
            if (NotificationService::isJournalNotification(payload))
                NotificationService::navigateWhenReady(QStringLiteral("journal"), payload);
            else
                spawn(NotificationService::navigateToAgentChatForCreation(payload));
        } else if (action.route && !action.route->isEmpty()) {
            NotificationService::navigateWhenReady(*action.route, payload);
        } else {
            NotificationService::processNotificationPayload(payloadText);
        }
        break;
    case NotificationActionType::apiCall:
        if (action.submitEndpoint && !action.submitEndpoint->isEmpty())
            spawn(fireQuietly(*action.submitEndpoint, payload));
        break;
    case NotificationActionType::input:
        if (typed && !typed->isEmpty())
            NotificationService::handleInlineReply(payload, *typed);
        break;
    case NotificationActionType::schedule:
        spawn(NotificationService::scheduleLocalReminder(payload, action.delayMinutes()));
        break;
    case NotificationActionType::dismiss:
        break;
    }
}

} // namespace

void NotificationService::setToastSide(ToastSide side) { toastSide() = std::move(side); }

QCoro::Task<void> NotificationService::initialize() {
    try {
        if (!cardOpener)
            cardOpener = &NotificationService::openActivityCard;
        if (!initialized) {
            initialized = true;
            localNotifications().initialize();
            QObject::connect(
                &DesktopToasts::instance(), &DesktopToasts::activated, &DesktopToasts::instance(),
                [](const QString &argument, const std::optional<QString> &payload, const QVariantMap &inputs) {
                    spawn(handleToastActivation(argument, payload, inputs));
                });
        }
    } catch (const std::exception &e) {
        log::print(QStringLiteral("Error initializing notification service: ") + QString::fromUtf8(e.what()));
    }
    co_return;
}

void NotificationService::showTurnCompletedLocally(const QString &text, const QString &conversationId,
                                                   const QString &title, const QString &loopId, const QString &route) {
    try {
        LocalNotification notice;
        // One notice per conversation: its id is drawn from the conversation's id.
        notice.id = static_cast<int>(qHash(conversationId) & 0x3fffffff);
        notice.title = title;
        notice.text = text;
        notice.channelId = QString::fromLatin1(kTurnChannelId);
        notice.channelName = QStringLiteral("Agent replies");
        QVariantMap payload{{QStringLiteral("type"), QStringLiteral("agent_ping")},
                            {QStringLiteral("source"), QStringLiteral("local")},
                            {QStringLiteral("conversationId"), conversationId}};
        if (!loopId.isEmpty())
            payload.insert(QStringLiteral("loop_id"), loopId);
        if (!route.isEmpty())
            payload.insert(QStringLiteral("route"), route);
        notice.payload = QString::fromUtf8(json::encode(payload));
        localNotifications().show(notice);
        serviceNotice(QStringLiteral("announced a finished turn locally for ") + conversationId);
    } catch (const std::exception &e) {
        serviceNotice(QStringLiteral("local turn announcement failed: ") + QString::fromUtf8(e.what()));
    }
}

// ---- the tap -----------------------------------------------------------------------

QCoro::Task<void> NotificationService::handleToastActivation(QString argument, std::optional<QString> payload,
                                                             QVariantMap inputs) {
    NotificationTapResponse response;
    if (!argument.isEmpty()) {
        response.actionId = argument;
        response.kind = NotificationTapResponse::Kind::action;
    }
    response.payload = payload;
    response.inputs = inputs;
    const QString typed = scalarText(inputs.value(kReplyInput));
    if (!typed.isEmpty())
        response.input = typed;
    auto handling = handleNotificationTap(std::move(response));
    co_await std::move(handling);
}

QCoro::Task<void> NotificationService::handleNotificationTap(NotificationTapResponse response) {
    std::optional<QString> actionId = response.actionId;
    // A body tap that carries the payload as its action id.
    if (actionId) {
        qsizetype first = 0;
        while (first < actionId->size() && actionId->at(first).isSpace())
            ++first;
        if (actionId->mid(first).startsWith(QLatin1Char('{')))
            actionId.reset();
    }
    const QString kind =
        response.kind == NotificationTapResponse::Kind::action ? QStringLiteral("action") : QStringLiteral("body");
    const QString shownAction = actionId.value_or(QString());
    serviceNotice(QStringLiteral("tap received: type=") + kind + QStringLiteral(" actionId=") + shownAction);
    tapLog(QStringLiteral("tap type=") + kind + QStringLiteral(" action=") +
           (actionId ? *actionId : QStringLiteral("(body)")));
    const QString argument = actionId.value_or(QString());
    const qsizetype colon = argument.indexOf(QLatin1Char(':'));

    // A due card's "Done" and "In 1 hour".
    if (argument.startsWith(QLatin1String("loop_")) && colon >= 0) {
        auto acting = handleLoopToastAction(argument);
        co_await std::move(acting);
        co_return;
    }
    // Quick actions: only reported, with what the toast kept; nothing opens.
    if (isQuickAction(argument)) {
        const QString action = argument.left(colon);
        const QString key = argument.mid(colon + 1);
        const QVariantMap data =
            (toastSide().dataForToast ? toastSide().dataForToast(key) : std::nullopt).value_or(QVariantMap());
        NotificationActionReport report = reportFor(action, key, data);
        if (action == kReplyInput) {
            QString typed = scalarText(response.inputs.value(kReplyInput));
            if (typed.isEmpty())
                typed = response.input.value_or(QString());
            typed = typed.trimmed();
            if (typed.isEmpty())
                co_return;
            report.inputText = typed;
        }
        spawn(reportQuietly(report));
        co_return;
    }
    // Link buttons of the toast's envelope: reported, then their card or address.
    if (colon >= 0 && toastSide().linkActionFor) {
        const QString action = argument.left(colon);
        const QString key = argument.mid(colon + 1);
        const std::optional<QVariantMap> data = toastSide().dataForToast ? toastSide().dataForToast(key) : std::nullopt;
        if (const std::optional<QVariantMap> link = toastSide().linkActionFor(argument, data)) {
            NotificationActionReport report;
            report.actionId = action;
            report.notificationId = key;
            report.actionLabel = scalarText(link->value(QStringLiteral("label")));
            spawn(reportQuietly(report));
            const QString card = scalarText(link->value(QStringLiteral("card_id"))).trimmed();
            if (scalarText(link->value(QStringLiteral("route"))) == QLatin1String("open_card") &&
                NotificationTapPlan::isCardId(card)) {
                spawn(surfaceApp());
                if (toastSide().openActivityCard)
                    toastSide().openActivityCard(card);
                else
                    openActivityCard(card);
            } else {
                try {
                    const NotificationActionModel model = NotificationActionModel::fromJson(*link);
                    if (const std::optional<QString> address = model.linkFor(data))
                        navigation().openExternal(QUrl(*address));
                } catch (...) {
                }
            }
            co_return;
        }
    }
    spawn(surfaceApp());
    if (!response.payload)
        co_return;
    // A toast's button carries "<action id>:<toast key>": the action is its id.
    const QString tapped = colon >= 0 ? argument.left(colon) : argument;
    const QString payloadText = *response.payload;
    json::DecodeError error;
    const std::optional<QVariantMap> decoded = json::decodeMap(payloadText.toUtf8(), &error);
    if (!decoded) {
        serviceNotice(QStringLiteral("Failed to parse tap payload: ") + error.message);
        co_return;
    }
    const QVariantMap payload = *decoded;
    const QString notificationId = dataText(payload, QStringLiteral("notification_id"));
    if (tapped.isEmpty()) {
        if (!notificationId.isEmpty()) {
            NotificationActionReport opened;
            opened.actionId = QStringLiteral("opened");
            opened.notificationId = notificationId;
            spawn(reportQuietly(opened));
        }
        processNotificationPayload(payloadText);
        co_return;
    }
    serviceNotice(QStringLiteral("Action button tapped: ") + tapped);
    if (payload.contains(QStringLiteral("notification_id"))) {
        NotificationActionReport report = reportFor(tapped, notificationId, payload);
        if (response.input && !response.input->isEmpty())
            report.inputText = *response.input;
        spawn(reportQuietly(report));
    }
    const std::optional<InteractiveEnvelope> envelope = InteractiveEnvelope::fromFcmData(payload);
    const NotificationActionModel *action = envelope ? envelope->action(tapped) : nullptr;
    if (!action) {
        handleWellKnownAction(tapped, payload, response.input);
        co_return;
    }
    actByType(*action, payload, payloadText, response.input);
}

// ---- actions -----------------------------------------------------------------------

void NotificationService::handleWellKnownAction(const QString &actionId, const QVariantMap &data,
                                                const std::optional<QString> &typed) {
    if (actionId == kReplyInput) {
        if (typed && !typed->isEmpty())
            handleInlineReply(data, *typed);
    } else if (actionId == QLatin1String("create_post")) {
        if (isJournalNotification(data))
            navigateWhenReady(QStringLiteral("journal"), data);
        else
            executeOrDeferCreatePost(data);
    } else if (actionId == QLatin1String("open_chat")) {
        QString route;
        for (const char *key : {"route", "deep_link", "deepLink"}) {
            const QString candidate = dataText(data, QString::fromLatin1(key));
            if (!candidate.isEmpty() && candidate.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0) {
                route = candidate;
                break;
            }
        }
        navigateWhenReady(routeOpensPostApprovals(route) ? route : QStringLiteral("agent_chat"), data);
    } else if (actionId == QLatin1String("open_journal")) {
        navigateWhenReady(QStringLiteral("journal"), data);
    } else if (actionId == QLatin1String("preview")) {
        navigateWhenReady(QStringLiteral("queue_review"), data);
    } else if (actionId == QLatin1String("approve")) {
        handleApprovalAction(data);
    } else if (actionId == QLatin1String("reject") || actionId == QLatin1String("review_drafts")) {
        navigateWhenReady(QStringLiteral("approvals"), data);
    } else if (actionId == QLatin1String("snooze")) {
        spawn(scheduleLocalReminder(data, 60));
    } else if (actionId == QLatin1String("open_music")) {
        navigateWhenReady(QStringLiteral("music_library"), data);
    } else if (actionId == QLatin1String("react_love") || actionId == QLatin1String("react_miss") ||
               actionId == QLatin1String("dismiss")) {
        // The report to the backend is the whole effect.
    } else {
        processNotificationPayload(QString::fromUtf8(json::encode(data)));
    }
}

void NotificationService::handleApprovalAction(const QVariantMap &data) {
    const QVariant sceneList = data.value(QStringLiteral("sceneListId"));
    if (sceneList.typeId() == QMetaType::QString) {
        navigateToVideoStudioForReview(sceneList.toString());
        return;
    }
    const QVariant id = data.value(QStringLiteral("notification_id"));
    if (id.typeId() != QMetaType::QString)
        return;
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    const QVariantMap body{{QStringLiteral("notification_id"), id.toString()},
                           {QStringLiteral("action"), QStringLiteral("approve")},
                           {QStringLiteral("user_id"), user ? QVariant(user->uid) : QVariant::fromValue(nullptr)}};
    spawn(fireQuietly(QString::fromLatin1(kReviewActionPath), body));
}

void NotificationService::executeOrDeferCreatePost(const QVariantMap &data) {
    if (isJournalNotification(data)) {
        navigateWhenReady(QStringLiteral("journal"), data);
        return;
    }
    if (startupNavigationComplete && platform::Platform::instance().auth().currentUser()) {
        spawn(navigateToAgentChatForCreation(data));
        return;
    }
    QVariantMap held = data;
    held.insert(QStringLiteral("_deepLinkRoute"), QStringLiteral("create_post"));
    holdNavigation(held);
}

QString NotificationService::reminderText(const QString &title) {
    QString text = title.trimmed();
    for (const char32_t symbol : {char32_t(0x23F0), char32_t(0x1F514), char32_t(0x25B6)}) {
        const QString mark = QString::fromUcs4(&symbol, 1);
        if (!text.startsWith(mark))
            continue;
        text = text.mid(mark.size());
        if (text.startsWith(QChar(0xFE0F)))
            text = text.mid(1);
        text = text.trimmed();
        break;
    }
    return text.isEmpty() ? QStringLiteral("Reminder") : text;
}

QCoro::Task<void> NotificationService::scheduleLocalReminder(QVariantMap data, int minutes) {
    std::exception_ptr failure;
    try {
        LoopsRepository cards;
        if (!cards.uid())
            throw std::runtime_error("no signed-in user");
        const QString cardId = dataText(data, QStringLiteral("loop_id"));
        if (!cardId.isEmpty()) {
            auto reading = cards.fetchLoop(cardId);
            const std::optional<Loop> card = co_await std::move(reading);
            if (card) {
                auto snoozing = cards.snooze(*card, std::chrono::seconds(qint64(minutes) * 60));
                co_await std::move(snoozing);
                actionLine(QStringLiteral("Snoozed loop ") + cardId + QStringLiteral(" by ") +
                           QString::number(minutes) + QStringLiteral(" min"));
                co_return;
            }
        }
        const QString title = reminderText(dataText(data, QStringLiteral("title")));
        const QString body = textForm(data.value(QStringLiteral("body")));
        const std::optional<LoopTime> due =
            LoopTime::fromMilliseconds(Clock::instance().nowMs() + qint64(minutes) * 60'000);
        LoopCreateOptions options;
        options.origin = QStringLiteral("chat");
        auto creating = cards.create(due, true, body, title, options);
        co_await std::move(creating);
        actionLine(QStringLiteral("Created a loop for +") + QString::number(minutes) + QStringLiteral(" min"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        actionLine(QStringLiteral("Error scheduling reminder: ") + log::describe(failure));
}

void NotificationService::handleInlineReply(const QVariantMap &data, const QString &replyText) {
    if (!dataText(data, QStringLiteral("loop_id")).isEmpty()) {
        actionLine(QStringLiteral("answer belongs to a parked run — already reported"));
        return;
    }
    const QString conversation = dataText(data, QStringLiteral("conversationId"));
    if (conversation == QLatin1String(kCompanionThread)) {
        actionLine(QStringLiteral("companion reply — already threaded by the server"));
        return;
    }
    if (dataText(data, QStringLiteral("kind")) == QLatin1String("agent_reply")) {
        actionLine(QStringLiteral("watch reply — routed into its thread by the server"));
        return;
    }
    if (!conversation.isEmpty()) {
        navigateToAgentConversation(conversation, data);
        // After the next frame has been drawn (the conversation on screen), then a further 700 ms.
        NotificationService::navigation().afterNextFrame([replyText] {
            Timer::singleShot(kInlineReplySubmitMs, actionTimerContext(), [replyText] {
                struct Submit {
                    static QCoro::Task<void> run(QString value) {
                        std::exception_ptr failure;
                        try {
                            auto submitting = NotificationService::navigation().submitQuery(value);
                            co_await std::move(submitting);
                        } catch (...) {
                            failure = std::current_exception();
                        }
                        if (failure)
                            actionLine(QStringLiteral("Inline reply submit failed: ") + log::describe(failure));
                    }
                };
                spawn(Submit::run(replyText));
            });
        });
        return;
    }
    const QVariant body = data.value(QStringLiteral("body"));
    const QString opening =
        body.isValid() && !isNull(body) ? textForm(body) : textForm(data.value(QStringLiteral("message")));
    showAgentDrawerWithContext(opening, QString(), replyText);
}

std::optional<std::pair<ServerAddresses::Server, QString>> NotificationService::ownBackendPath(const QString &address) {
    const QUrl target(address, QUrl::StrictMode);
    if (!target.isValid() || target.host().isEmpty() || !target.userInfo().isEmpty())
        return std::nullopt;
    for (const ServerAddresses::Server server : {ServerAddresses::Server::Main, ServerAddresses::Server::Second}) {
        const QUrl base(ServerAddresses::baseUrl(server), QUrl::StrictMode);
        if (!base.isValid() || base.host().isEmpty())
            continue;
        const auto portOf = [](const QUrl &url) {
            return url.port(url.scheme() == QLatin1String("https")  ? 443
                            : url.scheme() == QLatin1String("http") ? 80
                                                                    : -1);
        };
        if (target.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0 ||
            target.host().compare(base.host(), Qt::CaseInsensitive) != 0 || portOf(target) != portOf(base))
            continue;
        QString basePath = base.path();
        while (basePath.endsWith(QLatin1Char('/')))
            basePath.chop(1);
        const QString path = target.path();
        if (!basePath.isEmpty() && path != basePath && !path.startsWith(basePath + QLatin1Char('/')))
            continue;
        QString relative = path.mid(basePath.size());
        if (target.hasQuery())
            relative += QLatin1Char('?') + target.query();
        return std::make_pair(server, relative);
    }
    return std::nullopt;
}

QCoro::Task<bool> NotificationService::fireApiAction(QString endpoint, QVariantMap data) {
    std::exception_ptr failure;
    try {
        if (!platform::Platform::instance().auth().currentUser())
            co_return false;
        ServerAddresses::Server server = ServerAddresses::Server::Main;
        QString path = endpoint;
        if (endpoint.startsWith(QLatin1String("http"))) {
            const std::optional<std::pair<ServerAddresses::Server, QString>> own = ownBackendPath(endpoint);
            if (!own) {
                actionLine(QStringLiteral("API call to ") + endpoint + QStringLiteral(" refused: not our backend"));
                co_return false;
            }
            server = own->first;
            path = own->second;
        }
        auto posting = ApiClient::postTo(server, path, data, HeaderMap(), kReportTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        Q_UNUSED(answer);
        actionLine(QStringLiteral("API call to ") + endpoint + QStringLiteral(" completed"));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    actionLine(QStringLiteral("Error firing API action: ") + log::describe(failure));
    co_return false;
}

bool NotificationService::isAnswer(const NotificationActionReport &report) {
    if (report.actionId == QLatin1String("opened") || report.actionId == QLatin1String("dismiss"))
        return false;
    return !report.loopId.isEmpty() || (report.inputText && !report.inputText->isEmpty()) ||
           report.actionId.startsWith(QLatin1String("ans_")) || report.actionId.startsWith(QLatin1String("qr_")) ||
           report.actionId.startsWith(QLatin1String("day_")) || report.actionId == QLatin1String("approve") ||
           report.actionId == QLatin1String("reject");
}

QCoro::Task<bool> NotificationService::reportActionToServer(NotificationActionReport report) {
    std::exception_ptr failure;
    const QString logHead =
        QStringLiteral("report action=") + report.actionId + QStringLiteral(" notification=") + report.notificationId;
    try {
        auto waiting = signedInWithin(kSignInWaitMs);
        const std::optional<platform::AuthUser> user = co_await std::move(waiting);
        if (!user) {
            actionLine(QStringLiteral("not reported — no signed-in user (") + report.actionId + QStringLiteral(")"));
            tellNotDelivered(report, QStringLiteral("no signed-in user"), {});
            co_return false;
        }
        QVariantMap body{{QStringLiteral("notification_id"), report.notificationId},
                         {QStringLiteral("action_id"), report.actionId},
                         {QStringLiteral("user_id"), user->uid}};
        if (report.inputText)
            body.insert(QStringLiteral("input_text"), *report.inputText);
        if (!report.loopId.isEmpty())
            body.insert(QStringLiteral("loop_id"), report.loopId);
        if (!report.questionId.isEmpty())
            body.insert(QStringLiteral("question_id"), report.questionId);
        if (!report.actionLabel.isEmpty())
            body.insert(QStringLiteral("action_label"), report.actionLabel);
        auto posting = ApiClient::post(QString::fromLatin1(kActionPath), body, HeaderMap(), kReportTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        tapLog(logHead + QStringLiteral(" -> HTTP ") + QString::number(answer.statusCode));
        if (answer.statusCode >= 200 && answer.statusCode < 300) {
            actionLine(QStringLiteral("Reported action ") + report.actionId + QStringLiteral(" for ") +
                       report.notificationId);
            co_return true;
        }
        QString detail;
        if (const std::optional<QVariant> decoded = answer.json(); decoded && isMap(*decoded)) {
            const QVariant value = mapOf(*decoded).value(QStringLiteral("detail"));
            if (value.typeId() == QMetaType::QString)
                detail = value.toString().trimmed();
        }
        tellNotDelivered(report, QStringLiteral("HTTP %1 %2").arg(answer.statusCode).arg(detail).trimmed(), detail);
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    tapLog(logHead + QStringLiteral(" -> error ") + log::describe(failure));
    tellNotDelivered(report, log::describe(failure), {});
    co_return false;
}

std::optional<QString> NotificationService::labelForAction(const QVariantMap &data, const QString &actionId) {
    QVariant labels = data.value(QStringLiteral("action_labels"));
    if (labels.typeId() == QMetaType::QString)
        labels = json::decode(labels.toString().toUtf8()).value_or(QVariant());
    if (isMap(labels)) {
        const QVariant label = mapOf(labels).value(actionId);
        if (label.typeId() == QMetaType::QString)
            return label.toString();
    }
    const std::optional<InteractiveEnvelope> envelope = InteractiveEnvelope::fromFcmData(data);
    if (!envelope)
        return std::nullopt;
    if (const NotificationActionModel *action = envelope->action(actionId))
        return action->label;
    return std::nullopt;
}

std::optional<QVariantMap> NotificationService::envelopeAction(const QVariantMap &data, const QString &actionId) {
    const std::optional<QVariantMap> envelope = interactiveEnvelopeOf(data);
    if (!envelope)
        return std::nullopt;
    for (const QVariant &entry : listOf(envelope->value(QStringLiteral("actions")))) {
        if (!isMap(entry))
            continue;
        const QVariantMap action = mapOf(entry);
        if (textForm(action.value(QStringLiteral("id"))) == actionId)
            return action;
    }
    return std::nullopt;
}

QCoro::Task<void> NotificationService::handleLoopToastAction(QString action) {
    const qsizetype colon = action.indexOf(QLatin1Char(':'));
    if (colon < 0)
        co_return;
    const QString kind = action.left(colon);
    const QString cardId = action.mid(colon + 1);
    LoopsRepository cards;
    if (cardId.isEmpty() || !cards.uid())
        co_return;
    std::exception_ptr failure;
    try {
        auto reading = cards.fetchLoop(cardId);
        const std::optional<Loop> card = co_await std::move(reading);
        if (!card)
            co_return;
        if (kind == QLatin1String("loop_done")) {
            auto marking = cards.markDone(*card);
            co_await std::move(marking);
            actionLine(QStringLiteral("Loop ") + cardId + QStringLiteral(" marked done from the toast"));
        } else if (kind == QLatin1String("loop_snooze")) {
            auto snoozing = cards.snooze(*card, std::chrono::seconds(kSnoozeSeconds));
            co_await std::move(snoozing);
            actionLine(QStringLiteral("Loop ") + cardId + QStringLiteral(" snoozed an hour from the toast"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        actionLine(QStringLiteral("Loop toast action failed: ") + log::describe(failure));
}

QCoro::Task<void> NotificationService::handleContextProbe() {
    std::exception_ptr failure;
    try {
        auto &auth = platform::Platform::instance().auth();
        if (!auth.currentUser())
            co_return;
        auto tokening = auth.idToken();
        const QString token = co_await std::move(tokening);
        if (token.isEmpty())
            co_return;
        QVariantMap body{{QStringLiteral("type"), QStringLiteral("probe_response")}};
        const QString location = platform::Platform::instance()
                                     .preferences()
                                     .getString(QStringLiteral("user_current_location"))
                                     .value_or(QString());
        if (location.contains(QLatin1Char(','))) {
            const QStringList parts = location.split(QLatin1Char(','));
            bool latOk = false;
            bool lngOk = false;
            const double latitude = parts.value(0).trimmed().toDouble(&latOk);
            const double longitude = parts.value(1).trimmed().toDouble(&lngOk);
            if (!latOk || !lngOk)
                throw std::runtime_error("the stored location is not two numbers");
            body.insert(QStringLiteral("latitude"), latitude);
            body.insert(QStringLiteral("longitude"), longitude);
        }
        auto posting = ApiClient::post(QString::fromLatin1(kContextEventPath), body, HeaderMap(), kReportTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        Q_UNUSED(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log::print(QStringLiteral("📡 [NOTIFICATION] context probe failed: ") + log::describe(failure));
}

QCoro::Task<void> NotificationService::firebaseMessagingBackgroundHandler(QVariantMap data,
                                                                          std::optional<QString> title,
                                                                          std::optional<QString> body) {
    serviceNotice(QStringLiteral("Background handler invoked"));
    if (dataText(data, QStringLiteral("type")) == QLatin1String("context_probe")) {
        auto probing = handleContextProbe();
        co_await std::move(probing);
        co_return;
    }
    if (NotificationIds::isClose(data) || NotificationIds::isSilent(data, body, title))
        co_return;
    processNotificationPayload(QString::fromUtf8(json::encode(data)));
}

QCoro::Task<bool> NotificationService::trackClick(QString notificationId, QString type) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user) {
        log::print(QStringLiteral("📊 [TRACKING] No user logged in, skipping click tracking"));
        co_return false;
    }
    std::exception_ptr failure;
    try {
        const QVariantMap body{{QStringLiteral("notification_id"), notificationId},
                               {QStringLiteral("user_id"), user->uid},
                               {QStringLiteral("notification_type"), type.isEmpty() ? QStringLiteral("general") : type},
                               {QStringLiteral("additional_data"),
                                QVariantMap{{QStringLiteral("device_info"), QVariant::fromValue(nullptr)},
                                            {QStringLiteral("platform"), QStringLiteral("linux")}}}};
        auto posting = ApiClient::post(QString::fromLatin1(kTrackClickPath), body, HeaderMap(), kReportTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        if (answer.statusCode == 200)
            co_return true;
        log::print(QStringLiteral("📊 [TRACKING] Failed to track click: ") + QString::number(answer.statusCode) +
                   QLatin1Char(' ') + answer.text());
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    log::print(QStringLiteral("📊 [TRACKING] Error tracking notification click: ") + log::describe(failure));
    co_return false;
}

// ---- the tap log -------------------------------------------------------------------

QString NotificationService::tapLogPath() { return platform::productLogPath(QStringLiteral("notifications.log")); }

void NotificationService::tapLog(const QString &message) {
    DiagnosticFile::Options options;
    options.limitBytes = kTapLogLimitBytes;
    options.overflow = DiagnosticFile::Overflow::RollOver;
    options.check = DiagnosticFile::LimitCheck::AlreadyPast;
    options.time = DiagnosticFile::TimeForm::LocalIso;
    options.files = kTapLogFiles;
    options.makeFolder = false;
    options.makeFile = &platform::makePrivateFile;
    DiagnosticFile(tapLogPath(), std::move(options)).append(message);
}

// ---- entry points of other screens --------------------------------------------------

QCoro::Task<void> NotificationService::openAgentConversation(QString conversationId, QString title) {
    const QString id = conversationId.trimmed();
    if (id.isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        auto opening = screens::openAgentConversation(id, title.trimmed());
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log::print(QStringLiteral("📬 [NAVIGATION] openAgentConversation failed: ") + log::describe(failure));
}

void NotificationService::openAgent() { navigateToAgentChat(QVariantMap()); }

void NotificationService::openActivityBoard() { navigateToApprovals(QVariantMap()); }

// ---- the notification history's actions ---------------------------------------------

QVariantMap NotificationService::historyPayload(const QVariantMap &notification) {
    QVariantMap payload;
    const QVariant extra = notification.value(QStringLiteral("additional_data"));
    if (isMap(extra))
        payload = mapOf(extra);
    for (auto it = notification.cbegin(); it != notification.cend(); ++it)
        payload.insert(it.key(), it.value());
    QVariant interactive = notification.value(QStringLiteral("interactive"));
    if (!interactive.isValid() || isNull(interactive))
        interactive = payload.value(QStringLiteral("interactive"));
    if (interactive.isValid() && !isNull(interactive)) {
        payload.insert(QStringLiteral("interactive"), interactive.typeId() == QMetaType::QString
                                                          ? interactive
                                                          : QVariant(QString::fromUtf8(json::encode(interactive))));
    }
    const QVariant actions = notification.value(QStringLiteral("actions"));
    if (isList(actions))
        payload.insert(QStringLiteral("actions"), listOf(actions));
    return payload;
}

void NotificationService::triggerActionFromHistory(const QVariantMap &notification,
                                                   const NotificationActionModel &action) {
    const QVariantMap payload = historyPayload(notification);
    const QVariant id = payload.value(QStringLiteral("notification_id"));
    if (id.typeId() == QMetaType::QString && !id.toString().isEmpty()) {
        NotificationActionReport report;
        report.actionId = action.id;
        report.notificationId = id.toString();
        report.loopId = textForm(payload.value(QStringLiteral("loop_id")));
        report.questionId = textForm(payload.value(QStringLiteral("question_id")));
        report.conversationId = textForm(payload.value(QStringLiteral("conversationId")));
        report.actionLabel = labelForAction(payload, action.id).value_or(QString());
        spawn(reportQuietly(report));
    }
    switch (action.type) {
    case NotificationActionType::deeplink:
        if (const std::optional<QString> link = action.linkFor(payload)) {
            QVariantMap withLink = payload;
            withLink.insert(QStringLiteral("url"), *link);
            navigateWhenReady(QStringLiteral("open_url"), withLink);
        } else if (action.id == QLatin1String("create_post")) {
            if (isJournalNotification(payload))
                navigateWhenReady(QStringLiteral("journal"), payload);
            else
                spawn(navigateToAgentChatForCreation(payload));
        } else if (action.route && !action.route->isEmpty()) {
            navigateWhenReady(*action.route, payload);
        } else if (action.id == QLatin1String("open_chat")) {
            navigateToAgentChat(payload);
        } else {
            spawn(processNotificationData(payload));
        }
        break;
    case NotificationActionType::apiCall:
        if (action.submitEndpoint && !action.submitEndpoint->isEmpty())
            spawn(fireQuietly(*action.submitEndpoint, payload));
        break;
    case NotificationActionType::input:
        navigateToAgentChat(payload);
        break;
    case NotificationActionType::schedule:
        spawn(scheduleLocalReminder(payload, action.delayMinutes()));
        break;
    case NotificationActionType::dismiss:
        break;
    }
}

void NotificationService::triggerOpenChatFromHistory(const QVariantMap &notification) {
    const QVariantMap payload = historyPayload(notification);
    if (payloadIndicatesPostApprovals(payload)) {
        navigateToApprovals(payload);
        return;
    }
    if (openTapPlan(NotificationTapPlan::of(payload), payload))
        return;
    QString conversation = dataText(payload, QStringLiteral("conversationId"));
    if (conversation.isEmpty())
        conversation = dataText(payload, QStringLiteral("conversation_id"));
    if (!conversation.isEmpty())
        navigateToAgentConversation(conversation, payload);
    else
        navigateToAgentChat(payload);
}

void NotificationService::triggerCreatePostFromHistory(const QVariantMap &notification) {
    const QVariantMap payload = historyPayload(notification);
    const auto first = [](std::initializer_list<QVariant> values) {
        for (const QVariant &value : values)
            if (value.isValid() && !isNull(value))
                return value;
        return QVariant(QString());
    };
    const QVariantMap request{
        {QStringLiteral("body"),
         first({notification.value(QStringLiteral("body")), notification.value(QStringLiteral("title"))})},
        {QStringLiteral("notification_id"), first({notification.value(QStringLiteral("notification_id"))})},
        {QStringLiteral("avatar_id"),
         first({notification.value(QStringLiteral("avatar_id")), payload.value(QStringLiteral("avatar_id"))})},
        {QStringLiteral("generation_mode"),
         first({payload.value(QStringLiteral("generation_mode")), QVariant(QStringLiteral("text"))})}};
    spawn(navigateToAgentChatForCreation(request));
}

// ---- push tokens -------------------------------------------------------------------

QCoro::Task<void> NotificationService::cleanupUserTokens() {
    // No push-messaging service on this desktop: there is no token to remove.
    log::print(QStringLiteral("Error cleaning up user tokens: no push messaging service on this computer"));
    co_return;
}

QCoro::Task<void> NotificationService::unsubscribeFromTopic(QString topic) {
    Q_UNUSED(topic);
    log::print(QStringLiteral("Error unsubscribing from topic: no push messaging service on this computer"));
    co_return;
}

// ---- envelope helpers kept for the toasts -------------------------------------------

std::optional<QVariantMap> NotificationService::interactiveEnvelopeOf(const QVariantMap &data, QString *error) {
    QVariant envelope = data.value(QStringLiteral("interactive"));
    if (envelope.typeId() == QMetaType::QString) {
        const QString text = envelope.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        json::DecodeError decodeError;
        const std::optional<QVariant> decoded = json::decode(text.toUtf8(), &decodeError);
        if (!decoded) {
            if (error)
                *error = decodeError.message;
            return std::nullopt;
        }
        envelope = *decoded;
    }
    if (!isMap(envelope))
        return std::nullopt;
    return mapOf(envelope);
}

bool NotificationService::isAllowedLink(const QString &text) { return NotificationActionModel::isAllowedLink(text); }

std::optional<QString> NotificationService::linkFor(const QVariantMap &action, const std::optional<QVariantMap> &data) {
    try {
        return NotificationActionModel::fromJson(action).linkFor(data);
    } catch (...) {
        return std::nullopt;
    }
}

void NotificationService::resetForTests() {
    toastSide() = ToastSide();
    cardOpener = {};
    resetRoutingForTests();
}

} // namespace qm
