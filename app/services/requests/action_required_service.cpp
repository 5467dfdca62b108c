#include "services/requests/action_required_service.h"

#include "core/api_client.h"
#include "foundation/values.h"

#include <QDateTime>

namespace qm {

QVariantMap ActionRequiredService::respondBody(const ActionRequiredAnswer &answer) {
    QString decision = answer.decision.trimmed();
    if (decision.isEmpty())
        decision = !answer.approve   ? QStringLiteral("submitted")
                   : *answer.approve ? QStringLiteral("approve")
                                     : QStringLiteral("reject");
    QVariantMap body{{QStringLiteral("event_id"), answer.eventId}, {QStringLiteral("decision"), decision}};
    auto text = [&body](const char *key, const QString &value) {
        if (!value.trimmed().isEmpty())
            body.insert(QString::fromLatin1(key), value);
    };
    text("review_id", answer.reviewId);
    if (!answer.selectedPlatforms.isEmpty())
        body.insert(QStringLiteral("selected_platforms"), answer.selectedPlatforms);
    text("title", answer.title);
    text("description", answer.description);
    if (!answer.controlResponse.isEmpty())
        body.insert(QStringLiteral("widget_response"), answer.controlResponse);
    text("subreddit", answer.subreddit);
    text("facebook_page_id", answer.facebookPageId);
    if (answer.scheduledTime && answer.scheduledTime->isValid())
        body.insert(QStringLiteral("scheduled_time"), answer.scheduledTime->toUTC().toString(Qt::ISODateWithMs));
    text("edited_text", answer.editedText);
    return body;
}

QCoro::Task<ActionRequiredResponse> ActionRequiredService::respond(ActionRequiredAnswer answer) {
    try {
        auto posting = ApiClient::post(QString::fromLatin1(kRespondPath), respondBody(answer), {}, kRespondTimeoutMs);
        const ApiResponse reply = co_await std::move(posting);
        const QVariantMap body = reply.jsonMap();
        if (reply.statusCode != 200) {
            QString why = readString(body, {"detail"}).trimmed();
            if (why.isEmpty())
                why = readString(body, {"message"}).trimmed();
            co_return ActionRequiredResponse{false, why.isEmpty() ? QStringLiteral("Failed to submit response") : why};
        }
        const QVariant success = body.value(QStringLiteral("success"));
        const bool ok = success.typeId() == QMetaType::Bool ? success.toBool() : true;
        QString message = readString(body, {"message"}).trimmed();
        if (!ok && message.isEmpty())
            message = QStringLiteral("Publishing failed");
        co_return ActionRequiredResponse{ok, message};
    } catch (const std::exception &failure) {
        co_return ActionRequiredResponse{false, QStringLiteral("Error: ") + QString::fromUtf8(failure.what())};
    }
}

} // namespace qm
