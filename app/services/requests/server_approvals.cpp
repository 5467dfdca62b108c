#include "services/requests/server_approvals.h"

#include "core/account_scope.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/contract/contract_tables.h"
#include "services/requests/ads_cards.h"
#include "services/requests/standing_permission_cards.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QRegularExpression>

#include <memory>

namespace qm {

namespace {

using ListStream = SharedStream<QVariantList>;

struct Previews {
    ServerApprovals::PreviewOfCall ofCall;
    ServerApprovals::PreviewCleaner clean;
};

Previews &previews() {
    static Previews installed;
    return installed;
}

// Account -> thread id (without "c_legacy_") -> its shared stream.
QHash<QString, QHash<QString, std::shared_ptr<ListStream>>> &threadStreams() {
    static QHash<QString, QHash<QString, std::shared_ptr<ListStream>>> streams;
    return streams;
}

// A value as text (a non-text scalar by its text form, a map or list as none).
QString textOf(const QVariant &value) { return scalarText(value); }

QString trimmedOf(const QVariantMap &map, const char *key) {
    return textOf(map.value(QString::fromLatin1(key))).trimmed();
}

std::optional<QString> nonEmpty(const QString &text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A stored time: a store timestamp or time as it is, an ISO-8601 text in local time;
// anything else (empty text too) is no time.
std::optional<QDateTime> timeOf(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime time = value.toDateTime();
        return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
    }
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? std::optional<QDateTime>(time.toLocalTime()) : std::nullopt;
}

std::optional<QVariantMap> cleanedPreview(const QVariant &stored) {
    if (!previews().clean || !stored.isValid() || stored.isNull())
        return std::nullopt;
    return previews().clean(stored);
}

bool closedAsStopped(const QVariantMap &record) {
    const QString status = textOf(record.value(QStringLiteral("status"))).trimmed();
    QString reason = trimmedOf(record, "closedReason");
    if (reason.isEmpty())
        reason = trimmedOf(record, "closed_reason");
    return status == QLatin1String("stopped") ||
           (reason == QLatin1String("stopped") &&
            (status == QLatin1String("expired") || status == QLatin1String("cancelled") ||
             status == QLatin1String("withdrawn")));
}

// The question and reason quoted in a tool's error: OK: "<question>" (<reason>), then
// " The question" or the end.
QRegularExpressionMatch askedIn(const QString &error) {
    static const QRegularExpression pattern(QStringLiteral("OK: \"(.+?)\"(?: \\((.+?)\\))?(?: The question|$)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(error);
}

QString stripLegacy(const QString &id) {
    const QString t = id.trimmed();
    const QLatin1String prefix(ServerApprovals::kLegacyPrefix);
    return t.startsWith(prefix) ? t.mid(prefix.size()) : t;
}

// One list, given on a later turn of the loop unless the subscription is gone.
StreamSubscription giveLater(std::function<void()> give) {
    auto alive = std::make_shared<bool>(true);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, give] {
            if (*alive)
                give();
        },
        Qt::QueuedConnection);
    return StreamSubscription([alive] { *alive = false; });
}

void forgetThreadStreams() { threadStreams().clear(); }

} // namespace

void ServerApprovals::installPreviews(PreviewOfCall ofCall, PreviewCleaner clean) {
    previews().ofCall = std::move(ofCall);
    previews().clean = std::move(clean);
}

FlowGateEvent ServerApprovals::pendingReview(const QString &approvalId) {
    FlowGateEvent gate;
    gate.status = QStringLiteral("pending");
    gate.flow = QStringLiteral("editor-review");
    gate.editor = QStringLiteral("primary");
    gate.approvalId = approvalId;
    gate.askedAt = Clock::instance().now();
    return gate;
}

QString ServerApprovals::fallbackQuestion() {
    const QString question = Contract::question(QStringLiteral("device"), QStringLiteral("fallback")).trimmed();
    return question.isEmpty() ? QStringLiteral("Allow this step?") : question;
}

FlowGateEvent ServerApprovals::fromRecord(const QVariantMap &record, const QDateTime &now) {
    FlowGateEvent gate = pendingReview(trimmedOf(record, "id"));
    const QString question = trimmedOf(record, "question");
    gate.title = question.isEmpty() ? fallbackQuestion() : question;
    gate.askedAt = timeOf(record.value(QStringLiteral("createdAt")));
    return merge(gate, record, now);
}

FlowGateEvent ServerApprovals::merge(const FlowGateEvent &gate, const std::optional<QVariantMap> &record,
                                     const QDateTime &now) {
    if (!record)
        return gate;
    const QVariantMap &r = *record;

    QStringList options = gate.options;
    if (const QVariant stored = r.value(QStringLiteral("options")); isList(stored)) {
        options.clear();
        for (const QVariant &option : stored.toList()) {
            const QString text = textOf(option).trimmed();
            if (!text.isEmpty())
                options.append(text);
        }
    }
    const QString yes = options.isEmpty() ? QString() : options.first();
    const QString no = options.isEmpty() ? QString() : options.last();

    const QString question = trimmedOf(r, "question");
    const QString reason = trimmedOf(r, "reason");
    const QString eventId = trimmedOf(r, "eventId");
    std::optional<QDateTime> expiresAt = gate.expiresAt;
    if (const auto stored = timeOf(r.value(QStringLiteral("expiresAt"))))
        expiresAt = stored;

    FlowGateEvent out;
    out.approvalId = gate.approvalId;
    out.flow = gate.flow;
    out.editor = gate.editor;
    out.error = gate.error;
    out.kind = gate.kind;
    out.options = options;
    out.expiresAt = expiresAt;
    out.status = gate.status;
    out.selectedOption = gate.selectedOption;

    // The status is compared as stored: no trimming, case kept.
    const QString status = textOf(r.value(QStringLiteral("status")));
    if (status == QLatin1String("approved") || status == QLatin1String("used")) {
        out.status = QStringLiteral("approved");
        out.selectedOption = yes;
    } else if (status == QLatin1String("denied")) {
        out.status = QStringLiteral("approved");
        out.selectedOption = no;
    } else if (closedAsStopped(r)) {
        out.status = QStringLiteral("stopped");
    } else if (status == QLatin1String("expired") || status == QLatin1String("answered_elsewhere")) {
        out.status = QStringLiteral("resolved");
    } else if (status == QLatin1String("pending")) {
        if (expiresAt && !(*expiresAt > now))
            out.status = QStringLiteral("resolved");
    }

    out.brief = reason.isEmpty() ? gate.brief : reason;
    out.eventId = eventId.isEmpty() ? gate.eventId : std::optional<QString>(eventId);
    out.title = question.isEmpty() ? gate.title : std::optional<QString>(question);
    const auto created = timeOf(r.value(QStringLiteral("createdAt")));
    out.askedAt = created ? created : gate.askedAt;
    const auto answered = timeOf(r.value(QStringLiteral("answeredAt")));
    out.answeredAt = answered ? answered : gate.answeredAt;

    out.preview = gate.preview;
    if (previews().ofCall) {
        const QVariant args = r.value(QStringLiteral("args"));
        QVariantMap arguments;
        if (isMap(args)) {
            const QVariantMap map = args.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                arguments.insert(it.key(), it.value());
        }
        if (auto preview = previews().ofCall(trimmedOf(r, "tool"), arguments))
            out.preview = preview;
    }
    return out;
}

std::optional<FlowGateEvent> ServerApprovals::fromCard(const QVariant &card) {
    if (!isMap(card))
        return std::nullopt;
    const QVariantMap map = card.toMap();
    const QString id = trimmedOf(map, "approval_id");
    if (id.isEmpty())
        return std::nullopt;
    FlowGateEvent gate = pendingReview(id);
    const QString question = trimmedOf(map, "question");
    gate.title = question.isEmpty() ? fallbackQuestion() : question;
    gate.brief = trimmedOf(map, "reason");
    gate.eventId = nonEmpty(trimmedOf(map, "event_id"));
    QStringList labels;
    for (const QVariant &button : map.value(QStringLiteral("buttons")).toList()) {
        if (!isMap(button))
            continue;
        const QString label = textOf(button.toMap().value(QStringLiteral("label"))).trimmed();
        if (!label.isEmpty())
            labels.append(label);
    }
    if (labels.size() == 2)
        gate.options = labels;
    gate.expiresAt = timeOf(map.value(QStringLiteral("expires_at")));
    gate.preview = cleanedPreview(map.value(QStringLiteral("preview")));
    return gate;
}

std::optional<FlowGateEvent> ServerApprovals::fromStreamEvent(const AnswerEventPtr &event) {
    std::optional<QVariantMap> card;
    if (const auto *step = eventAs<ThinkingStepEvent>(event))
        card = step->step.needsApproval;
    else if (const auto *call = eventAs<ToolCallEvent>(event))
        card = call->needsApproval;
    else if (const auto *full = eventAs<FullResponseEvent>(event))
        card = full->needsApproval;
    if (!card)
        return std::nullopt;
    return fromCard(QVariant(*card));
}

std::optional<FlowGateEvent> ServerApprovals::fromToolResult(const QVariantMap &result) {
    const QString id = trimmedOf(result, "approval_id");
    if (id.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch asked = askedIn(textOf(result.value(QStringLiteral("error"))));
    FlowGateEvent gate = pendingReview(id);
    QString question = textOf(result.value(QStringLiteral("question")));
    if (!result.contains(QStringLiteral("question")) && asked.hasMatch())
        question = asked.captured(1);
    gate.title = question.trimmed().isEmpty() ? fallbackQuestion() : question;
    QString reason = textOf(result.value(QStringLiteral("reason")));
    if (!result.contains(QStringLiteral("reason")) && asked.hasMatch())
        reason = asked.captured(2);
    gate.brief = reason;
    for (const QVariant &option : result.value(QStringLiteral("options")).toList())
        gate.options.append(textOf(option));
    QString eventId = trimmedOf(result, "event_id");
    if (eventId.isEmpty())
        eventId = trimmedOf(result, "eventId");
    gate.eventId = nonEmpty(eventId);
    gate.preview = cleanedPreview(result.value(QStringLiteral("preview")));
    return gate;
}

std::optional<FlowGateEvent> ServerApprovals::fromJobQuestion(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QString id = trimmedOf(map, "approval_id");
    if (id.isEmpty() || trimmedOf(map, "reason") == QLatin1String("denied"))
        return std::nullopt;
    FlowGateEvent gate = pendingReview(id);
    const QString question = trimmedOf(map, "question");
    gate.title = question.isEmpty() ? fallbackQuestion() : question;
    return gate;
}

void ServerApprovals::addTo(QList<AnswerEventPtr> &events, const AnswerEventPtr &event) {
    if (!event)
        return;
    const auto hasGate = [&events](const QString &id) {
        for (const AnswerEventPtr &e : events) {
            if (const auto *gate = eventAs<FlowGateEvent>(e);
                gate && gate->approvalId.value_or(QString()).trimmed() == id)
                return true;
        }
        return false;
    };
    if (const auto *gate = eventAs<FlowGateEvent>(event)) {
        const QString id = gate->approvalId.value_or(QString()).trimmed();
        if (id.isEmpty() || !hasGate(id))
            events.append(event);
        return;
    }
    events.append(event);
    if (auto derived = fromStreamEvent(event)) {
        const QString id = derived->approvalId.value_or(QString()).trimmed();
        if (!hasGate(id))
            events.append(std::make_shared<const FlowGateEvent>(*derived));
    }
}

QSet<QString> ServerApprovals::drawnIn(const QList<AnswerEventPtr> &live, const QList<QVariantMap> &stored) {
    QSet<QString> out;
    for (const AnswerEventPtr &e : live) {
        if (const auto *gate = eventAs<FlowGateEvent>(e)) {
            const QString id = gate->approvalId.value_or(QString()).trimmed();
            if (!id.isEmpty())
                out.insert(id);
        }
    }
    for (const QVariantMap &event : stored) {
        if (textOf(event.value(QStringLiteral("type"))) != QLatin1String("flow_gate"))
            continue;
        const QVariant nested = event.value(QStringLiteral("gate"));
        const QVariantMap gate = isMap(nested) ? nested.toMap() : event;
        QString id = trimmedOf(gate, "approvalId");
        if (id.isEmpty())
            id = trimmedOf(gate, "approval_id");
        if (!id.isEmpty())
            out.insert(id);
    }
    return out;
}

StreamSubscription ServerApprovals::watch(const QString &approvalId, RecordHandler onRecord) {
    const QString id = approvalId.trimmed();
    const QString uid = currentAccountId();
    if (uid.isEmpty() || id.isEmpty())
        return giveLater([onRecord] { onRecord(std::nullopt); });
    if (StandingPermissionCards::isCardId(id) || AdsCards::isCardId(QVariant(id))) {
        auto registration = std::make_shared<platform::ListenerRegistration>(
            StandingPermissionCards::isCardId(id) ? StandingPermissionCards::watch(id, onRecord)
                                                  : AdsCards::watch(id, onRecord));
        return StreamSubscription([registration] { registration->remove(); });
    }
    try {
        const platform::DocumentReference ref(
            QStringLiteral("users/%1/%2/%3").arg(uid, QLatin1String(kCollection), id));
        auto registration =
            std::make_shared<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
                ref,
                [onRecord, id](const platform::DocumentSnapshot &snapshot) {
                    if (!snapshot.exists) {
                        onRecord(std::nullopt);
                        return;
                    }
                    QVariantMap record{{QStringLiteral("id"), id}};
                    for (auto it = snapshot.data.cbegin(); it != snapshot.data.cend(); ++it)
                        record.insert(it.key(), it.value());
                    onRecord(record);
                },
                [](const platform::DocumentStoreError &) {
                    // The card keeps its last state.
                }));
        return StreamSubscription([registration] { registration->remove(); });
    } catch (const std::exception &) {
        return {};
    }
}

StreamSubscription ServerApprovals::ofThread(const QString &threadId, ListHandler onList, ErrorHandler onError) {
    const QString thread = stripLegacy(threadId);
    const QString uid = currentAccountId();
    if (uid.isEmpty() || thread.isEmpty())
        return giveLater([onList] { onList({}); });
    clearAtSignOut(QStringLiteral("server-approval-threads"), forgetThreadStreams);
    std::shared_ptr<ListStream> shared = threadStreams().value(uid).value(thread);
    if (!shared) {
        const QString path = QStringLiteral("users/%1/%2").arg(uid, QLatin1String(kCollection));
        auto upstream = [path, thread](StreamHandlers<QVariantList> handlers) -> StreamSubscription {
            try {
                const platform::Query query = platform::CollectionReference(path).where(
                    QStringLiteral("conversationId"), platform::FilterOp::In,
                    QVariantList{thread, QLatin1String(kLegacyPrefix) + thread});
                auto registration =
                    std::make_shared<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
                        query,
                        [handlers](const platform::QuerySnapshot &snapshot) {
                            QVariantList records;
                            for (const platform::DocumentSnapshot &document : snapshot.documents) {
                                QVariantMap record{{QStringLiteral("id"), document.id}};
                                for (auto it = document.data.cbegin(); it != document.data.cend(); ++it)
                                    record.insert(it.key(), it.value());
                                records.append(record);
                            }
                            handlers.onValue(records);
                        },
                        [handlers](const platform::DocumentStoreError &error) {
                            handlers.onError(std::make_exception_ptr(error));
                        }));
                return StreamSubscription([registration] { registration->remove(); });
            } catch (...) {
                handlers.onError(std::current_exception());
                return {};
            }
        };
        shared = std::make_shared<ListStream>(upstream, kThreadGraceMs, kThreadRetryMs, kThreadRetryMaxMs);
        threadStreams()[uid].insert(thread, shared);
    }
    // The subscription keeps the stream alive even when sign-out forgets it.
    auto subscription = std::make_shared<StreamSubscription>(shared->listen(std::move(onList), std::move(onError)));
    return StreamSubscription([subscription, shared] { subscription->cancel(); });
}

int ServerApprovals::threadStreamCount() {
    int count = 0;
    for (const auto &account : std::as_const(threadStreams()))
        count += static_cast<int>(account.size());
    return count;
}

void ServerApprovals::resetForTests() { forgetThreadStreams(); }

} // namespace qm
