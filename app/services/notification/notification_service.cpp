#include "services/notification/notification_service.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/loops/loops_repository.h"
#include "services/notification/desktop_toasts.h"
#include "services/notification/local_notifications.h"

#include <QDesktopServices>
#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <QUrl>

#include <exception>

namespace qm {

namespace {

const QString kReplyInput = QStringLiteral("reply_input");

void actionLine(const QString &message) { log::print(QStringLiteral("📬 [ACTION] ") + message); }

NotificationService::ToastSide &toastSide() {
    static NotificationService::ToastSide side;
    return side;
}

bool isQuickAction(const QString &argument) {
    static const QStringList prefixes{
        QStringLiteral("qr_"),      QStringLiteral("react_"),  QStringLiteral("ans_"),        QStringLiteral("day_"),
        QStringLiteral("approve:"), QStringLiteral("reject:"), QStringLiteral("reply_input:")};
    if (!argument.contains(QLatin1Char(':')))
        return false;
    return std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString &p) { return argument.startsWith(p); });
}

QCoro::Task<void> completeAfter(Completer<void> done, qint64 ms) {
    co_await delay(ms);
    done.complete();
}

// The signed-in account, waiting up to the given time for a sign-in.
QCoro::Task<std::optional<platform::AuthUser>> signedInWithin(qint64 ms) {
    auto &auth = platform::Platform::instance().auth();
    if (auto user = auth.currentUser())
        co_return user;
    Completer<void> done;
    const QMetaObject::Connection watch = QObject::connect(
        &auth, &platform::AuthService::authStateChanged, [done](const std::optional<platform::AuthUser> &user) mutable {
            if (user)
                done.complete();
        });
    spawn(completeAfter(done, ms));
    co_await done;
    QObject::disconnect(watch);
    co_return auth.currentUser();
}

// The answer the backend did not take: the person is told so they can answer again.
void tellNotDelivered(const NotificationActionReport &report, const QString &reason, const QString &detail) {
    actionLine(QStringLiteral("answer ") + report.actionId + QStringLiteral(" for ") + report.notificationId +
               QStringLiteral(" NOT delivered: ") + reason);
    if (report.actionId == QLatin1String("opened") || report.actionId == QLatin1String("dismiss"))
        return;
    const bool answer = !report.loopId.isEmpty() || (report.inputText && !report.inputText->isEmpty()) ||
                        report.actionId.startsWith(QLatin1String("ans_")) ||
                        report.actionId.startsWith(QLatin1String("qr_")) ||
                        report.actionId.startsWith(QLatin1String("day_")) ||
                        report.actionId == QLatin1String("approve") || report.actionId == QLatin1String("reject");
    if (!answer)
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

QCoro::Task<void> surfaceApp() {
    if (!toastSide().surfaceApp)
        co_return;
    auto surfacing = toastSide().surfaceApp();
    co_await std::move(surfacing);
}

} // namespace

void NotificationService::setToastSide(ToastSide side) { toastSide() = std::move(side); }

QCoro::Task<void> NotificationService::initialize() {
    if (!initialized) {
        initialized = true;
        LocalNotifications::instance().initialize();
        QObject::connect(&DesktopToasts::instance(), &DesktopToasts::activated, &DesktopToasts::instance(),
                         [](const QString &argument, const std::optional<QString> &payload, const QVariantMap &inputs) {
                             spawn(handleToastActivation(argument, payload, inputs));
                         });
    }
    co_return;
}

void NotificationService::showTurnCompletedLocally(const QString &text, const QString &conversationId,
                                                   const QString &title, const QString &loopId, const QString &route) {
    LocalNotification notice;
    // One notice per conversation: its id is drawn from the conversation's id.
    notice.id = static_cast<int>(qHash(conversationId) & 0x3fffffff);
    notice.title = title;
    notice.text = text;
    notice.channelId = QString::fromLatin1(kTurnChannelId);
    notice.channelName = QStringLiteral("Agent replies");
    if (loopId.isEmpty() && route.isEmpty()) {
        notice.payload = conversationId;
    } else {
        QVariantMap payload{{QStringLiteral("type"), QStringLiteral("agent_ping")},
                            {QStringLiteral("source"), QStringLiteral("local")},
                            {QStringLiteral("conversationId"), conversationId}};
        if (!loopId.isEmpty())
            payload.insert(QStringLiteral("loop_id"), loopId);
        if (!route.isEmpty())
            payload.insert(QStringLiteral("route"), route);
        notice.payload = QString::fromUtf8(json::encode(payload));
    }
    LocalNotifications::instance().show(notice);
}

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
        log::print(QStringLiteral("📬 [NOTIFICATION] Couldn't open the conversation in the agent chat: ") +
                   log::describe(failure));
}

QCoro::Task<void> NotificationService::handleToastActivation(QString argument, std::optional<QString> payload,
                                                             QVariantMap inputs) {
    const qsizetype colon = argument.indexOf(QLatin1Char(':'));
    // A due card's "Done" and "In 1 hour".
    if (argument.startsWith(QLatin1String("loop_")) && colon > 0) {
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
        NotificationActionReport report;
        report.actionId = action;
        report.notificationId = key;
        if (action == kReplyInput) {
            const QString text = scalarText(inputs.value(kReplyInput)).trimmed();
            if (text.isEmpty())
                co_return;
            report.inputText = text;
        }
        report.loopId = scalarText(data.value(QStringLiteral("loop_id")));
        report.questionId = scalarText(data.value(QStringLiteral("question_id")));
        report.conversationId = scalarText(data.value(QStringLiteral("conversationId")));
        report.actionLabel = labelForAction(data, action).value_or(QString());
        spawn(reportQuietly(report));
        co_return;
    }
    // Link buttons of the toast's envelope: reported, then their card or address.
    if (colon > 0 && toastSide().linkActionFor) {
        const QString action = argument.left(colon);
        const QString key = argument.mid(colon + 1);
        const std::optional<QVariantMap> data = toastSide().dataForToast ? toastSide().dataForToast(key) : std::nullopt;
        if (const std::optional<QVariantMap> link = toastSide().linkActionFor(argument, data)) {
            NotificationActionReport report;
            report.actionId = action;
            report.notificationId = key;
            report.actionLabel = scalarText(link->value(QStringLiteral("label")));
            spawn(reportQuietly(report));
            static const QRegularExpression cardId(QStringLiteral("^lp_[A-Za-z0-9]{6,64}$"));
            const QString card = scalarText(link->value(QStringLiteral("card_id")));
            if (scalarText(link->value(QStringLiteral("route"))) == QLatin1String("open_card") &&
                cardId.match(card).hasMatch()) {
                spawn(surfaceApp());
                if (toastSide().openActivityCard)
                    toastSide().openActivityCard(card);
            } else if (const std::optional<QString> address = linkFor(*link, data)) {
                QDesktopServices::openUrl(QUrl(*address));
            }
            co_return;
        }
    }
    spawn(surfaceApp());
    if (!payload)
        co_return;
    json::DecodeError error;
    const std::optional<QVariantMap> data = json::decodeMap(payload->toUtf8(), &error);
    if (!data) {
        log::print(QStringLiteral("📬 [NOTIFICATION] Failed to parse tap payload: ") + error.message);
        co_return;
    }
    const QString notificationId = scalarText(data->value(QStringLiteral("notification_id")));
    if (notificationId.isEmpty())
        co_return;
    NotificationActionReport report;
    report.notificationId = notificationId;
    if (argument.isEmpty()) {
        report.actionId = QStringLiteral("opened");
    } else {
        report.actionId = argument;
        const QString typed = scalarText(inputs.value(kReplyInput));
        if (!typed.isEmpty())
            report.inputText = typed;
        report.loopId = scalarText(data->value(QStringLiteral("loop_id")));
        report.questionId = scalarText(data->value(QStringLiteral("question_id")));
        report.conversationId = scalarText(data->value(QStringLiteral("conversationId")));
        report.actionLabel = labelForAction(*data, argument).value_or(QString());
    }
    spawn(reportQuietly(report));
}

QCoro::Task<bool> NotificationService::reportActionToServer(NotificationActionReport report) {
    std::exception_ptr failure;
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
    const std::optional<QVariantMap> action = envelopeAction(data, actionId);
    if (!action)
        return std::nullopt;
    const QVariant label = action->value(QStringLiteral("label"));
    if (label.typeId() == QMetaType::QString)
        return label.toString();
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

bool NotificationService::isAllowedLink(const QString &text) {
    const QString link = text.trimmed();
    if (link.isEmpty() || link.size() > 1000)
        return false;
    static const QRegularExpression unsafe(QStringLiteral("[\\s<>\"`]"));
    if (unsafe.match(link).hasMatch())
        return false;
    const QString lower = link.toLower();
    if (lower.startsWith(QLatin1String("tel:"))) {
        static const QRegularExpression phone(QStringLiteral("^tel:\\+?[0-9]{6,15}$"));
        return phone.match(lower).hasMatch();
    }
    if (lower.startsWith(QLatin1String("mailto:")))
        return true;
    if (!link.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && url.host().contains(QLatin1Char('.')) && url.userInfo().isEmpty();
}

std::optional<QString> NotificationService::linkFor(const QVariantMap &action, const std::optional<QVariantMap> &data) {
    QString link = scalarText(action.value(QStringLiteral("url"))).trimmed();
    if (link.isEmpty() && scalarText(action.value(QStringLiteral("route"))) == QLatin1String("open_url") && data)
        link = textForm(data->value(QStringLiteral("url"))).trimmed();
    if (!isAllowedLink(link))
        return std::nullopt;
    return link;
}

void NotificationService::resetForTests() { toastSide() = ToastSide(); }

} // namespace qm
