#pragma once
// Where requests come from: each source of a question to the person turned into one
// RequestModel. The agent's work gives gates in a chat turn (FlowGateEvent), gates
// recorded in an activity card's run, and the question, approval, review or failure
// of a card's run as a whole; the person's queue gives action-required events; the
// approval engine gives computer asks (an action on this computer held until the
// person allows or denies it).
//
// Every function is pure: it reads its arguments, the time it is given and the
// activity and permission tables, and returns a new value. Addresses found in the
// sources (an event's editor address, a run's editor address) are only carried on the
// buttons as links; opening them is the job of whoever handles the press.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/loop_time.h"
#include "features/requests/request_model.h"
#include "models/agent/search_agent_stream_models.h"
#include "models/publishing/action_required_item.h"
#include "services/device/approvals/device_ask_cards.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace qm {

// The work a gate asks about, offered as a quiet "open-work" button.
struct RequestOpenWork {
    QString link;
    QString label;
};

// A question split into a short title and the rest of its words.
struct RequestSplitQuestion {
    QString title;
    QString body;
    bool operator==(const RequestSplitQuestion &) const = default;
};

// What the screen showing an event holds besides the event itself.
struct RequestEventInput {
    std::optional<QVariantMap> draft; // the post draft of the event's review id
    QString error;                    // why the last answer did not go through
    std::optional<QString> openLabel; // the label of the "open-work" button
    QSet<QString> selected;           // the values chosen in a multiple choice
    std::optional<QString> words;     // the message as the person edited it
};

// The parts of a computer ask a request is built from (deviceFields); the chat's
// approval cards take them from their own record.
struct RequestDeviceParts {
    QString action;
    std::optional<QString> agentName;
    std::optional<ApprovalCardAnswer> outcome; // none while the ask waits
    std::optional<LoopTime> decidedAt;
    QString id;
    bool attended = true;
    QString conversationId;
    std::optional<LoopTime> createdAt;
    QString detail;
    QString reason;
    std::optional<QString> rememberLabel;
    std::optional<QString> rememberNote;
    std::optional<QString> requesterLabel;
    QString target;
    QString url;
    QString what;
};

class RequestFrom {
public:
    // ---- gates and card runs ---------------------------------------------------------

    // A gate of a chat turn. `brief` is the text now in the card's brief box (a gate
    // that starts a piece of work); `now` none reads the activity clock.
    static RequestModel gate(const FlowGateEvent &gate, const std::optional<QString> &brief = std::nullopt,
                             const std::optional<LoopTime> &now = std::nullopt,
                             const std::optional<RequestOpenWork> &open = std::nullopt);
    static RequestState gateState(const FlowGateEvent &gate, const LoopTime &now);
    // The question of a gate that asks to review finished work.
    static QString reviewQuestion(const FlowGateEvent &gate);
    // One of the pending gates of a card's run.
    static RequestModel runGate(const Loop &card, const QVariantMap &runGate, const LoopTime &now);
    // What the card's run waits on the person for, or none. `continueLabel` is the word
    // of the button that resumes the run.
    static std::optional<RequestModel> runQuestion(const Loop &card, const QString &continueLabel, const LoopTime &now);
    // A question asked with the options "Make it" and "Step by step", split at its first
    // blank line into a short title and a body; none when it does not split that way.
    static std::optional<RequestSplitQuestion> videoQuestion(const QString &text, const QStringList &options);
    // The offered answers in the words of the card's kind: a yes-like first answer and
    // a no-like last one take the kind's own words.
    static QStringList buttonWords(const QStringList &options, const QString &approvalKind, const QString &question);
    // The key of the card words an approval uses, or empty.
    static QString cardKindOf(const QString &approvalKind, const QString &question);
    // A request title: trimmed, cut on characters to the table's limit with "…", first
    // letter upper case.
    static QString contractTitle(const QString &text);

    // ---- events and computer asks ------------------------------------------------------

    static RequestModel event(const ActionRequiredItem &event, const RequestEventInput &input = {});
    static RequestKind eventKind(const ActionRequiredItem &event);
    static QString eventQuestion(const ActionRequiredItem &event, RequestKind kind,
                                 const std::optional<QVariantMap> &draft = std::nullopt);
    // The interaction an event asks to allow ("dm", "like"... or "default"); empty when
    // it asks none.
    static QString interaction(const ActionRequiredItem &event);
    // Whether the event is a gate of the agent's work.
    static bool isGate(const ActionRequiredItem &event);

    // Which forms of a time an ask's reader takes: any of askTime's, or only a stored
    // timestamp or time (the chat's approval cards, which read their record as stored).
    enum class AskTimes { anyForm, storedOnly };

    static RequestModel deviceAsk(const QVariantMap &ask, const LoopTime &now);
    // The parts of the ask deviceAsk builds its request from.
    static RequestDeviceParts deviceParts(const QVariantMap &ask, const LoopTime &now,
                                          AskTimes times = AskTimes::anyForm);
    static RequestModel deviceFields(const RequestDeviceParts &parts);
    // How the ask settled; none while it still waits.
    static std::optional<ApprovalCardAnswer> deviceOutcome(const QVariantMap &ask, const LoopTime &now,
                                                           AskTimes times = AskTimes::anyForm);
    // "your phone", "another device"; none without a requester map.
    static std::optional<QString> requesterLabel(const QVariant &requester);
    static bool closedAsStopped(const QVariantMap &record);
    // How long a computer ask waits before it lapses.
    static std::chrono::seconds deviceAskLapse();
    // A time of a computer ask: a stored timestamp or time, whole milliseconds since the
    // epoch or an ISO-8601 text (local time without a zone); none for anything else.
    // With storedOnly, a stored timestamp or time only: a number or a text gives none.
    static std::optional<LoopTime> askTime(const QVariant &value, AskTimes times = AskTimes::anyForm);
};

class ComputerAsks {
public:
    // The card whose run's chat raised the ask ("chat_run_<card>[_<yyyymmddThhmm>]",
    // also behind "c_legacy_"), or none.
    static std::optional<QString> runCardId(const QVariantMap &ask);
};

} // namespace qm
