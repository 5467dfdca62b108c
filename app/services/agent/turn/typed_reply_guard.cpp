#include "services/agent/turn/typed_reply_guard.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/contract/contract_tables.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/approvals/device_ask_cards.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>

namespace qm {

namespace {

const QString kYes = QStringLiteral("yes");
const QString kNo = QStringLiteral("no");
const QString kNeither = QStringLiteral("neither");

// Runs task into result; any error completes it with none.
template <class T>
QCoro::Task<void> driveInto(QCoro::Task<T> task, Completer<std::optional<T>> result,
                            std::shared_ptr<TypedReplyOperations> keepAlive) {
    try {
        T value = co_await std::move(task);
        result.complete(std::optional<T>(std::move(value)));
    } catch (...) {
        result.complete(std::optional<T>());
    }
    keepAlive.reset();
}

// The task's value, or none when it fails or takes longer than ms on the process clock.
// A late task runs on in the background and its value is dropped.
template <class T>
QCoro::Task<std::optional<T>> withDeadline(QCoro::Task<T> task, qint64 ms,
                                           std::shared_ptr<TypedReplyOperations> keepAlive) {
    Completer<std::optional<T>> result;
    auto expire = [result]() mutable { result.complete(std::optional<T>()); };
    const auto timer = Clock::instance().schedule(ms, std::move(expire));
    spawn(driveInto<T>(std::move(task), result, std::move(keepAlive)));
    std::optional<T> out = co_await result;
    Clock::instance().cancel(timer);
    co_return out;
}

// "createdAt" as a stored timestamp, a date-time or a text; none when absent.
std::optional<qint64> askedAtMs(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime t = value.toDateTime();
        return t.isValid() ? std::optional<qint64>(t.toMSecsSinceEpoch()) : std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
        return t.isValid() ? std::optional<qint64>(t.toMSecsSinceEpoch()) : std::nullopt;
    }
    return std::nullopt;
}

// Plain yes words, read on this computer without asking anyone.
const QSet<QString> &explicitYesPhrases() {
    static const QSet<QString> phrases = {
        QStringLiteral("yes"),           QStringLiteral("y"),
        QStringLiteral("yeah"),          QStringLiteral("yep"),
        QStringLiteral("yup"),           QStringLiteral("ok"),
        QStringLiteral("okay"),          QStringLiteral("sure"),
        QStringLiteral("approve"),       QStringLiteral("approved"),
        QStringLiteral("approve it"),    QStringLiteral("allow"),
        QStringLiteral("allow it"),      QStringLiteral("go ahead"),
        QStringLiteral("do it"),         QStringLiteral("yes please"),
        QStringLiteral("yes go ahead"),  QStringLiteral("yes do it"),
        QStringLiteral("yes allow it"),  QStringLiteral("ok go ahead"),
        QStringLiteral("okay go ahead"),
    };
    return phrases;
}

// The first list the stream gives within ms on the process clock; none when nothing
// comes in time or the stream fails.
QCoro::Task<std::optional<QVariantList>> firstListOf(ApprovalListStream stream, qint64 ms) {
    Completer<std::optional<QVariantList>> first;
    const auto timer = Clock::instance().schedule(ms, [first]() mutable { first.complete(std::nullopt); });
    StreamSubscription subscription =
        stream.listen([first](const QVariantList &list) mutable { first.complete(std::optional<QVariantList>(list)); },
                      [first](std::exception_ptr) mutable { first.complete(std::nullopt); });
    std::optional<QVariantList> out = co_await first;
    Clock::instance().cancel(timer);
    subscription.cancel();
    co_return out;
}

// The device asks of this computer that still wait in the conversation.
QList<OpenRequest> deviceRequests(const QVariantList &asks, qint64 nowMs) {
    QList<OpenRequest> out;
    for (const QVariant &value : asks) {
        const QVariantMap ask = value.toMap();
        if (DeviceAskCards::outcome(ask, nowMs))
            continue;
        const QVariantMap card = DeviceAskCards::cardFor(ask, std::nullopt);
        OpenRequest request;
        request.id = ask.value(QStringLiteral("id")).toString();
        request.question = card.value(QStringLiteral("title")).toString();
        request.source = ReplySource::device;
        request.fields = ask;
        for (const QVariant &b : card.value(QStringLiteral("buttons")).toList()) {
            const QVariantMap button = b.toMap();
            const QString role = button.value(QStringLiteral("role")).toString();
            request.buttons.append(ReplyButton{button.value(QStringLiteral("value")).toString(),
                                               button.value(QStringLiteral("label")).toString(),
                                               role == QLatin1String("primary")   ? ReplyButtonRole::primary
                                               : role == QLatin1String("decline") ? ReplyButtonRole::decline
                                               : role == QLatin1String("quiet")   ? ReplyButtonRole::quiet
                                                                                  : ReplyButtonRole::option});
        }
        request.sortTimeMs = askedAtMs(ask.value(QStringLiteral("createdAt"))).value_or(nowMs);
        out.append(request);
    }
    return out;
}

} // namespace

TypedReplyGuard::TypedReplyGuard()
    : TypedReplyGuard(TypedReplyOperations{&TypedReplyGuard::openRequestsIn, &TypedReplyGuard::replyCheck,
                                           &TypedReplyGuard::answerAsItsButton}) {}

TypedReplyGuard::TypedReplyGuard(TypedReplyOperations operations) : m_ops(std::move(operations)) {
    if (!m_ops.openRequestsIn)
        m_ops.openRequestsIn = &TypedReplyGuard::openRequestsIn;
    if (!m_ops.replyCheck)
        m_ops.replyCheck = &TypedReplyGuard::replyCheck;
    if (!m_ops.answerAsItsButton)
        m_ops.answerAsItsButton = &TypedReplyGuard::answerAsItsButton;
}

QCoro::Task<std::optional<TypedReplyOutcome>> TypedReplyGuard::read(QString text, QString conversationId,
                                                                    TypedReplyOptions options) {
    const QString typed = text.trimmed();
    const QString conversation = conversationId.trimmed();
    if (typed.isEmpty() || conversation.isEmpty() || typed.size() > kMaxTextLength)
        co_return std::nullopt;
    auto ops = std::make_shared<TypedReplyOperations>(m_ops);

    // The open requests, within 3 s for the whole listing.
    auto listing = ops->openRequestsIn(conversation, options.turnLiveHere);
    const std::optional<QList<OpenRequest>> listed =
        co_await withDeadline<QList<OpenRequest>>(std::move(listing), kListingTimeoutMs, ops);
    if (!listed)
        co_return std::nullopt;
    QList<OpenRequest> requests;
    for (const OpenRequest &r : *listed) {
        if (r.question.trimmed().isEmpty())
            continue;
        requests.append(r);
        if (requests.size() == kMaxRequests)
            break;
    }
    if (requests.isEmpty() || (options.answerOnly && requests.size() != 1))
        co_return std::nullopt;

    // Every check at once; each has the contract's time-out and reads "neither" on failure.
    const qint64 checkMs = std::chrono::duration_cast<std::chrono::milliseconds>(Contract::intentTimeout()).count();
    QList<Completer<QString>> checks;
    for (const OpenRequest &request : requests) {
        Completer<QString> reading;
        checks.append(reading);
        if (request.source == ReplySource::device && isExplicitLocalYes(typed)) {
            reading.complete(kYes);
            continue;
        }
        auto check = ops->replyCheck(request.question, typed);
        auto bounded = withDeadline<QString>(std::move(check), checkMs, ops);
        auto settle = [](QCoro::Task<std::optional<QString>> task, Completer<QString> out, OpenRequest request,
                         QString typed) -> QCoro::Task<void> {
            const std::optional<QString> remote = co_await std::move(task);
            out.complete(readingFor(request, typed, remote.value_or(kNeither)));
        };
        spawn(settle(std::move(bounded), reading, request, typed));
    }
    QStringList readings;
    for (const Completer<QString> &reading : checks) {
        QString r = co_await reading;
        readings.append(r);
    }

    if (requests.size() == 1) {
        const QString reading = readings.first();
        if (reading != kYes && reading != kNo)
            co_return std::nullopt;
        const bool yes = reading == kYes;
        std::optional<QString> label;
        try {
            auto press = ops->answerAsItsButton(requests.first(), yes);
            label = co_await std::move(press);
        } catch (const std::exception &e) {
            log::debug(QString::fromUtf8("agent"),
                       QString::fromUtf8("typed reply: pressing the button failed: ") + QString::fromUtf8(e.what()));
            label.reset();
        }
        if (!label || label->isEmpty())
            co_return std::nullopt;
        TypedReplyOutcome outcome;
        outcome.settled = true;
        outcome.request = requests.first();
        outcome.yes = yes;
        outcome.answer = *label;
        outcome.answeredLine = answeredLine(requests.first(), yes, *label);
        co_return outcome;
    }

    const auto answered =
        std::count_if(readings.cbegin(), readings.cend(), [](const QString &r) { return r == kYes || r == kNo; });
    if (answered < 2)
        co_return std::nullopt;
    TypedReplyOutcome outcome;
    outcome.line = line(requests);
    co_return outcome;
}

QCoro::Task<QList<OpenRequest>> TypedReplyGuard::openRequestsIn(QString conversationId, bool turnLiveHere) {
    QList<OpenRequest> out;
    auto &platform = platform::Platform::instance();
    const auto user = platform.auth().currentUser();
    if (!user || user->uid.isEmpty())
        co_return out;
    const qint64 now = Clock::instance().now().toMSecsSinceEpoch();
    const auto query = platform::DocumentStore::collection(QString::fromUtf8("users/") + user->uid +
                                                           QString::fromUtf8("/agent_approvals"))
                           .where(QString::fromUtf8("conversationId"), platform::FilterOp::Equal, conversationId)
                           .where(QString::fromUtf8("status"), platform::FilterOp::Equal, QString::fromUtf8("pending"))
                           .limit(kMaxRequests);
    const platform::QuerySnapshot found = co_await platform.documents().query(query);
    for (const platform::DocumentSnapshot &doc : found.documents) {
        OpenRequest request;
        const QVariant id = doc.data.value(QString::fromUtf8("id"));
        request.id = id.isValid() && !id.isNull() ? id.toString() : doc.id;
        request.question = scalarText(doc.data.value(QString::fromUtf8("question")));
        request.source = ReplySource::gate;
        request.fields = doc.data;
        request.buttons = {
            ReplyButton{QString::fromUtf8("approve"), QString::fromUtf8("Approve"), ReplyButtonRole::primary},
            ReplyButton{QString::fromUtf8("reject"), QString::fromUtf8("Decline"), ReplyButtonRole::decline}};
        request.sortTimeMs = askedAtMs(doc.data.value(QString::fromUtf8("createdAt"))).value_or(now);
        out.append(request);
    }
    // The device asks of this computer: an ask raised without a conversation counts
    // only while a turn runs here. Asks that do not come within 3 s are left out.
    auto asking = firstListOf(BrowserApprovalService::pendingFor(conversationId, turnLiveHere), kListingTimeoutMs);
    const std::optional<QVariantList> asks = co_await std::move(asking);
    if (asks)
        out += deviceRequests(*asks, now);
    std::stable_sort(out.begin(), out.end(),
                     [](const OpenRequest &a, const OpenRequest &b) { return a.sortTimeMs < b.sortTimeMs; });
    co_return out;
}

QCoro::Task<QString> TypedReplyGuard::replyCheck(QString question, QString message) {
    const QString path = Contract::intentReplyEndpoint();
    if (path.isEmpty())
        co_return kNeither;
    try {
        const HeaderMap headers = co_await ApiClient::getAuthHeaders();
        if (!headers.contains(QString::fromUtf8("Authorization")))
            co_return kNeither; // nothing is sent without the person's token
        const QVariantMap body{{QString::fromUtf8("question"), question}, {QString::fromUtf8("message"), message}};
        const qint64 timeoutMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Contract::intentTimeout()).count();
        const ApiResponse response = co_await ApiClient::post(path, body, {}, timeoutMs);
        if (response.statusCode != 200)
            co_return kNeither;
        const std::optional<QVariant> decoded = response.json();
        if (!decoded || decoded->typeId() != QMetaType::QVariantMap)
            co_return kNeither;
        const QString answer = scalarText(decoded->toMap().value(QString::fromUtf8("answer"))).trimmed().toLower();
        co_return (answer == kYes || answer == kNo) ? answer : kNeither;
    } catch (const std::exception &) {
        co_return kNeither;
    }
}

QCoro::Task<std::optional<QString>> TypedReplyGuard::answerAsItsButton(OpenRequest request, bool yes) {
    const std::optional<ReplyButton> button = buttonFor(request, yes);
    if (!button)
        co_return std::nullopt;
    // A device ask takes the answer as its own buttons give it.
    if (request.source == ReplySource::device) {
        auto deciding = BrowserApprovalService::decide(request.id, false, yes);
        const bool written = co_await std::move(deciding);
        if (!written)
            co_return std::nullopt;
        co_return button->label;
    }
    // The backend's approvals are answered on their cards; the text goes on.
    log::debug(QString::fromUtf8("agent"), QString::fromUtf8("typed reply: no answer path for request ") + request.id);
    co_return std::nullopt;
}

std::optional<ReplyButton> TypedReplyGuard::buttonFor(const OpenRequest &request, bool yes) {
    for (const ReplyButton &b : request.buttons) {
        if (request.source == ReplySource::device) {
            if (b.id == (yes ? QLatin1String("allow") : QLatin1String("deny")))
                return b;
        } else if (b.role == (yes ? ReplyButtonRole::primary : ReplyButtonRole::decline)) {
            return b;
        }
    }
    return std::nullopt;
}

QString TypedReplyGuard::bare(const QString &text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression tail(QStringLiteral("[?.!\\s]+$"));
    QString t = text.trimmed();
    t.replace(spaces, QStringLiteral(" "));
    t.remove(tail);
    if (t.size() > 70) {
        QString cut = t.left(69);
        while (!cut.isEmpty() && cut.back().isSpace())
            cut.chop(1);
        t = cut + QChar(0x2026);
    }
    return t;
}

QString TypedReplyGuard::line(const QList<OpenRequest> &requests) {
    QStringList quoted;
    for (const OpenRequest &r : requests)
        quoted.append(QLatin1Char('"') + bare(r.question) + QLatin1Char('"'));
    QString joined;
    if (quoted.size() <= 2) {
        joined = quoted.join(QStringLiteral(" or "));
    } else {
        const QString last = quoted.takeLast();
        joined = quoted.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
    }
    return QStringLiteral("Which one do you mean: ") + joined + QLatin1Char('?');
}

QString TypedReplyGuard::answeredLine(const OpenRequest &request, bool yes, const QString &answer) {
    const QString said = answer.isEmpty() ? (yes ? kYes : kNo) : answer;
    const QString words = Contract::word(QStringLiteral("answered"), {{QStringLiteral("answer"), said}});
    const QString question = bare(request.question);
    if (question.isEmpty())
        return words + QLatin1Char('.');
    return words + QStringLiteral(" to \"") + question + QStringLiteral("\".");
}

bool TypedReplyGuard::isExplicitLocalYes(const QString &text) {
    static const QRegularExpression marks(QStringLiteral("[\\s,.!]+"));
    QString t = text.toLower();
    t.replace(marks, QStringLiteral(" "));
    return explicitYesPhrases().contains(t.trimmed());
}

QString TypedReplyGuard::readingFor(const OpenRequest &request, const QString &text, const QString &remoteReading) {
    const QString reading = remoteReading.trimmed().toLower();
    if (reading != kYes && reading != kNo)
        return kNeither;
    if (request.source == ReplySource::device && reading == kYes && !isExplicitLocalYes(text))
        return kNeither;
    return reading;
}

std::optional<FlowGateEvent> TypedReplyGuard::questionGate(const QVariantMap &toolResult) {
    if (toolResult.value(QStringLiteral("status")).toString() != QLatin1String("needs_input"))
        return std::nullopt;
    const QVariant raw = toolResult.value(QStringLiteral("needs_input"));
    if (raw.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap ask = raw.toMap();
    FlowGateEvent gate;
    gate.status = QStringLiteral("pending");
    gate.flow = QStringLiteral("editor-review");
    gate.editor = QStringLiteral("primary");
    const QString title = scalarText(ask.value(QStringLiteral("title"))).trimmed();
    if (!title.isEmpty())
        gate.title = title;
    const QVariant video = ask.value(QStringLiteral("video"));
    if (video.typeId() == QMetaType::QVariantMap)
        gate.video = video.toMap();
    const QVariant media = ask.value(QStringLiteral("media"));
    if (media.typeId() == QMetaType::QVariantList) {
        for (const QVariant &m : media.toList()) {
            if (m.typeId() == QMetaType::QVariantMap)
                gate.media.append(m);
        }
    }
    QVariant brief = ask.value(QStringLiteral("brief"));
    if (brief.isNull() || !brief.isValid())
        brief = ask.value(QStringLiteral("question"));
    gate.brief = scalarText(brief);
    const QVariant options = ask.value(QStringLiteral("options"));
    if (options.typeId() == QMetaType::QVariantList || options.typeId() == QMetaType::QStringList) {
        for (const QVariant &o : options.toList())
            gate.options.append(o.toString());
    }
    const QVariant activity = toolResult.value(QStringLiteral("activity_id"));
    if (activity.isValid() && !activity.isNull())
        gate.activityId = activity.toString();
    const QVariant question = toolResult.value(QStringLiteral("question_id"));
    if (question.isValid() && !question.isNull())
        gate.questionId = question.toString();
    return gate;
}

} // namespace qm
