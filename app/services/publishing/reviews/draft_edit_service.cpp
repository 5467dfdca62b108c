#include "services/publishing/reviews/draft_edit_service.h"

#include "core/account_scope.h"
#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "utils/code_points.h"
#include "utils/firestore_sanitizer.h"

#include <stdexcept>

namespace qm {

namespace {

void draftLog(const QString &message) { log::debug(QStringLiteral("DraftEditService"), message); }

QVariant titleValue(const std::optional<QString> &title) {
    return title ? QVariant(*title) : QVariant::fromValue(nullptr);
}

} // namespace

QCoro::Task<bool> DraftEditService::saveTextEdits(QString text, QString eventId, QStringList platforms,
                                                  QString reviewId, std::optional<QString> title) {
    const QString uid = currentAccountId();
    if (uid.isEmpty()) {
        draftLog(QStringLiteral("aborted: no signed-in user"));
        co_return false;
    }
    if (eventId.isEmpty() && reviewId.isEmpty()) {
        draftLog(QStringLiteral("aborted: both eventId and reviewId empty"));
        co_return false;
    }
    try {
        auto &documents = platform::Platform::instance().documents();
        platform::WriteBatch batch = documents.batch();
        const QVariant now = platform::FieldValue::serverTimestamp();
        if (!eventId.isEmpty()) {
            batch.set(
                platform::DocumentStore::doc(QStringLiteral("users/%1/action_required_events/%2").arg(uid, eventId)),
                sanitizeMapForFirestore(QVariantMap{{QStringLiteral("title"), titleValue(title)},
                                                    {QStringLiteral("description"), text},
                                                    {QStringLiteral("body"), text},
                                                    {QStringLiteral("selectedPlatforms"), platforms},
                                                    {QStringLiteral("updated_at"), now},
                                                    {QStringLiteral("last_edited_by"), QStringLiteral("user")}}),
                platform::SetOptions::mergeAll());
        }
        if (!reviewId.isEmpty()) {
            batch.set(platform::DocumentStore::doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, reviewId)),
                      sanitizeMapForFirestore(QVariantMap{{QStringLiteral("title"), titleValue(title)},
                                                          {QStringLiteral("content"), text},
                                                          {QStringLiteral("body"), text},
                                                          {QStringLiteral("platforms"), platforms},
                                                          {QStringLiteral("updated_at"), now},
                                                          {QStringLiteral("last_edited_by"), QStringLiteral("user")}}),
                      platform::SetOptions::mergeAll());
        }
        co_await batch.commit();
        draftLog(QStringLiteral("saved event=%1 review=%2 platforms=%3").arg(eventId, reviewId).arg(platforms.size()));
        co_return true;
    } catch (const std::exception &error) {
        draftLog(QStringLiteral("commit failed: %1").arg(QString::fromUtf8(error.what())));
        co_return false;
    }
}

QCoro::Task<bool> DraftEditService::saveDraftText(QString text, QString draftId, QStringList platforms,
                                                  std::optional<QString> title) {
    const QString uid = currentAccountId();
    const QString id = draftId.trimmed();
    if (uid.isEmpty() || id.isEmpty())
        co_return false;
    QStringList eventIds;
    for (const char *key : {"review_id", "reviewId"}) {
        try {
            const platform::Query query =
                platform::DocumentStore::collection(QStringLiteral("users/%1/action_required_events").arg(uid))
                    .where(QString::fromLatin1(key), QStringLiteral("=="), id)
                    .limit(kEventLookupLimit);
            auto finding = platform::Platform::instance().documents().query(query);
            const platform::QuerySnapshot found = co_await std::move(finding);
            for (const platform::DocumentSnapshot &doc : found.documents) {
                if (!eventIds.contains(doc.id))
                    eventIds.append(doc.id);
            }
        } catch (const std::exception &error) {
            draftLog(QStringLiteral("event lookup by %1 failed: %2")
                         .arg(QString::fromLatin1(key), QString::fromUtf8(error.what())));
        }
    }
    if (eventIds.isEmpty()) {
        const bool saved = co_await saveTextEdits(text, QString(), platforms, id, title);
        co_return saved;
    }
    bool all = true;
    for (const QString &eventId : std::as_const(eventIds)) {
        const bool saved = co_await saveTextEdits(text, eventId, platforms, id, title);
        all = all && saved;
    }
    co_return all;
}

QCoro::Task<std::optional<QString>> DraftEditService::requestApproval(QString draftId) {
    if (currentAccountId().isEmpty() || draftId.trimmed().isEmpty())
        co_return QStringLiteral("Sign in again, then try once more.");
    ApiResponse response;
    try {
        // The website needs the person's ID token: without one the request is not sent.
        auto tokening = platform::Platform::instance().auth().idToken(false);
        const QString token = co_await std::move(tokening);
        if (token.isEmpty())
            throw std::runtime_error("no ID token");
        const HeaderMap headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                                {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
        auto posting = ApiClient::postTo(ServerAddresses::Server::Website, QString::fromLatin1(kRequestApprovalPath),
                                         {{QStringLiteral("draft_id"), draftId}}, headers, kRequestTimeoutMs);
        response = co_await std::move(posting);
    } catch (const std::exception &error) {
        draftLog(QStringLiteral("request approval failed: %1").arg(QString::fromUtf8(error.what())));
        co_return QStringLiteral("Couldn't reach Quillmere. Check your connection and try again.");
    }
    if (response.statusCode >= 200 && response.statusCode < 300)
        co_return std::nullopt;
    const std::optional<QVariant> decoded = response.json();
    if (decoded && isMap(*decoded)) {
        const QVariantMap body = mapOf(*decoded);
        QVariant said = body.value(QStringLiteral("statusMessage"));
        if (isNull(said))
            said = body.value(QStringLiteral("message"));
        const QString words = textForm(said).trimmed();
        if (!isNull(said) && !words.isEmpty() && codePointCount(words) < 160)
            co_return words;
    }
    co_return QStringLiteral("Couldn't send it for approval. Try again in a moment.");
}

} // namespace qm
