// What a tapped notification opens: the tap itself, the payload's duplicate check and
// hold-back until start-up has placed the first screen, the tap plan, the table of
// types and the table of routes with their destinations.
#include "services/notification/notification_service.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/app_links/main_tab_shell.h"
#include "services/notification/avatar_chat_route.h"
#include "services/notification/interactive_envelope.h"
#include "services/notification/notification_navigation.h"
#include "services/notification/notification_tap_plan.h"
#include "utils/code_points.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QSet>

#include <exception>

namespace qm {

namespace {

void routingNotice(const QString &message) { log::print(QStringLiteral("📬 [NOTIFICATION] ") + message); }
void navigationLine(const QString &message) { log::print(QStringLiteral("📬 [NAVIGATION] ") + message); }
void bgTaskLine(const QString &message) { log::print(QStringLiteral("📬 [BG-TASK] ") + message); }

// A navigation that does nothing: the pages "fail", so every decision still runs.
class NoNavigation final : public NotificationNavigation {
public:
    bool showDesktopPage(const QString &) override { return false; }
    void loadConversation(const QString &) override {}
    void seedConversation(const QString &) override {}
    void focusThreadMessage(const QString &) override {}
    QCoro::Task<void> submitQuery(QString) override { co_return; }
    QCoro::Task<void> refreshChatHistory() override { co_return; }
    bool showAgentDrawer(const QString &, const QString &, const QString &) override { return false; }
    void focusActivity(const QString &, const QString &, const QString &) override {}
    QCoro::Task<bool> reloadApprovals(QString, QString) override { co_return false; }
    void unfoldNightPanel() override {}
    void handMusicArguments(const QVariantMap &) override {}
    bool playMusicLink(const QUrl &) override { return false; }
    bool navigate(const NavigationRequest &) override { return false; }
    bool openStory(const QString &, const QString &, const QString &) override { return false; }
    void showTopSnackbar(const QString &, const QString &, int) override {}
    bool openExternal(const QUrl &link) override { return QDesktopServices::openUrl(link); }
    void afterNextFrame(std::function<void()> run) override {
        Timer::singleShot(0, QCoreApplication::instance(), std::move(run));
    }
};

std::shared_ptr<NotificationNavigation> &installedNavigation() {
    static std::shared_ptr<NotificationNavigation> navigation;
    return navigation;
}

QObject *timerContext() {
    static QObject *context = new QObject();
    return context;
}

QString valueText(const QVariantMap &payload, const QString &key) { return textForm(payload.value(key)).trimmed(); }

// The key's value as a text, or the next key's when the first is absent (null counts
// as absent; an empty text does not fall through).
QString firstPresent(const QVariantMap &payload, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QVariant value = payload.value(QString::fromLatin1(key));
        if (value.isValid() && !isNull(value))
            return textForm(value);
    }
    return {};
}

// The text of the first key present (null counts as absent), trimmed.
QString payloadPresentText(const QVariantMap &payload, std::initializer_list<const char *> keys) {
    return firstPresent(payload, keys).trimmed();
}

QString seedTextOf(const QVariantMap &payload) {
    const QVariant body = payload.value(QStringLiteral("body"));
    if (body.isValid() && !isNull(body))
        return textForm(body);
    return textForm(payload.value(QStringLiteral("message")));
}

struct ProcessedTapIds {
    QStringList order;
    QSet<QString> ids;
};

ProcessedTapIds &processedTapIds() {
    static ProcessedTapIds taps;
    return taps;
}

QSet<QString> &pendingBackgroundTasks() {
    static QSet<QString> keys;
    return keys;
}

std::optional<QVariantMap> &pendingSlot() {
    static std::optional<QVariantMap> slot;
    return slot;
}

QCoro::Task<void> trackQuietly(QString id, QString type) {
    auto tracking = NotificationService::trackClick(std::move(id), std::move(type));
    co_await std::move(tracking);
}

QCoro::Task<void> runOriginThreadThen(QVariantMap payload, QString fallbackRoute) {
    auto finding = NotificationService::routeToOriginThread(payload);
    const bool opened = co_await std::move(finding);
    if (!opened)
        NotificationService::handleDeepLinkRoute(fallbackRoute, payload);
}

} // namespace

NotificationNavigation &NotificationService::navigation() {
    static NoNavigation none;
    if (installedNavigation())
        return *installedNavigation();
    return none;
}

void NotificationService::setNavigation(std::shared_ptr<NotificationNavigation> navigation) {
    installedNavigation() = std::move(navigation);
}

// ---- start-up and held-back navigation ----------------------------------------------

void NotificationService::markStartupNavigationComplete() { startupNavigationComplete = true; }

bool NotificationService::hasPendingNavigation() { return pendingSlot().has_value(); }

std::optional<QVariantMap> NotificationService::pendingNavigation() { return pendingSlot(); }

void NotificationService::holdNavigation(const QVariantMap &payload) { pendingSlot() = payload; }

bool NotificationService::checkAndExecutePendingNavigation() {
    if (!pendingSlot())
        return false;
    const QVariantMap payload = *pendingSlot();
    pendingSlot().reset();
    const QVariant route = payload.value(QStringLiteral("_deepLinkRoute"));
    if (route.typeId() == QMetaType::QString && !route.toString().isEmpty())
        handleDeepLinkRoute(route.toString(), payload);
    else
        spawn(processNotificationData(payload));
    return true;
}

void NotificationService::checkPendingNavigationWithRetry() {
    // Attempt n runs (n - 1) * 150 ms after the first, which runs on the next loop turn.
    struct Attempt {
        static void run(int attempt) {
            if (checkAndExecutePendingNavigation()) {
                routingNotice(QStringLiteral("Pending navigation executed on attempt ") + QString::number(attempt));
                return;
            }
            if (attempt >= kPendingAttempts)
                return;
            Timer::singleShot(kPendingRetryMs, timerContext(), [attempt] { run(attempt + 1); });
        }
    };
    Timer::singleShot(0, timerContext(), [] { Attempt::run(1); });
}

void NotificationService::navigateWhenReady(const QString &route, const QVariantMap &payload) {
    if (startupNavigationComplete) {
        handleDeepLinkRoute(route, payload);
        return;
    }
    QVariantMap held = payload;
    held.insert(QStringLiteral("_deepLinkRoute"), route);
    pendingSlot() = held;
    navigationLine(QStringLiteral("Startup not complete, queued route: ") + route);
}

// ---- the tap -----------------------------------------------------------------------

bool NotificationService::isDuplicateTap(const QVariantMap &payload) {
    const QVariant value = payload.value(QStringLiteral("notification_id"));
    const QString id = value.typeId() == QMetaType::QString ? value.toString().trimmed() : textForm(value);
    if (id.isEmpty())
        return false;
    ProcessedTapIds &taps = processedTapIds();
    if (taps.ids.contains(id))
        return true;
    taps.ids.insert(id);
    taps.order.append(id);
    while (taps.order.size() > kRememberedTapIds)
        taps.ids.remove(taps.order.takeFirst());
    return false;
}

void NotificationService::processNotificationPayload(const QString &payloadText) {
    try {
        json::DecodeError error;
        const std::optional<QVariantMap> payload = json::decodeMap(payloadText.toUtf8(), &error);
        if (!payload)
            throw std::runtime_error(error.message.toStdString());
        if (isDuplicateTap(*payload)) {
            routingNotice(QStringLiteral("Duplicate tap (notification_id=") +
                          valueText(*payload, QStringLiteral("notification_id")) +
                          QStringLiteral(") — already routed, skipping"));
            return;
        }
        for (const char *key : {"type", "notification_type", "notificationType"}) {
            const QVariant type = payload->value(QString::fromLatin1(key));
            if (!type.isValid() || isNull(type))
                continue;
            if (type.typeId() != QMetaType::QString)
                throw std::runtime_error("the notification type is not a text");
            break;
        }
        trackNotificationClick(*payload);
        if (startupNavigationComplete) {
            spawn(processNotificationData(*payload));
        } else {
            routingNotice(QStringLiteral("Startup not complete, storing pending navigation"));
            pendingSlot() = *payload;
        }
    } catch (const std::exception &e) {
        routingNotice(QStringLiteral("Error processing payload: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> NotificationService::processNotificationData(QVariantMap payload) {
    const QString type = firstPresent(payload, {"type", "notification_type", "notificationType"});
    routingNotice(QStringLiteral("Routing type=") + type + QStringLiteral(" action=") +
                  valueText(payload, QStringLiteral("action")) + QStringLiteral(" payload=") +
                  QString::fromUtf8(json::encode(payload)));
    if (payloadIndicatesPostApprovals(payload)) {
        routingNotice(QStringLiteral("Approval-shape payload detected — routing to approvals"));
        navigateToApprovals(payload);
        co_return;
    }
    if (type == QLatin1String("avatar_message")) {
        navigateToAvatarChat(valueText(payload, QStringLiteral("conversationId")), payload);
        co_return;
    }
    auto handling = handleNotificationType(type, payload);
    co_await std::move(handling);
}

void NotificationService::navigateToAvatarChat(const QString &conversationId, const QVariantMap &payload) {
    Q_UNUSED(payload);
    // The avatar-to-avatar chat opens on the chat screen, as the person's avatar of the thread.
    spawn(AvatarChatRoute::navigateToAvatarChat(conversationId.isEmpty() ? std::nullopt
                                                                         : std::optional<QString>(conversationId)));
}

QCoro::Task<void> NotificationService::handleNotificationType(QString type, QVariantMap payload) {
    routingNotice(QStringLiteral("Handling type ") + type + QStringLiteral(" with keys ") +
                  payload.keys().join(QStringLiteral(", ")));
    const NotificationTapPlan plan = NotificationTapPlan::of(payload);
    if (openTapPlan(plan, payload))
        co_return;
    const QString kind = type.trimmed().toLower();
    if (kind == QLatin1String("avatar_message")) {
        navigateToAvatarChat(valueText(payload, QStringLiteral("conversationId")), payload);
    } else if (kind == QLatin1String("character_personalized")) {
        handleDeepLinkRoute(QStringLiteral("character_chat"), payload);
    } else if (kind == QLatin1String("scenario_personalized")) {
        handleDeepLinkRoute(QStringLiteral("scenario_chat"), payload);
    } else if (kind == QLatin1String("agentic_personalized") || kind == QLatin1String("chat") ||
               kind == QLatin1String("booking_reminder") || kind == QLatin1String("meeting_reminder")) {
        handleDeepLinkRoute(QStringLiteral("agent_chat"), payload);
    } else if (kind == QLatin1String("journal") || kind == QLatin1String("journal_personalized")) {
        handleDeepLinkRoute(QStringLiteral("journal"), payload);
    } else if (kind == QLatin1String("queue_feedback")) {
        handleDeepLinkRoute(QStringLiteral("queue_review"), payload);
    } else if (kind == QLatin1String("video_ready")) {
        handleDeepLinkRoute(QStringLiteral("video_reviews"), payload);
    } else if (kind == QLatin1String("music_ready")) {
        auto opening = runOriginThreadThen(payload, QStringLiteral("music_library"));
        co_await std::move(opening);
    } else if (kind == QLatin1String("image_ready")) {
        auto opening = runOriginThreadThen(payload, QStringLiteral("agent_chat"));
        co_await std::move(opening);
    } else if (kind == QLatin1String("agent_ping")) {
        const QString loop = valueText(payload, QStringLiteral("loop_id"));
        const QString conversation = valueText(payload, QStringLiteral("conversationId"));
        const QString route = valueText(payload, QStringLiteral("route"));
        if (!loop.isEmpty())
            navigateToApprovals(payload);
        else if (conversation.isEmpty() && !route.isEmpty())
            handleDeepLinkRoute(route, payload);
        else if (!conversation.isEmpty())
            navigateToAgentConversation(conversation, payload);
        else
            handleDeepLinkRoute(QStringLiteral("agent_chat"), payload);
    } else if (kind == QLatin1String("loop_due") || kind == QLatin1String("daily_digest") ||
               kind == QLatin1String("daily_evening")) {
        handleDeepLinkRoute(QStringLiteral("today"), payload);
    } else if (kind == QLatin1String("reach_verified")) {
        handleDeepLinkRoute(QStringLiteral("your_standing"), payload);
    } else if (kind == QLatin1String("inactive") || kind == QLatin1String("general") ||
               kind == QLatin1String("profile")) {
        navigateToJournal();
    } else {
        const QString route = valueText(payload, QStringLiteral("route"));
        if (!route.isEmpty()) {
            routingNotice(QStringLiteral("Unknown type \"") + type + QStringLiteral("\", honoring route: ") + route);
            handleDeepLinkRoute(route, payload);
        } else {
            routingNotice(QStringLiteral("Unknown type \"") + type +
                          QStringLiteral("\" with no route; falling back to journal"));
            navigateToJournal();
        }
    }
}

bool NotificationService::openTapPlan(const NotificationTapPlan &plan, const QVariantMap &payload) {
    navigationLine(QStringLiteral("Tap plan: ") + plan.toString());
    switch (plan.dest) {
    case TapDest::card:
        openActivityCard(plan.card.value_or(QString()));
        return true;
    case TapDest::night:
        openNight(payload);
        return true;
    case TapDest::thread:
        focusThreadMessage(plan.msg.value_or(QString()));
        navigateToAgentConversation(plan.conv.value_or(QString::fromLatin1(NotificationTapPlan::kCompanionThread)),
                                    payload);
        return true;
    case TapDest::other:
        break;
    }
    return false;
}

void NotificationService::focusThreadMessage(const QString &notificationId) {
    if (notificationId.isEmpty())
        return;
    try {
        navigation().focusThreadMessage(notificationId);
    } catch (...) {
    }
}

void NotificationService::openNight(const QVariantMap &payload) {
    try {
        navigation().unfoldNightPanel();
    } catch (...) {
    }
    navigateToAgentConversation(QString::fromLatin1(NotificationTapPlan::kCompanionThread), payload);
}

// ---- destinations ------------------------------------------------------------------

bool NotificationService::routeOnDesktop(const QString &page, std::function<void()> followUp) {
    try {
        if (!navigation().showDesktopPage(page))
            throw std::runtime_error("the desktop shell is not available");
    } catch (const std::exception &e) {
        navigationLine(QStringLiteral("desktop route failed, using mobile path: ") + QString::fromUtf8(e.what()));
        return false;
    }
    if (followUp)
        Timer::singleShot(kDesktopFollowUpMs, timerContext(), std::move(followUp));
    return true;
}

void NotificationService::handleDeepLinkRoute(const QString &route, const QVariantMap &payload) {
    navigationLine(QStringLiteral("Routing to: ") + route);
    const QString folded = route.trimmed().toLower();
    if ((folded == QLatin1String("agent_chat") || folded == QLatin1String("/chat") ||
         folded == QLatin1String("create_post")) &&
        isJournalNotification(payload)) {
        navigationLine(QStringLiteral("Journal payload with stale route \"") + route +
                       QStringLiteral("\" detected, forcing journal destination"));
        navigateToJournal();
    } else if (route.startsWith(QLatin1String("record_shot:"))) {
        openShotRecorder(route.mid(int(qstrlen("record_shot:"))).trimmed());
    } else if (route == QLatin1String("character_chat") || route == QLatin1String("scenario_chat")) {
        const bool character = route == QLatin1String("character_chat");
        const QString conversation = valueText(payload, QStringLiteral("conversationId"));
        if (conversation.isEmpty())
            navigateToAgentChat(payload);
        else if (character)
            navigateToCharacterChat(conversation, payloadPresentText(payload, {"characterId", "character_id"}));
        else
            navigateToScenarioChat(conversation, payloadPresentText(payload, {"scenarioId", "scenario_id"}));
    } else if (route == QLatin1String("journal") || route == QLatin1String("inactive") ||
               route == QLatin1String("general")) {
        navigateToJournal();
    } else if (route == QLatin1String("agent") || route == QLatin1String("agent_chat")) {
        const QString conversation = payloadPresentText(payload, {"conversationId", "conversation_id"});
        if (!conversation.isEmpty())
            navigateToAgentConversation(conversation, payload);
        else
            navigateToAgentChat(payload);
    } else if (route == QLatin1String("queue_review")) {
        navigateToVideoStudioForReview(valueText(payload, QStringLiteral("sceneListId")));
    } else if (route == QLatin1String("/settings/reviews") || route == QLatin1String("approvals") ||
               route == QLatin1String("post_approvals")) {
        navigateToApprovals(payload);
    } else if (route == QLatin1String("video_reviews") || route == QLatin1String("/settings/video-reviews") ||
               route == QLatin1String("video_review")) {
        navigateToVideoReviews();
    } else if (route == QLatin1String("music_library") || route == QLatin1String("music") ||
               route == QLatin1String("open_my_creations")) {
        navigateToMusicLibrary(payload);
    } else if (route == QLatin1String("scheduled_posts") || route == QLatin1String("your_standing")) {
        NavigationRequest request;
        request.target = route == QLatin1String("scheduled_posts") ? QStringLiteral("ScheduledPostsScreen")
                                                                   : QStringLiteral("YourStandingScreen");
        request.transition = NavigationRequest::Transition::Fade;
        navigation().navigate(request);
    } else if (route == QLatin1String("/chat")) {
        navigateToAgentChat(payload);
    } else if (route == QLatin1String("create_post")) {
        spawn(navigateToAgentChatForCreation(payload));
    } else if (route == QLatin1String("open_url")) {
        openUrlOf(payload);
    } else if (route == QLatin1String("today") || route == QLatin1String("/today") ||
               route == QLatin1String("calendar") || route == QLatin1String("reminders") ||
               route == QLatin1String("planner")) {
        navigationLine(route + QStringLiteral(" route → Activity"));
        if (!routeOnDesktop(QStringLiteral("reminders")))
            pushTodayScreen();
    } else {
        navigationLine(QStringLiteral("Unknown route: ") + route +
                       QStringLiteral(", navigating to journal as fallback"));
        navigateToJournal();
    }
}

void NotificationService::openUrlOf(const QVariantMap &payload) {
    const QString address = textForm(payload.value(QStringLiteral("url"))).trimmed();
    const QUrl url(address, QUrl::StrictMode);
    const QString link = url.isValid() ? address : QString();
    if (!link.isEmpty() && navigation().playMusicLink(url))
        return;
    if (NotificationActionModel::isAllowedLink(link)) {
        try {
            if (!navigation().openExternal(url))
                throw std::runtime_error("no application took the address");
        } catch (const std::exception &e) {
            navigationLine(QStringLiteral("URL launch failed: ") + QString::fromUtf8(e.what()));
        }
        return;
    }
    navigationLine(QStringLiteral("open_url without an https or tel url — ignoring"));
}

void NotificationService::navigateToJournal() {
    if (routeOnDesktop(QStringLiteral("journal")))
        return;
    navigationLine(QStringLiteral("Navigating to journal with auto-focus"));
    if (MainTabShell::focusTab(QStringLiteral("journal"), true, 0))
        return;
    NavigationRequest request;
    request.target = QStringLiteral("JournalView");
    request.arguments = {{QStringLiteral("focusComposer"), true}};
    request.mode = NavigationRequest::Mode::ReplaceAll;
    request.transition = NavigationRequest::Transition::Fade190;
    if (navigation().navigate(request))
        return;
    navigationLine(QStringLiteral("Error navigating to journal: the journal could not be shown"));
    NavigationRequest home;
    home.target = QStringLiteral("/home");
    navigation().navigate(home);
}

void NotificationService::navigateToAgentConversation(const QString &conversationId, const QVariantMap &payload) {
    const QString id = conversationId;
    const bool shown = routeOnDesktop(QStringLiteral("agent"), [id] {
        try {
            navigation().loadConversation(id);
        } catch (const std::exception &e) {
            navigationLine(QStringLiteral("Could not open conversation ") + id + QStringLiteral(": ") +
                           QString::fromUtf8(e.what()));
        }
    });
    if (!shown)
        navigateToAgentChat(payload, conversationId);
}

void NotificationService::navigateToAgentChat(const QVariantMap &payload, const QString &conversationId) {
    const QString seed = conversationId.isEmpty() ? seedTextOf(payload) : QString();
    const QString id = conversationId;
    const bool shown = routeOnDesktop(QStringLiteral("agent"), [id, seed] {
        try {
            if (!id.isEmpty())
                navigation().loadConversation(id);
            else if (!seed.trimmed().isEmpty())
                navigation().seedConversation(seed.trimmed());
        } catch (const std::exception &e) {
            navigationLine(QStringLiteral("desktop agent seed failed: ") + QString::fromUtf8(e.what()));
        }
    });
    if (shown || routeOnDesktop(QStringLiteral("agent")))
        return;
    const QVariant body = payload.value(QStringLiteral("body"));
    const QVariant message = payload.value(QStringLiteral("message"));
    QString preview = QStringLiteral("null");
    if (body.isValid() && !isNull(body))
        preview = firstCodePoints(textForm(body), 40);
    else if (message.isValid() && !isNull(message))
        preview = firstCodePoints(textForm(message), 40);
    navigationLine(QStringLiteral("Opening agent chat (trigger: ") +
                   valueText(payload, QStringLiteral("notification_id")) + QStringLiteral(", body: ") + preview +
                   QStringLiteral("...)"));
    if (!showAgentDrawerWithContext(seed, conversationId, QString())) {
        navigationLine(QStringLiteral("Error navigating to agent chat: no agent drawer"));
        navigateToJournal();
    }
}

bool NotificationService::showAgentDrawerWithContext(const QString &assistantMessage, const QString &conversationId,
                                                     const QString &query) {
    try {
        if (navigation().showAgentDrawer(assistantMessage, conversationId, query))
            return true;
    } catch (const std::exception &e) {
        navigationLine(QStringLiteral("Immediate drawer show failed: ") + QString::fromUtf8(e.what()));
    }
    navigationLine(QStringLiteral("Navigating to home before showing agent drawer"));
    if (!MainTabShell::focusTab(QStringLiteral("journal"))) {
        NavigationRequest home;
        home.target = QStringLiteral("JournalView");
        home.mode = NavigationRequest::Mode::ReplaceAll;
        home.transition = NavigationRequest::Transition::None;
        if (!navigation().navigate(home))
            return false;
    }
    navigation().afterNextFrame([assistantMessage, conversationId, query] {
        Timer::singleShot(kDrawerRetryMs, timerContext(), [assistantMessage, conversationId, query] {
            if (!navigation().showAgentDrawer(assistantMessage, conversationId, query))
                navigationLine(QStringLiteral("Still no context after home navigation"));
        });
    });
    return true;
}

QCoro::Task<bool> NotificationService::routeToOriginThread(QVariantMap payload) {
    QString conversation = payloadPresentText(payload, {"conversationId", "conversation_id"});
    const QString execution = payloadPresentText(payload, {"execution_id", "executionId"});
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (conversation.isEmpty() && !execution.isEmpty() && user) {
        std::exception_ptr failure;
        try {
            const QString path = QStringLiteral("users/") + user->uid + QStringLiteral("/generated_media/") + execution;
            auto reading = platform::Platform::instance().documents().get(platform::DocumentStore::doc(path));
            const platform::DocumentSnapshot ledger = co_await std::move(reading);
            conversation = textForm(ledger.data.value(QStringLiteral("conversation_id"))).trimmed();
            if (!conversation.isEmpty())
                routingNotice(QStringLiteral("Recovered thread ") + conversation +
                              QStringLiteral(" from the ledger for ") + execution);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            routingNotice(QStringLiteral("Ledger thread lookup failed for ") + execution + QStringLiteral(": ") +
                          log::describe(failure));
            conversation.clear();
        }
    }
    if (conversation.isEmpty())
        co_return false;
    routingNotice(QStringLiteral("Opening origin thread for generation: ") + conversation);
    navigateToAgentConversation(conversation, payload);
    co_return true;
}

void NotificationService::openActivityCard(const QString &cardId) {
    focusActivityOn(cardId, QString(), QString());
    if (!routeOnDesktop(QStringLiteral("reminders")))
        pushTodayScreen();
}

void NotificationService::focusActivityOn(const QString &cardId, const QString &eventId, const QString &reviewId) {
    const QString card = cardId.trimmed();
    const QString event = eventId.trimmed();
    const QString review = reviewId.trimmed();
    if (card.isEmpty() && event.isEmpty() && review.isEmpty())
        return;
    try {
        navigation().focusActivity(card, event, review);
    } catch (const std::exception &e) {
        navigationLine(QStringLiteral("Could not arm the board focus: ") + QString::fromUtf8(e.what()));
    }
}

void NotificationService::pushTodayScreen() {
    NavigationRequest request;
    request.target = QStringLiteral("TodayScreen");
    request.transition = NavigationRequest::Transition::Fade;
    if (navigation().navigate(request))
        return;
    navigationLine(QStringLiteral("Activity navigation failed, retrying after the next frame"));
    navigation().afterNextFrame([request] {
        if (!navigation().navigate(request))
            navigationLine(
                QStringLiteral("Post-frame Activity navigation failed: the activity page could not be shown"));
    });
}

bool NotificationService::routeOpensPostApprovals(const QString &route) {
    const QString folded = route.trimmed().toLower();
    return folded == QLatin1String("approvals") || folded == QLatin1String("post_approvals") ||
           folded == QLatin1String("/settings/reviews");
}

bool NotificationService::payloadIndicatesPostApprovals(const QVariantMap &payload) {
    if (notificationTypeFromData(payload).value_or(QString()) == QLatin1String("action_required"))
        return true;
    if (payload.contains(QStringLiteral("route")) &&
        routeOpensPostApprovals(textForm(payload.value(QStringLiteral("route")))))
        return true;
    for (const char *key : {"event_id", "eventId", "action_required_event_id", "actionRequiredEventId", "review_id",
                            "reviewId", "draft_id", "draftId"}) {
        if (!valueText(payload, QString::fromLatin1(key)).isEmpty())
            return true;
    }
    const QString dedupe = payloadPresentText(payload, {"dedupe_key", "dedupeKey"}).toLower();
    return dedupe.startsWith(QLatin1String("draft-")) || dedupe.startsWith(QLatin1String("intr-")) ||
           (dedupe.startsWith(QLatin1String("story-")) && !dedupe.startsWith(QLatin1String("story-reminder-")));
}

void NotificationService::navigateToApprovals(const QVariantMap &payload) {
    const QString eventId = firstNonEmptyString(payload, {QStringLiteral("event_id"), QStringLiteral("eventId"),
                                                          QStringLiteral("action_required_event_id"),
                                                          QStringLiteral("actionRequiredEventId")})
                                .value_or(QString());
    const QString reviewId = firstNonEmptyString(payload, {QStringLiteral("review_id"), QStringLiteral("reviewId"),
                                                           QStringLiteral("draft_id"), QStringLiteral("draftId")})
                                 .value_or(QString());
    const QString cardId =
        firstNonEmptyString(payload, {QStringLiteral("loop_id"), QStringLiteral("loopId")}).value_or(QString());
    navigationLine(QStringLiteral("Approval tap → Activity board (targetEventId=") + eventId +
                   QStringLiteral(", targetReviewId=") + reviewId + QStringLiteral(", targetLoopId=") + cardId +
                   QLatin1Char(')'));
    focusActivityOn(cardId, eventId, reviewId);
    if (!routeOnDesktop(QStringLiteral("reminders")))
        pushTodayScreen();
    Timer::singleShot(0, timerContext(),
                      [eventId, reviewId] { spawn(preloadApprovalsBeforeNavigation(eventId, reviewId)); });
}

QCoro::Task<void> NotificationService::preloadApprovalsBeforeNavigation(QString eventId, QString reviewId) {
    std::exception_ptr failure;
    try {
        for (int attempt = 1; attempt <= kApprovalPreloadAttempts; ++attempt) {
            auto reloading = navigation().reloadApprovals(eventId, reviewId);
            const bool matched = co_await std::move(reloading);
            if (matched) {
                navigationLine(QStringLiteral("Approvals preload matched on attempt ") + QString::number(attempt));
                co_return;
            }
            if (attempt == kApprovalPreloadAttempts)
                break;
            const qint64 wait = attempt * 250;
            navigationLine(QStringLiteral("Approvals preload retry in ") + QString::number(wait) +
                           QStringLiteral("ms"));
            co_await delay(wait);
        }
        navigationLine(QStringLiteral("Approvals preload completed without explicit target match"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        navigationLine(QStringLiteral("Background approvals preload error: ") + log::describe(failure));
}

QString NotificationService::creationKey(const QVariantMap &payload) {
    const QString id = valueText(payload, QStringLiteral("notification_id"));
    if (!id.isEmpty())
        return id;
    return QStringLiteral("bg_") + QString::number(Clock::instance().nowMs() / 5000);
}

QString NotificationService::creationPrompt(const QString &idea, const QString &mode) {
    if (mode == QLatin1String("image"))
        return QStringLiteral("MANDATORY: Create a social media post with an original AI-generated image. Text-only "
                              "output is not acceptable. You must generate an image asset, then produce a "
                              "platform-ready caption and draft for approval. Idea: ") +
               idea;
    if (mode == QLatin1String("video"))
        return QStringLiteral("MANDATORY: Create a social media post with an original AI-generated video. Text-only "
                              "output is not acceptable. You must generate a video asset, then produce a "
                              "platform-ready caption and draft for approval. Idea: ") +
               idea;
    return QStringLiteral("Create a social media post based on this idea: ") + idea;
}

QString NotificationService::creationMode(const QVariantMap &payload, const QString &idea) {
    QString mode = QStringLiteral("text");
    for (const char *key : {"generation_mode", "media_type"}) {
        const QVariant value = payload.value(QString::fromLatin1(key));
        if (value.isValid() && !isNull(value)) {
            mode = textForm(value).trimmed();
            break;
        }
    }
    mode = mode.toLower();
    if (mode == QLatin1String("text")) {
        const QString lower = idea.toLower();
        if (lower.contains(QLatin1String("image")) || lower.contains(QLatin1String("photo")) ||
            lower.contains(QLatin1String("visual")))
            mode = QStringLiteral("image");
        else if (lower.contains(QLatin1String("video")) || lower.contains(QLatin1String("clip")) ||
                 lower.contains(QLatin1String("reel")))
            mode = QStringLiteral("video");
    }
    return mode;
}

QCoro::Task<void> NotificationService::navigateToAgentChatForCreation(QVariantMap payload) {
    const QString key = creationKey(payload);
    if (pendingBackgroundTasks().contains(key)) {
        bgTaskLine(QStringLiteral("Duplicate call blocked for key=") + key);
        co_return;
    }
    pendingBackgroundTasks().insert(key);
    Timer::singleShot(kBackgroundTaskKeyMs, timerContext(), [key] { pendingBackgroundTasks().remove(key); });

    const QString rawBody = seedTextOf(payload);
    const QString trimmedBody = rawBody.trimmed();
    const bool defaultIdea = trimmedBody.isEmpty();
    const QString idea = defaultIdea ? QStringLiteral("Help me create a social media post") : trimmedBody;
    const QString mode = creationMode(payload, idea);
    const QString prompt = creationPrompt(idea, mode);
    bgTaskLine(QStringLiteral("Launching background post creation"));
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user) {
        bgTaskLine(QStringLiteral("No authenticated user, falling back to drawer"));
        showAgentDrawerWithContext(QString(), QString(), prompt);
        co_return;
    }
    QString scope = user->uid;
    if (const std::optional<QString> combined = navigation().homeCombinedUserId())
        scope = *combined;
    if (!scope.contains(QLatin1Char('_'))) {
        const QString avatar = valueText(payload, QStringLiteral("avatar_id"));
        if (!avatar.isEmpty()) {
            scope = user->uid + QLatin1Char('_') + avatar;
        } else {
            auto resolving = resolveCurrentAvatar(user->uid);
            const std::optional<QVariantMap> current = co_await std::move(resolving);
            const QString currentId = current ? valueText(*current, QStringLiteral("id")) : QString();
            if (!currentId.isEmpty())
                scope = user->uid + QLatin1Char('_') + currentId;
        }
    }
    QString fallbackQuery;
    std::exception_ptr failure;
    try {
        const QVariant notificationId = payload.value(QStringLiteral("notification_id"));
        const QVariantMap body{{QStringLiteral("prompt"), prompt},
                               {QStringLiteral("source"), QStringLiteral("notification")},
                               {QStringLiteral("notification_id"),
                                notificationId.isValid() ? notificationId : QVariant::fromValue(nullptr)},
                               {QStringLiteral("generation_mode"), mode}};
        HeaderMap headers{{QStringLiteral("user-id"), scope}};
        auto posting = ApiClient::post(QString::fromLatin1(kBackgroundTaskPath), body, headers, kReportTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        if (answer.statusCode == 202) {
            bgTaskLine(QStringLiteral("✅ Task accepted: ") +
                       textForm(answer.jsonMap().value(QStringLiteral("conversation_id"))));
            auto refreshing = navigation().refreshChatHistory();
            co_await std::move(refreshing);
            navigation().showTopSnackbar(QStringLiteral("Creating post ✨"),
                                         QStringLiteral("Your post is being created. You'll be notified when it's "
                                                        "ready."),
                                         3000);
            co_return;
        }
        bgTaskLine(QStringLiteral("Server returned ") + QString::number(answer.statusCode) +
                   QStringLiteral(", falling back to drawer"));
        fallbackQuery = defaultIdea ? QStringLiteral("Help me create a social media post")
                                    : QStringLiteral("Create a post about: ") + idea;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        bgTaskLine(QStringLiteral("Error: ") + log::describe(failure) + QStringLiteral(", falling back to drawer"));
        fallbackQuery = rawBody.isEmpty() ? QStringLiteral("Help me create a social media post")
                                          : QStringLiteral("Create a post about: ") + rawBody;
        if (!showAgentDrawerWithContext(QString(), QString(), fallbackQuery))
            navigateToJournal();
        co_return;
    }
    showAgentDrawerWithContext(QString(), QString(), fallbackQuery);
}

QCoro::Task<std::optional<QVariantMap>> NotificationService::resolveCurrentAvatar(QString uid) {
    std::exception_ptr homeFailure;
    try {
        auto holding = navigation().homeCurrentAvatar();
        const std::optional<QVariantMap> held = co_await std::move(holding);
        if (held && !held->isEmpty())
            co_return *held;
    } catch (...) {
        homeFailure = std::current_exception();
    }
    if (homeFailure)
        routingNotice(QStringLiteral("Failed to resolve avatar from HomeController: ") + log::describe(homeFailure));
    if (uid.isEmpty())
        co_return std::nullopt;
    std::exception_ptr failure;
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + uid));
        const platform::DocumentSnapshot user = co_await std::move(reading);
        const QVariant avatar = user.data.value(QStringLiteral("currentAvatar"));
        if (isMap(avatar) && !mapOf(avatar).isEmpty())
            co_return mapOf(avatar);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        routingNotice(QStringLiteral("Firestore avatar fallback failed: ") + log::describe(failure));
    co_return std::nullopt;
}

void NotificationService::navigateToMusicLibrary(const QVariantMap &payload) {
    navigation().afterNextFrame([payload] {
        navigationLine(QStringLiteral("Opening music library"));
        QVariantMap arguments{{QStringLiteral("fromNotification"), true}, {QStringLiteral("showAllTracks"), true}};
        if (const std::optional<QString> id = firstNonEmptyString(
                payload, {QStringLiteral("musicId"), QStringLiteral("globalMusicId"), QStringLiteral("music_id")})) {
            arguments.insert(QStringLiteral("musicId"), *id);
            arguments.insert(QStringLiteral("globalMusicId"), *id);
        }
        for (const char *key : {"trackTitle", "trackUrl", "trackCover"}) {
            const QVariant value = payload.value(QString::fromLatin1(key));
            if (value.isValid() && !isNull(value))
                arguments.insert(QString::fromLatin1(key), value);
        }
        if (routeOnDesktop(QStringLiteral("music"), [arguments] {
                try {
                    navigation().handMusicArguments(arguments);
                } catch (const std::exception &e) {
                    navigationLine(QStringLiteral("desktop music args skipped: ") + QString::fromUtf8(e.what()));
                }
            }))
            return;
        NavigationRequest request;
        request.target = QStringLiteral("/music-library");
        request.arguments = arguments;
        if (navigation().navigate(request)) {
            navigationLine(QStringLiteral("Music library navigation completed"));
            return;
        }
        navigationLine(QStringLiteral("Error navigating to music library: the library could not be shown"));
        Timer::singleShot(400, timerContext(), [] {
            NavigationRequest again;
            again.target = QStringLiteral("/music-library");
            again.arguments = {{QStringLiteral("fromNotification"), true}, {QStringLiteral("showAllTracks"), true}};
            if (!navigation().navigate(again))
                navigateToJournal();
        });
    });
}

void NotificationService::navigateToVideoReviews() {
    if (routeOnDesktop(QStringLiteral("videoStudio")))
        return;
    navigation().afterNextFrame([] {
        navigationLine(QStringLiteral("Opening video reviews screen"));
        NavigationRequest request;
        request.target = QStringLiteral("VideoReviewsScreen");
        if (navigation().navigate(request))
            return;
        navigationLine(QStringLiteral("Error navigating to video reviews: the screen could not be shown"));
        Timer::singleShot(400, timerContext(), [request] {
            if (!navigation().navigate(request))
                navigateToJournal();
        });
    });
}

void NotificationService::navigateToVideoStudioForReview(const QString &sceneListId) {
    navigationLine(QStringLiteral("Opening video studio for queue review: ") + sceneListId);
    NavigationRequest request;
    request.target = QStringLiteral("/video-studio-editor");
    if (!sceneListId.isEmpty())
        request.arguments.insert(QStringLiteral("sceneListId"), sceneListId);
    request.arguments.insert(QStringLiteral("fromQueueNotification"), true);
    if (!navigation().navigate(request))
        navigationLine(QStringLiteral("Error navigating to video studio: the editor could not be shown"));
}

void NotificationService::openShotRecorder(const QString &shotId) {
    if (shotId.isEmpty())
        return;
    navigation().showTopSnackbar(QStringLiteral("Open this on your phone"),
                                 QStringLiteral("Recording for a board shot works in the Quillmere app on your phone."),
                                 4000);
}

std::optional<QString> NotificationService::firstNonEmptyString(const QVariantMap &payload, const QStringList &keys) {
    for (const QString &key : keys) {
        const QString value = textForm(payload.value(key)).trimmed();
        if (!value.isEmpty() && value.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> NotificationService::notificationTypeFromData(const QVariantMap &payload) {
    for (const char *key : {"type", "notification_type", "notificationType"}) {
        const QVariant value = payload.value(QString::fromLatin1(key));
        if (value.isValid() && !isNull(value))
            return textForm(value).trimmed().toLower();
    }
    return std::nullopt;
}

bool NotificationService::isJournalNotification(const QVariantMap &payload) {
    const QString type = notificationTypeFromData(payload).value_or(QString());
    return type == QLatin1String("journal") || type == QLatin1String("journal_personalized");
}

void NotificationService::trackNotificationClick(const QVariantMap &payload) {
    try {
        const QString id = valueText(payload, QStringLiteral("notification_id"));
        if (id.isEmpty()) {
            log::print(QStringLiteral("📊 [TRACKING] No notification_id in payload, skipping tracking"));
            return;
        }
        const QString type = firstPresent(payload, {"type", "notification_type"});
        spawn(trackQuietly(id, type));
    } catch (...) {
        log::print(QStringLiteral("📊 [TRACKING] Error initiating click tracking: ") +
                   log::describe(std::current_exception()));
    }
}

// ---- story chats -------------------------------------------------------------------

namespace {

void openStoryChat(const QString &kind, const QString &conversationId, const QString &id) {
    const bool character = kind == QLatin1String("character");
    bool opened = false;
    if (!id.isEmpty()) {
        try {
            opened = NotificationService::navigation().openStory(kind, id, conversationId);
        } catch (...) {
            navigationLine(QStringLiteral("Error navigating to ") + kind + QStringLiteral(" chat: ") +
                           log::describe(std::current_exception()));
        }
    }
    if (opened) {
        navigationLine(character ? QStringLiteral("Character chat navigation completed")
                                 : QStringLiteral("Scenario chat navigation completed"));
    } else if (character) {
        NotificationService::navigateToCharactersList();
    } else {
        NotificationService::navigateToScenariosList();
    }
}

} // namespace

void NotificationService::navigateToCharacterChat(const QString &conversationId, const QString &characterId) {
    openStoryChat(QStringLiteral("character"), conversationId, characterId);
}

void NotificationService::navigateToScenarioChat(const QString &conversationId, const QString &scenarioId) {
    openStoryChat(QStringLiteral("scenario"), conversationId, scenarioId);
}

void NotificationService::navigateToCharactersList() {
    navigationLine(QStringLiteral("Falling back to journal (characters list)"));
    navigateToJournal();
}

void NotificationService::navigateToScenariosList() {
    navigationLine(QStringLiteral("Falling back to journal (scenarios list)"));
    navigateToJournal();
}

void NotificationService::resetRoutingForTests() {
    startupNavigationComplete = false;
    pendingSlot().reset();
    processedTapIds() = ProcessedTapIds();
    pendingBackgroundTasks().clear();
    installedNavigation().reset();
}

} // namespace qm
