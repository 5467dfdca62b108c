#pragma once
// The queue of approvals that the agent and the backend ask of the person: answering
// one item. The answer goes to the approvals backend's respond endpoint with the
// person's authorisation; the outcome is a plain record and the call never throws.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct ActionRequiredResponse {
    bool success = false;
    QString message;
};

struct ActionRequiredAnswer {
    QString eventId;
    // Sent as "decision" when given; otherwise "approve" or "reject" by the flag, or
    // "submitted" without a flag.
    std::optional<bool> approve;
    QString decision;
    QString reviewId;
    QStringList selectedPlatforms;
    QString title;
    QString description;
    QString editedText;
    // The answer of the card's input, sent as "widget_response".
    QVariantMap controlResponse;
    QString subreddit;
    QString facebookPageId;
    std::optional<QDateTime> scheduledTime;
};

class ActionRequiredService {
public:
    static constexpr const char *kRespondPath = "/api/v1/notifications/action-required/respond";
    static constexpr qint64 kRespondTimeoutMs = 30'000;

    // The JSON body of the answer: "event_id", "decision", and each other field only
    // when given and not empty ("scheduled_time" in UTC ISO-8601).
    static QVariantMap respondBody(const ActionRequiredAnswer &answer);
    // Posts the answer. An answer other than 200 gives no success with the body's
    // "detail" or "message" ("Failed to submit response"); a 200 answer takes its
    // "success" (default true) with its "message" ("Publishing failed" when it did
    // not succeed); any failure gives no success with "Error: " and the failure.
    static QCoro::Task<ActionRequiredResponse> respond(ActionRequiredAnswer answer);
};

} // namespace qm
