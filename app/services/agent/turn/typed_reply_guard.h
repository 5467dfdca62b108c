#pragma once
// Reads a short typed message as the answer to a card that waits on the person in
// this conversation: an approval the backend raised for the conversation, or an
// approval raised on this computer for a step of the turn. People often type "yes"
// instead of pressing the card's button. Before a typed message starts a turn (and,
// while a turn runs, before it steers the turn) the guard lists the waiting cards,
// asks the backend's reply check whether the message answers each one, and when
// exactly one card is answered presses that card's button itself and gives the chat
// a short line that says so. When several cards could be meant it asks which one.
// Anything else lets the message go on as usual.
//
// An approval of an action on this computer is never given on the reply check's
// word alone: for such a card only an explicit yes read here (or the card's own
// button) approves. The reply check may still read a "no" for it.

#include "models/agent/search_agent_stream_models.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

enum class ReplyButtonRole { primary, decline, option, quiet };

// Where a waiting card comes from: an approval raised on this computer (device) or
// one that the backend holds (gate).
enum class ReplySource { device, gate };

struct ReplyButton {
    QString id;
    QString label;
    ReplyButtonRole role = ReplyButtonRole::option;
};

// One card that waits on the person, as the guard reads it.
struct OpenRequest {
    QString id;
    QString question;
    QList<ReplyButton> buttons;
    ReplySource source = ReplySource::gate;
    // The record the card was made from (approval document or device approval map).
    QVariantMap fields;
    // When it was asked; orders the requests, oldest first.
    qint64 sortTimeMs = 0;
};

struct TypedReplyOutcome {
    // The line to show in place of a turn when no request was answered (the
    // which-one question).
    QString line;
    // The line that reports the answered request (empty when none was answered).
    QString answeredLine;
    // True when a request was answered.
    bool settled = false;
    std::optional<OpenRequest> request = std::nullopt;
    bool yes = false;
    // The label of the pressed button.
    QString answer = QString();
};

struct TypedReplyOptions {
    bool turnLiveHere = false;
    bool answerOnly = false;
};

// The three operations the guard uses; the defaults are TypedReplyGuard's statics.
struct TypedReplyOperations {
    std::function<QCoro::Task<QList<OpenRequest>>(QString conversationId, bool turnLiveHere)> openRequestsIn;
    // "yes", "no" or "neither".
    std::function<QCoro::Task<QString>(QString question, QString message)> replyCheck;
    // The label of the pressed button, or none.
    std::function<QCoro::Task<std::optional<QString>>(OpenRequest request, bool yes)> answerAsItsButton;
};

class TypedReplyGuard {
public:
    static constexpr int kMaxTextLength = 80;
    static constexpr int kMaxRequests = 10;
    static constexpr qint64 kListingTimeoutMs = 3000;

    TypedReplyGuard();
    explicit TypedReplyGuard(TypedReplyOperations operations);
    virtual ~TypedReplyGuard() = default;

    // Reads text typed in conversationId; none lets the message go on as usual.
    virtual QCoro::Task<std::optional<TypedReplyOutcome>> read(QString text, QString conversationId,
                                                               TypedReplyOptions options);

    // The open requests of a conversation, oldest first: the signed-in person's
    // pending approvals of the conversation in the document store, and the device
    // asks of this computer that still wait in it (an ask without a conversation only
    // while a turn runs here).
    static QCoro::Task<QList<OpenRequest>> openRequestsIn(QString conversationId, bool turnLiveHere);
    // The backend's reading of message as an answer to question: "yes", "no" or
    // "neither" (also for every failure). Never throws.
    static QCoro::Task<QString> replyCheck(QString question, QString message);
    // Presses the request's button for yes or no (a device ask is answered as its card's
    // button answers it); the pressed button's label, or none.
    static QCoro::Task<std::optional<QString>> answerAsItsButton(OpenRequest request, bool yes);
    // The button to press: for a device approval "allow" / "deny" by id, otherwise
    // the first primary / decline button.
    static std::optional<ReplyButton> buttonFor(const OpenRequest &request, bool yes);

    // Single spaces, no trailing ?.! or blanks, at most 70 characters.
    static QString bare(const QString &text);
    // "Which one do you mean: "a", "b" or "c"?"
    static QString line(const QList<OpenRequest> &requests);
    // "You said <answer> to "<bare question>"."
    static QString answeredLine(const OpenRequest &request, bool yes, const QString &answer);

    // Whether text, read here on this computer, is an explicit yes on its own
    // ("yes", "ok", "go ahead", "approve" ...).
    static bool isExplicitLocalYes(const QString &text);
    // The reading that counts for a request: for an approval of an action on this
    // computer, a "yes" stands only when the text itself is an explicit yes.
    static QString readingFor(const OpenRequest &request, const QString &text, const QString &remoteReading);

    // The gate card for an activity_run result that asks the person something
    // ("status" "needs_input" with a "needs_input" map), or none.
    static std::optional<FlowGateEvent> questionGate(const QVariantMap &toolResult);

private:
    TypedReplyOperations m_ops;
};

} // namespace qm
