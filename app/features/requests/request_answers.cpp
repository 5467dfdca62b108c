#include "features/requests/request_answers.h"

#include "features/loops/model/time/activity_clock.h"
#include "services/agent/tools/web_client.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/publishing/reviews/action_required_service.h"

#include <exception>

namespace qm {

namespace {

const QString kAnsweringRatingPrefix = QStringLiteral("rating:");

} // namespace

QString RequestAnswers::eventDecision(const RequestModel &request, const QString &value) {
    if (request.kind == RequestKind::approval) {
        if (value == QLatin1String("no") || value == QLatin1String("reject"))
            return QStringLiteral("reject");
        if (value == QLatin1String("once") || value == QLatin1String("run") || value == QLatin1String("approve"))
            return QStringLiteral("approve");
    }
    return QStringLiteral("submitted");
}

QCoro::Task<bool> RequestAnswers::send(RequestModel request, RequestButton button, std::optional<QString> words) {
    switch (request.source) {
    case RequestSource::event: {
        auto sending = event(request, button.value, words);
        co_return co_await std::move(sending);
    }
    case RequestSource::device: {
        static const QStringList answers{QStringLiteral("allow"), QStringLiteral("deny"), QStringLiteral("always")};
        if (!answers.contains(button.value) || request.targetId.isEmpty())
            co_return false;
        const bool always = button.value == QLatin1String("always");
        const bool allowed = button.value != QLatin1String("deny");
        auto deciding = BrowserApprovalService::decide(request.targetId, always, allowed);
        co_return co_await std::move(deciding);
    }
    case RequestSource::run:
        if (request.kind == RequestKind::approval && !request.eventId.isEmpty()) {
            auto sending = event(request, button.value, std::nullopt);
            co_return co_await std::move(sending);
        }
        if (request.kind == RequestKind::question) {
            auto answering = runAnswer(request, button.label);
            co_return co_await std::move(answering);
        }
        co_return false;
    case RequestSource::gate: {
        if (request.eventId.isEmpty())
            co_return false;
        const bool primary = button.role == RequestButtonRole::primary;
        ActionRequiredAnswer answer;
        answer.decision = primary ? QStringLiteral("approve") : QStringLiteral("reject");
        const QString value = primary ? QStringLiteral("once") : QStringLiteral("no");
        answer.widgetResponse = QVariantMap{{QStringLiteral("value"), value}};
        auto responding = ActionRequiredService::respond(request.eventId, answer);
        const ActionRequiredResponse response = co_await std::move(responding);
        co_return response.success;
    }
    case RequestSource::other:
        break;
    }
    co_return false;
}

QCoro::Task<bool> RequestAnswers::runAnswer(RequestModel request, QString text) {
    if (request.targetId.isEmpty())
        co_return false;
    // The person answers, not the agent: no actor header.
    WebClient client;
    client.actsAsAgent = false;
    std::optional<QString> questionId;
    if (!request.questionId.isEmpty())
        questionId = request.questionId;
    auto answering = client.answerAgentWork(request.targetId, text, questionId);
    const QVariantMap result = co_await std::move(answering);
    const QVariant success = result.value(QStringLiteral("success"));
    if (success.isValid() && !success.toBool())
        co_return false;
    const QVariant resumed = result.value(QStringLiteral("resumed"));
    co_return !(resumed.isValid() && !resumed.toBool());
}

QCoro::Task<bool> RequestAnswers::event(RequestModel request, QString value, std::optional<QString> words) {
    if (request.eventId.isEmpty())
        co_return false;
    QVariantMap response;
    bool rated = false;
    if (value.startsWith(kAnsweringRatingPrefix)) {
        const int rating = value.mid(kAnsweringRatingPrefix.size()).toInt(&rated);
        if (rated)
            response.insert(QStringLiteral("rating"), rating);
    }
    if (!rated)
        response.insert(QStringLiteral("value"), value);
    ActionRequiredAnswer answer;
    answer.decision = eventDecision(request, value);
    answer.widgetResponse = response;
    answer.editedText = words;
    auto responding = ActionRequiredService::respond(request.eventId, answer);
    const ActionRequiredResponse result = co_await std::move(responding);
    co_return result.success;
}

RequestAnswering::RequestAnswering() : m_state(std::make_shared<State>()) {}

void RequestAnswering::reset() { m_state = std::make_shared<State>(); }

RequestModel RequestAnswering::effective(const RequestModel &request) const {
    if (request.settled())
        return request;
    const State &state = *m_state;
    if (!state.pending.isEmpty())
        return request.copyWith({.state = RequestState::sending, .sending = state.pending});
    if (!state.answer.isEmpty()) {
        RequestChange change{.state = RequestState::answered, .answer = state.answer, .sending = QString()};
        change.answeredAt = state.answeredAt;
        return request.copyWith(change);
    }
    if (state.failed)
        return request.copyWith({.state = RequestState::undelivered, .sending = QString()});
    return request;
}

std::optional<QString> RequestAnswering::editedWords(const RequestModel &request, const State &state) {
    for (const auto &thing : request.things) {
        const auto *words = std::get_if<RequestWords>(&thing);
        if (words && !words->readOnly)
            return state.edited ? *state.edited : words->text;
    }
    return std::nullopt;
}

QCoro::Task<bool> RequestAnswering::press(RequestModel request, RequestButton button, AnswerHandler onAnswer) {
    const bool linkOnly = button.link && !button.link->isEmpty();
    if (busy() || request.state == RequestState::sending || button.disabled || linkOnly || button.ownWords ||
        button.value == QLatin1String("open"))
        co_return false;
    const std::weak_ptr<State> alive = m_state;
    m_state->pending = button.value;
    m_state->failed = false;
    const std::optional<QString> words = editedWords(request, *m_state);
    bool delivered = false;
    if (onAnswer) {
        try {
            auto answering = onAnswer(button, words);
            delivered = co_await std::move(answering);
        } catch (const std::exception &) {
            delivered = false;
        }
    }
    settle(alive, delivered, button.label);
    co_return delivered;
}

QCoro::Task<bool> RequestAnswering::sendTyped(RequestModel request, QString text, TypedHandler onTyped) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !onTyped || busy() || request.state == RequestState::sending)
        co_return false;
    const std::weak_ptr<State> alive = m_state;
    m_state->pending = QString::fromLatin1(kTypedKey);
    m_state->failed = false;
    bool delivered = false;
    try {
        auto answering = onTyped(trimmed);
        delivered = co_await std::move(answering);
    } catch (const std::exception &) {
        delivered = false;
    }
    settle(alive, delivered, requestAnswerWords(trimmed));
    co_return delivered;
}

// The delivery came back: answered with these words, or undelivered and answerable
// again at once. Nothing when the card is gone.
void RequestAnswering::settle(const std::weak_ptr<State> &alive, bool delivered, const QString &answer) {
    const std::shared_ptr<State> state = alive.lock();
    if (!state)
        return;
    state->pending.clear();
    if (delivered) {
        state->answer = answer;
        state->answeredAt = ActivityClock::now();
    } else {
        state->failed = true;
    }
}

} // namespace qm
