#pragma once
// The embedded backend's side of a card run: how a computer of the person takes the
// agent work of an activity card, proves that it still works on it, hands in the
// outcome, and how the person sends the work on again.
//
//   POST /api/v1/loops/{id}/run/claim    {"executor": {"id", "name", "display_name",
//        "machine_id", "can"}}: grants a "queued" run, and only to the device the run
//        names ("executor_device", matched like a device selector: equal to, or the
//        beginning of, the executor's id, name, display name or machine id; an empty
//        one is any computer). The run becomes "running" with a new "claim_id" and
//        "started_at", the run's conversation document is made when missing, and the
//        answer is {"claimed": true, "claim_id", "prompt", "conversation_id", "loop"
//        (the card as stored now), "history" (the run's earlier turns),
//        "editor_results"}. Refused: 404 (no card, no run), 409 with "reason"
//        ("not_queued", "already_claimed", "closed", "other_device"); a computer
//        without a capability the run requires gets 200 {"claimed": false, "reason":
//        "cannot_do"}.
//   POST .../run/beat      {"claim_id"}: {"current", "stop", "notes", "status"}; a beat
//        of the current running claim stamps the run's "updated_at" and hands over the
//        notes the person added meanwhile.
//   POST .../run/report    {"claim_id", "outcome", "reason", "error", "reply",
//        "stopped_by", "failure"}: {"transitioned", "status"}. Once per claim: the same
//        claim's report again changes nothing (transitioned false); a claim that is no
//        longer the run's is 409. "completed" -> "done" (a card that does not repeat is
//        done too), "waiting" -> "needs_input" with "needs", "interrupted" ->
//        "needs_input" with "needs_kind" "interrupted" (a run the person stopped stays
//        "stopped"), "handoff" -> "queued" again, "failed" -> "failed" with "error".
//   POST .../run/reclaim   {"claim_id"}: a "running" run of that claim whose last beat
//        is more than 240 s old goes back to "queued": {"reclaimed": true}.
//   POST /api/v1/loops/{id}/continue  {"run_on", "note", "executor_policy"}: a run that
//        ended, failed, was stopped or waits goes back to "queued" (the note added to
//        its prompt): {"continued", "detail"}.
//   POST /api/v1/loops/{id}/answer    {"text", "question_id", "answered_on"}: a run
//        waiting on the person goes back to "queued" with "My answer: <text>" in its
//        prompt: {"resumed", "stopped", "detail"}.
//
// Every card write runs in a store transaction (two computers may claim or report at
// once) and stamps the card's and the run's "updated_at" in the card time form.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class LoopRuns {
public:
    static constexpr const char *kPrefix = "/api/v1/loops/";
    // A running run without a beat for longer than this may be taken back.
    static constexpr qint64 kSilentMs = 240'000;

    // Whether the path is one of the endpoints above.
    static bool handles(const QString &path);
    // Sends a run that waits on the person back to work with their answer, as
    // .../answer does (for an answer given elsewhere, e.g. to an approval request):
    // true when the run was queued again.
    static QCoro::Task<bool> answerWaiting(QString uid, QString cardId, QString text, QString questionId = {});
    // Answers one request of the signed-in person uid.
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);
};

} // namespace qm::platform
