#include "platform/backend/loops/activity_tools.h"

#include "foundation/values.h"
#include "platform/backend/loops/loop_cards.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QVariantList>
#include <QVariantMap>

namespace qm::platform {

using namespace loopcards;

namespace {

void activityToolsFail(HttpExchange &exchange, const QString &error) {
    exchange.respondJson(200, {{QStringLiteral("success"), false},
                               {QStringLiteral("result"), QVariantMap{{QStringLiteral("error"), error}}}});
}

QStringList activityToolsTexts(const QVariant &value) {
    QStringList out;
    for (const QVariant &entry : value.toList()) {
        const QString text = scalarText(entry).trimmed();
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

} // namespace

QCoro::Task<void> ActivityTools::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    if (!onlyMethod(request, *exchange, "POST"))
        co_return;
    const QVariantMap body = json::decodeMap(request.body).value_or(QVariantMap());
    const QVariantMap arguments = body.value(QStringLiteral("arguments")).toMap();
    const bool decision = request.path == QLatin1String(kRequestDecisionPath);
    const QString action = decision ? QStringLiteral("wait") : trimmedText(arguments.value(QStringLiteral("action")));
    static const QStringList kActions{QStringLiteral("start"),    QStringLiteral("update"), QStringLiteral("wait"),
                                      QStringLiteral("complete"), QStringLiteral("fail"),   QStringLiteral("stop")};
    if (!kActions.contains(action)) {
        activityToolsFail(*exchange, QStringLiteral("action must be one of ") + kActions.join(QStringLiteral(", ")) +
                                         QLatin1Char('.'));
        co_return;
    }
    QString cardId = trimmedText(arguments.value(QStringLiteral("activity_id")));
    if (cardId.isEmpty())
        cardId = trimmedText(body.value(QStringLiteral("activity_id")));
    // The program names the turn's card as the call's "parent_activity_id", as it does
    // for every website tool.
    if (cardId.isEmpty())
        cardId = trimmedText(body.value(QStringLiteral("parent_activity_id")));
    if (!isStorableCardId(cardId)) {
        activityToolsFail(*exchange, QStringLiteral("Give activity_id, the id of this turn's activity card."));
        co_return;
    }
    DocumentStore &documents = Platform::instance().documents();
    auto reading = documents.get(cardRef(uid, cardId));
    const DocumentSnapshot card = co_await std::move(reading);
    if (!card.exists) {
        activityToolsFail(*exchange, QStringLiteral("There is no card ") + cardId + QLatin1Char('.'));
        co_return;
    }
    const QString now = nowText();
    const QString detail = trimmedText(arguments.value(QStringLiteral("detail")));
    QVariantMap fields{{QStringLiteral("updated_at"), now}, {QStringLiteral("run.updated_at"), now}};
    QVariantMap data{{QStringLiteral("activity_id"), cardId}};
    const auto set = [&fields](const char *key, const QVariant &value) {
        fields.insert(QStringLiteral("run.") + QString::fromLatin1(key), value);
    };
    if (action == QLatin1String("start")) {
        set("status", QStringLiteral("running"));
        set("phase", QString());
        set("stages", activityToolsTexts(arguments.value(QStringLiteral("stages"))));
        set("stage", 1);
        set("detail", detail);
        set("started_at", now);
        data.insert(QStringLiteral("status"), QStringLiteral("running"));
    } else if (action == QLatin1String("update")) {
        set("status", QStringLiteral("running"));
        const QVariant stage = arguments.value(QStringLiteral("stage"));
        if (stage.canConvert<qint64>() && stage.toLongLong() > 0)
            set("stage", stage.toLongLong());
        set("detail", detail);
        set("live_detail", detail);
        data.insert(QStringLiteral("status"), QStringLiteral("running"));
    } else if (action == QLatin1String("wait")) {
        QString needs = trimmedText(arguments.value(decision ? QStringLiteral("question") : QStringLiteral("needs")));
        if (needs.isEmpty())
            needs = detail;
        if (needs.isEmpty()) {
            activityToolsFail(*exchange, decision ? QStringLiteral("Give the question to ask.")
                                                  : QStringLiteral("Give needs, what the person should decide."));
            co_return;
        }
        const QStringList options = activityToolsTexts(arguments.value(QStringLiteral("options")));
        QString questionId = trimmedText(arguments.value(QStringLiteral("question_id")));
        if (questionId.isEmpty())
            questionId = QStringLiteral("q_") + newCardId().mid(3, 12);
        set("status", QStringLiteral("needs_input"));
        set("phase", QStringLiteral("waiting_for_user"));
        set("needs", needs);
        set("needs_kind", QStringLiteral("question"));
        set("asked_options", options);
        set("question_id", questionId);
        set("asked_at", now);
        data.insert(QStringLiteral("status"), QStringLiteral("needs_input"));
        data.insert(QStringLiteral("needs_input"), QVariantMap{{QStringLiteral("title"), needs},
                                                               {QStringLiteral("options"), options},
                                                               {QStringLiteral("question_id"), questionId}});
    } else if (action == QLatin1String("complete")) {
        set("status", QStringLiteral("done"));
        set("phase", QString());
        set("note", detail);
        set("finished_at", now);
        data.insert(QStringLiteral("status"), QStringLiteral("done"));
        data.insert(QStringLiteral("detail"), detail);
    } else if (action == QLatin1String("fail")) {
        const QString error = trimmedText(arguments.value(QStringLiteral("error")));
        set("status", QStringLiteral("failed"));
        set("error", error.isEmpty() ? detail : error);
        set("finished_at", now);
        data.insert(QStringLiteral("status"), QStringLiteral("failed"));
    } else {
        set("status", QStringLiteral("stopped"));
        set("detail", detail);
        set("finished_at", now);
        data.insert(QStringLiteral("status"), QStringLiteral("stopped"));
        data.insert(QStringLiteral("stopped"), true);
        if (!detail.isEmpty())
            data.insert(QStringLiteral("say"), detail);
    }
    auto writing = documents.update(cardRef(uid, cardId), fields);
    co_await std::move(writing);
    exchange->respondJson(200, {{QStringLiteral("success"), true},
                                {QStringLiteral("result"), QVariantMap{{QStringLiteral("data"), data}}}});
}

} // namespace qm::platform
