#include "platform/backend/loops/loop_asks.h"

#include "platform/backend/loops/loop_cards.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QVariantMap>

namespace qm::platform {

using namespace loopcards;

QCoro::Task<void> LoopAsks::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    if (request.method != "POST") {
        exchange->respondError(405, QStringLiteral("Use POST for ") + request.path + QLatin1Char('.'),
                               {{"Allow", "POST"}});
        co_return;
    }
    const QStringList parts = request.path.mid(QString::fromLatin1(kPrefix).size()).split(QLatin1Char('/'));
    const QString cardId = parts.value(0).trimmed();
    const QString verb = parts.size() == 2 ? parts.value(1) : QString();
    QString verdict;
    QString state;
    if (verb == QLatin1String("done")) {
        verdict = QStringLiteral("done");
        state = QStringLiteral("done");
    } else if (verb == QLatin1String("not-useful")) {
        verdict = QStringLiteral("not_useful");
        state = QStringLiteral("dropped");
    } else if (verb == QLatin1String("later")) {
        verdict = QStringLiteral("later");
    } else {
        exchange->respondError(404, QStringLiteral("The verb must be done, later or not-useful."));
        co_return;
    }
    if (!isStorableCardId(cardId)) {
        exchange->respondError(404, QStringLiteral("There is no card ") + cardId + QLatin1Char('.'));
        co_return;
    }
    DocumentStore &documents = Platform::instance().documents();
    auto reading = documents.get(cardRef(uid, cardId));
    const DocumentSnapshot card = co_await std::move(reading);
    if (!card.exists) {
        exchange->respondError(404, QStringLiteral("There is no card ") + cardId + QLatin1Char('.'));
        co_return;
    }
    if (trimmedText(card.data.value(QStringLiteral("origin"))) != QLatin1String("ask")) {
        exchange->respondError(409, QStringLiteral("This card was not caught from what the person said."));
        co_return;
    }
    const QString now = nowText();
    QVariantMap fields{
        {QStringLiteral("ask.verdict"), QVariantMap{{QStringLiteral("value"), verdict}, {QStringLiteral("at"), now}}},
        {QStringLiteral("updated_at"), now}};
    if (!state.isEmpty()) {
        fields.insert(QStringLiteral("state"), state);
        fields.insert(QStringLiteral("closed_at"), now);
    }
    auto writing = documents.update(cardRef(uid, cardId), fields);
    co_await std::move(writing);
    const QString shown = state.isEmpty() ? trimmedText(card.data.value(QStringLiteral("state"))) : state;
    exchange->respondJson(200, {{QStringLiteral("ok"), true}, {QStringLiteral("state"), shown}});
}

} // namespace qm::platform
