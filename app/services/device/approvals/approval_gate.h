#pragma once
// The one door every action on this computer passes through once its facts are
// known: the shell and Python tools, the files tool, installs from a link, tool-server
// app calls and the coding agent's commands.
//
// The gate asks the policy table for a decision under the approval mode in force and
// this computer's remembered answers. A refusal goes back with its reason; a run goes
// ahead; a question is first tested against the person's own typed yes, the answers
// already given in this turn and (when only outside words made it a question) the
// server's intent check. Only then is the person asked, with an approval card that
// the chat and the person's other devices show. The wait ends with the first of the
// answer, a stop of the step or turn, and the time-out.

#include "foundation/run_context.h"
#include "services/device/approvals/approval_policy.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// How a question ended.
enum class ApprovalAnswer { allowed, always, denied, stopped, timedOut, unreachable };

QString
approvalAnswerName(ApprovalAnswer answer); // "allowed", "always", "denied", "stopped", "timedOut", "unreachable"

// One question put to the person.
struct ApprovalRequest {
    QString id;
    ApprovalFacts facts;
    QString reason; // the policy's sentence
    std::optional<RememberKind> remember;
    ApprovalRun run;
    QString kind; // "shell", "python", "files", "app", "install", "code"

    // "Always allow installs" / "Always allow in this folder"; none without `remember`.
    std::optional<QString> rememberLabel() const;
};

// The gate's result.
struct GateOutcome {
    bool allowed = false;
    ApprovalFacts facts;
    bool refused = false;                 // the policy refused it; nobody was asked
    std::optional<ApprovalAnswer> answer; // none when nobody was asked
    QString reason;                       // refusal reason or the question's sentence
    std::optional<QString> approvalId;    // the card that was raised
    bool coveredByWords = false;          // the person's own words allowed it

    // The tool result for the agent when the action may not run.
    QVariantMap toToolResult() const;
};

struct GateOptions {
    // The person already allowed this (a delete belonging to an allowed mass delete).
    bool alreadyAsked = false;
    // Ask as in the careful mode even when the automatic mode is in force.
    bool forceAsk = false;
    // Told about the request just before the card is raised.
    std::function<void(const ApprovalRequest &)> onAsked;
    qint64 timeoutMs = 300'000;
    // The place the card names; empty for the kind's default ("shell://local" ...).
    QString where;
    // Ask the person even where the table would run it (never where it refuses): the
    // sandbox cannot start here, or a call after outside words wants the network.
    bool alwaysAsk = false;
    // A sentence the card adds after its reason ("It will run without network access …").
    QString note;
};

class ApprovalGate {
public:
    static constexpr qint64 kDefaultTimeoutMs = 300'000;
    static constexpr qint64 kIntentCheckTimeoutMs = 8'000;

    // Decides and settles one action. `ctx` is the run context of the tool call: its
    // step token (currentToolCancel) stops a waiting question.
    static QCoro::Task<GateOutcome> check(ApprovalFacts facts, ApprovalRun run, QString kind, RunContext ctx,
                                          GateOptions options = {});

    // The card's own fields: "what", "target", "reason", and "rememberLabel" /
    // "rememberNote" when the request offers an "always" choice.
    static QVariantMap cardFields(const ApprovalRequest &request);

    // Whether the person's own latest message says yes to exactly this action.
    static bool saidYesToThis(const ApprovalFacts &facts, const ApprovalRun &run);
    // Whether a message is a plain yes: it begins with a yes-word and holds no word
    // that takes it back ("no", "don't", "stop", "wait", "but", ...) and no question.
    static bool isExplicitYes(const QString &message);
    // The lower-case names of what the action touches (each at least 3 characters).
    static QSet<QString> namesOf(const ApprovalFacts &facts);

    struct Wipe {
        int count = 0;
        QString folder;
        bool operator==(const Wipe &) const = default;
    };
    // The count and folder of a wipe's `what`; none when it is not one or the folder
    // cannot be listed. "Delete everything in <folder>" lists the folder: wipeOf on
    // the calling thread, wipeOfListedAside on a worker thread (what check() uses, so
    // that the UI thread never waits on a folder).
    static std::optional<Wipe> wipeOf(const ApprovalFacts &facts);
    static QCoro::Task<std::optional<Wipe>> wipeOfListedAside(ApprovalFacts facts);
    // saidYesToThis with the wipe the facts describe already worked out (wipeOf).
    static bool saidYesToThis(const ApprovalFacts &facts, const ApprovalRun &run, const std::optional<Wipe> &wipe);

    // The once-per-turn key of facts that ask once per run: class name, "|", folder key.
    static QString onceKey(const ApprovalFacts &facts);
    // The kind's place when the caller names none: "shell://local", "device://local" ...
    static QString defaultPlace(const QString &kind);
    // Lower case, runs of white space made one space, trimmed.
    static QString flatten(const QString &text);
    // `name` occurs in `text` with no letter or digit right before or after it.
    static bool says(const QString &text, const QString &name);

private:
    static QCoro::Task<bool> intentCovers(ApprovalFacts facts, ApprovalRun run);
    static QCoro::Task<ApprovalAnswer> putToThePerson(ApprovalRequest request, qint64 timeoutMs, QString where,
                                                      std::shared_ptr<CancellationToken> stop);
};

} // namespace qm
