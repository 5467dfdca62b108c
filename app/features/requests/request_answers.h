#pragma once
// Delivering the person's answer to a request to whoever asked, chosen by the
// request's source: the action-required queue for events and for gates that carry an
// event, the card-run answer endpoint for a run's question, the person's approval
// records for an ask raised on this computer. Only whether the answer arrived comes
// back; nothing is thrown.
//
// RequestAnswering is what a request card keeps while it answers: one answer at a
// time, shown as sending, then as answered (with the button's label or the typed words)
// or as undelivered, which can be answered again at once.

#include "features/requests/request_model.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class RequestAnswers {
public:
    // The words a run reads when an answer is typed; the label of a pressed button.
    // Delivered or not; the press of a value that is no answer for the source gives
    // false without sending anything. `words` are the words the person edited in the
    // request, sent along with an event's answer.
    static QCoro::Task<bool> send(RequestModel request, RequestButton button,
                                  std::optional<QString> words = std::nullopt);
    // The answer text to a card run's question (a typed answer, or a button's label).
    static QCoro::Task<bool> runAnswer(RequestModel request, QString text);

    // The decision of an event's answer: "approve", "reject" or "submitted".
    static QString eventDecision(const RequestModel &request, const QString &value);

private:
    static QCoro::Task<bool> event(RequestModel request, QString value, std::optional<QString> words);
};

class RequestAnswering {
public:
    // The owner's delivery of a pressed button with the edited words, and of typed text.
    using AnswerHandler = std::function<QCoro::Task<bool>(RequestButton, std::optional<QString>)>;
    using TypedHandler = std::function<QCoro::Task<bool>(QString)>;

    static constexpr const char *kTypedKey = "__typed";

    RequestAnswering();

    // The request as the card shows it: `sending` (with the value on its way) while an
    // answer travels, `answered` with the local answer and its time once delivered,
    // `undelivered` after a failure. A settled request is shown as it is.
    RequestModel effective(const RequestModel &request) const;

    // Whether an answer is on its way.
    bool busy() const { return !m_state->pending.isEmpty(); }
    bool failed() const { return m_state->failed; }
    QString localAnswer() const { return m_state->answer; }

    // Presses a button of the request. Ignored (false) while an answer travels, for a
    // disabled button, and for buttons that answer nothing here ("open", a link, own
    // words). Otherwise the answer goes out with the text of the first editable words
    // in the request's body; true when it was delivered.
    QCoro::Task<bool> press(RequestModel request, RequestButton button, AnswerHandler onAnswer);
    // Sends typed text (trimmed; nothing for empty text or while an answer travels). The
    // answered line shows it cut at 32 characters and "…".
    QCoro::Task<bool> sendTyped(RequestModel request, QString text, TypedHandler onTyped);
    // The words edited in the body: setEdited for the first editable words.
    void setEditedWords(const QString &words) { m_state->edited = words; }

    // Forgets everything (a new request id, or the request settled).
    void reset();

private:
    struct State {
        QString pending;
        bool failed = false;
        QString answer;
        std::optional<LoopTime> answeredAt;
        std::optional<QString> edited;
    };
    static void settle(const std::weak_ptr<State> &alive, bool delivered, const QString &answer);

    // Shared with deliveries on their way, so one arriving after the card is gone
    // changes nothing.
    std::shared_ptr<State> m_state;

    static std::optional<QString> editedWords(const RequestModel &request, const State &state);
};

} // namespace qm
