#include "platform/backend/loops/card_threads.h"
#include "platform/backend/server/store_refusal.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QCryptographicHash>

namespace qm::platform {

namespace {

QString cardThreadText(const QVariant &value) { return scalarText(value).trimmed(); }

// The words a person knows the card by.
QString cardThreadTitle(const QString &kind, const QVariantMap &card) {
    QStringList keys;
    if (kind == QLatin1String("loop"))
        keys = {QStringLiteral("text"), QStringLiteral("title")};
    else if (kind == QLatin1String("approval"))
        keys = {QStringLiteral("title"), QStringLiteral("body")};
    else
        keys = {QStringLiteral("title"), QStringLiteral("post_title"), QStringLiteral("caption"),
                QStringLiteral("content")};
    for (const QString &key : keys) {
        const QString text = cardThreadText(card.value(key));
        if (!text.isEmpty())
            return text.left(200);
    }
    return QStringLiteral("Card chat");
}

struct CardThreadAnswer {
    int status = 500;
    QVariantMap body;
};

} // namespace

QString CardThreadRoutes::threadIdFor(const QString &kind, const QString &cardId) {
    const QByteArray digest =
        QCryptographicHash::hash((kind + QLatin1Char('\n') + cardId).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("card_") + kind + QLatin1Char('_') + QString::fromLatin1(digest.toHex().left(32));
}

QString CardThreadRoutes::collectionFor(const QString &kind) {
    if (kind == QLatin1String("loop"))
        return QStringLiteral("loops");
    if (kind == QLatin1String("approval"))
        return QStringLiteral("action_required_events");
    if (kind == QLatin1String("post_draft"))
        return QStringLiteral("social_post_drafts");
    return {};
}

QCoro::Task<void> CardThreadRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    if (!onlyMethod(request, *exchange, "POST"))
        co_return;
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    const QString kind = cardThreadText(body.value(QStringLiteral("kind")));
    const QString id = cardThreadText(body.value(QStringLiteral("id")));
    const QString collection = collectionFor(kind);
    if (collection.isEmpty() || id.isEmpty() || uid.isEmpty()) {
        exchange->respondError(400,
                               QStringLiteral("Give \"kind\" (post_draft, loop or approval) and the card's \"id\"."));
        co_return;
    }
    if (id.contains(QLatin1Char('/'))) {
        exchange->respondError(404, QStringLiteral("You have no such card."));
        co_return;
    }
    const QString base = QStringLiteral("users/") + uid;
    const DocumentReference cardDoc = DocumentStore::doc(base + QLatin1Char('/') + collection + QLatin1Char('/') + id);
    const QString threadId = threadIdFor(kind, id);
    const DocumentReference threadDoc = DocumentStore::doc(base + QStringLiteral("/conversations/") + threadId);

    CardThreadAnswer answer;
    auto fn = [&answer, cardDoc, threadDoc, threadId, kind, id](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot card = co_await tx.get(cardDoc);
        const DocumentSnapshot thread = co_await tx.get(threadDoc);
        if (!card.exists) {
            answer = {404, {{QStringLiteral("error"), QStringLiteral("You have no such card.")}}};
            co_return;
        }
        if (thread.exists) {
            answer = {200, {{QStringLiteral("conversation_id"), threadId}, {QStringLiteral("created"), false}}};
            co_return;
        }
        const QString title = cardThreadTitle(kind, card.data);
        const QDateTime at = Clock::instance().now().toUTC();
        tx.set(threadDoc, QVariantMap{{QStringLiteral("title"), title},
                                      {QStringLiteral("createdAt"), at},
                                      {QStringLiteral("updatedAt"), at},
                                      {QStringLiteral("messageCount"), 0},
                                      {QStringLiteral("cardRef"), QVariantMap{{QStringLiteral("kind"), kind},
                                                                              {QStringLiteral("id"), id},
                                                                              {QStringLiteral("title"), title}}}});
        answer = {200, {{QStringLiteral("conversation_id"), threadId}, {QStringLiteral("created"), true}}};
    };
    try {
        co_await Platform::instance().documents().runTransaction(fn);
    } catch (const std::exception &error) {
        if (answerTooLarge(*exchange, error))
            co_return;
        exchange->respondError(503, QStringLiteral("The card's chat could not be opened: ") +
                                        QString::fromUtf8(error.what()));
        co_return;
    }
    exchange->respondJson(answer.status, answer.body);
}

} // namespace qm::platform
