#include "platform/backend/life/journal_routes.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/event_stream_reader.h"
#include "foundation/values.h"
#include "platform/backend/loops/loop_cards.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace qm::platform {

namespace {

using namespace loopcards;

const QString kJournal = QStringLiteral("/journal");
const QString kMovePrefix = QStringLiteral("/journal/move/");
const QString kBlocks = QStringLiteral("/api/v1/blocks");
const QString kReport = QStringLiteral("/api/v1/blocks/report");
const QString kVerified = QStringLiteral("/api/v1/reach/verified");
const QString kAvatarCache = QStringLiteral("/users/cache/avatar");
const QString kSoulPrefix = QStringLiteral("/api/consciousness/soul/");
const QString kChatRelay = QStringLiteral("/inference/v1/chat/completions");

constexpr qsizetype kModelAnswerLimit = 4 * 1024 * 1024;

void detail(HttpExchange &exchange, int status, const QString &why) {
    exchange.respondJson(status, QVariantMap{{QStringLiteral("detail"), why}});
}

// One path segment of letters, digits, "_" and "-" (entry, move and avatar ids).
bool isSegment(const QString &id) {
    if (id.isEmpty() || id.size() > 200)
        return false;
    for (const QChar c : id) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-'))
            return false;
    }
    return true;
}

QString systemPrompt() {
    return QStringLiteral(
               "You read one journal entry and answer with ONE JSON object and nothing else. Keys:\n"
               "\"title\": a short title (at most 8 words);\n"
               "\"analysis\": a warm, plain reflection on the entry (2 to 5 sentences);\n"
               "\"chakras\": exactly seven objects, in this order of \"name\": %1; each with \"score\" "
               "(a number from -1 to 1: how blocked (-1) or open (1) the centre reads in this entry), "
               "\"engaged\" (true when the entry touches it) and \"explanation\" (one sentence);\n"
               "\"next_moves\": one to four objects with \"id\" (\"m1\" to \"m4\"), \"text\" (a small concrete "
               "step), \"kind\" (body, connect, voice, create, ship, reflect or rest) and \"effort_min\" "
               "(minutes);\n"
               "\"keywords\": up to eight texts; \"emotions\": up to five texts;\n"
               "\"character_suggestions\": up to two objects with \"name\", \"description\", "
               "\"real_life_context\";\n"
               "\"scenario_suggestions\": up to two objects with \"name\", \"description\", "
               "\"practical_application\".")
        .arg(JournalRoutes::chakraNames().join(QStringLiteral(", ")));
}

QString userPrompt(const QVariantMap &body) {
    QString out = QStringLiteral("Entry:\n") + readString(body, "journal_entry");
    const QVariantList past = body.value(QStringLiteral("past_entries")).toList();
    if (!past.isEmpty()) {
        out += QStringLiteral("\n\nEarlier entries, newest first:");
        int shown = 0;
        for (const QVariant &p : past) {
            const QVariantMap m = p.toMap();
            const QString text = readString(m, "entry").trimmed();
            if (text.isEmpty())
                continue;
            out += QStringLiteral("\n- ") + text.left(600) + readString(m, "analysis").left(400);
            if (++shown == 20)
                break;
        }
    }
    const QVariantMap prefs = body.value(QStringLiteral("user_preferences")).toMap();
    if (!prefs.isEmpty())
        out += QStringLiteral("\n\nAbout the person: ") + QString::fromUtf8(json::encode(prefs));
    const QString language = readString(body, "language");
    if (!language.isEmpty())
        out += QStringLiteral("\n\nAnswer in the language with the code \"%1\".").arg(language);
    return out;
}

// The text of a whole chat completion, or of a stream of chunks.
std::optional<QString> completionText(const QByteArray &body) {
    if (const auto whole = json::decodeMap(body)) {
        const QVariantList choices = whole->value(QStringLiteral("choices")).toList();
        if (choices.isEmpty())
            return std::nullopt;
        return readString(choices.first().toMap().value(QStringLiteral("message")).toMap(), "content");
    }
    QString text;
    bool any = false;
    const auto take = [&](const StreamEvent &event) {
        const auto chunk = json::decodeMap(event.data.trimmed());
        if (!chunk)
            return true;
        for (const QVariant &c : chunk->value(QStringLiteral("choices")).toList()) {
            text += readString(c.toMap().value(QStringLiteral("delta")).toMap(), "content");
            any = true;
        }
        return true;
    };
    // The body was read within kModelAnswerLimit already.
    EventStreamReader events(kModelAnswerLimit);
    events.feed(body, take);
    if (const std::optional<StreamEvent> last = events.finish())
        take(*last);
    return any ? std::optional<QString>(text) : std::nullopt;
}

struct ModelAnswer {
    std::optional<QString> text;
    QString problem;
};

QCoro::Task<ModelAnswer> askModel(QNetworkAccessManager *network, ModelProvider provider, QVariantMap request,
                                  std::shared_ptr<HttpExchange> exchange) {
    QNetworkRequest req(QUrl(provider.baseUrl + QStringLiteral("/chat/completions")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // The key and the entry never follow a redirect.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!provider.apiKey.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + provider.apiKey.toUtf8());
    QPointer<QNetworkReply> reply = network->post(req, json::encode(request));
    Completer<void> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    co_await finished;
    ModelAnswer answer;
    if (!reply) {
        answer.problem = QStringLiteral("The model call was stopped.");
        co_return answer;
    }
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->read(kModelAnswerLimit);
    if (status == 0) {
        answer.problem = provider.unreachableProblem(reply->errorString());
    } else if (status < 200 || status > 299) {
        answer.problem = provider.refusedProblem(status);
    } else {
        answer.text = completionText(body);
        if (!answer.text)
            answer.problem = QStringLiteral("The model's answer was not a chat completion.");
    }
    (void)exchange;
    co_return answer;
}

std::optional<QString> textOf(const QVariant &v) {
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString().trimmed();
}

QStringList textsOf(const QVariant &v, int limit) {
    QStringList out;
    for (const QVariant &item : v.toList()) {
        const auto t = textOf(item);
        if (t && !t->isEmpty() && !out.contains(*t))
            out << *t;
        if (out.size() == limit)
            break;
    }
    return out;
}

QVariantList suggestionsOf(const QVariant &v, std::initializer_list<const char *> keys) {
    QVariantList out;
    for (const QVariant &item : v.toList()) {
        if (!isMap(item))
            continue;
        QVariantMap kept;
        for (const char *k : keys) {
            const auto t = textOf(item.toMap().value(QString::fromLatin1(k)));
            kept.insert(QString::fromLatin1(k), t ? QVariant(*t) : QVariant());
        }
        if (!kept.value(QStringLiteral("name")).toString().isEmpty())
            out.append(kept);
        if (out.size() == 2)
            break;
    }
    return out;
}

// ---- the routes ----

QCoro::Task<void> serveJournal(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                               std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network) {
    const auto body = json::decodeMap(request.body);
    if (!body) {
        detail(*exchange, 400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    const QString userId = readString(*body, "user_id");
    if (userId != uid && !userId.startsWith(uid + QLatin1Char('_'))) {
        detail(*exchange, 403, QStringLiteral("\"user_id\" must be the signed-in person's."));
        co_return;
    }
    const QString entry = readString(*body, "journal_entry").trimmed();
    if (entry.isEmpty()) {
        detail(*exchange, 400, QStringLiteral("\"journal_entry\" must be a text that is not empty."));
        co_return;
    }
    auto loading = settings->load();
    const ModelProvider provider = co_await std::move(loading);
    if (exchange->isGone())
        co_return;
    if (!provider.problem.isEmpty()) {
        detail(*exchange, 502, provider.problem);
        co_return;
    }
    if (!provider.isSet()) {
        detail(*exchange, 502, settings->missingProviderMessage());
        co_return;
    }
    QVariantMap call{
        {QStringLiteral("messages"), QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("system")},
                                                              {QStringLiteral("content"), systemPrompt()}},
                                                  QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                                              {QStringLiteral("content"), userPrompt(*body)}}}},
        {QStringLiteral("stream"), false},
        {QStringLiteral("temperature"), 0.4}};
    if (!provider.model.isEmpty())
        call.insert(QStringLiteral("model"), provider.model);
    auto asking = askModel(network, provider, call, exchange);
    const ModelAnswer answer = co_await std::move(asking);
    if (exchange->isGone())
        co_return;
    if (!answer.text) {
        detail(*exchange, 502, answer.problem);
        co_return;
    }
    QString why;
    auto analysis = JournalRoutes::checkedAnalysis(*answer.text, &why);
    if (!analysis) {
        log::devLog(QStringLiteral("backend"),
                    log::tagged(QStringLiteral("backend"), QStringLiteral("journal analysis refused: ") + why));
        detail(*exchange, 502, QStringLiteral("The model's analysis could not be used: ") + why);
        co_return;
    }
    analysis->insert(QStringLiteral("entry"), readString(*body, "journal_entry"));
    const QString entryId = readString(*body, "entry_id");
    if (!entryId.isEmpty())
        analysis->insert(QStringLiteral("id"), entryId);
    exchange->respondJson(200, QVariantMap{{QStringLiteral("analysis"), *analysis}});
}

QCoro::Task<void> serveMove(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid, QString entryId) {
    const auto body = json::decodeMap(request.body);
    if (!body) {
        detail(*exchange, 400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    const QString moveId = readString(*body, "move_id").trimmed();
    const QString status = readString(*body, "status").trimmed();
    if (!isSegment(moveId)) {
        detail(*exchange, 400, QStringLiteral("\"move_id\" must name one move."));
        co_return;
    }
    if (status != QLatin1String("open") && status != QLatin1String("done") && status != QLatin1String("dismissed")) {
        detail(*exchange, 400, QStringLiteral("\"status\" must be \"open\", \"done\" or \"dismissed\"."));
        co_return;
    }
    const DocumentReference ref = DocumentStore::doc(QStringLiteral("users/%1/journal_moves/%2").arg(uid, entryId));
    auto newlyDone = std::make_shared<bool>(false);
    auto newlyCompleted = std::make_shared<bool>(false);
    const QString source = readString(*body, "source");
    try {
        auto writing = Platform::instance().documents().runTransaction([=](Transaction &tx) -> QCoro::Task<void> {
            const DocumentSnapshot doc = co_await tx.get(ref);
            QVariantMap moves = doc.data.value(QStringLiteral("moves")).toMap();
            const QString before = moves.value(moveId).toMap().value(QStringLiteral("status")).toString();
            bool anyDone = false;
            for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
                if (it.key() != moveId && it.value().toMap().value(QStringLiteral("status")) == "done")
                    anyDone = true;
            }
            *newlyDone = status == QLatin1String("done") && before != QLatin1String("done");
            *newlyCompleted = *newlyDone && !anyDone;
            moves.insert(moveId, QVariantMap{{QStringLiteral("status"), status},
                                             {QStringLiteral("source"), source},
                                             {QStringLiteral("updated_at"), nowText()}});
            tx.set(ref, QVariantMap{{QStringLiteral("moves"), moves}, {QStringLiteral("updated_at"), nowText()}});
        });
        co_await std::move(writing);
    } catch (const std::exception &e) {
        if (!exchange->isGone())
            detail(*exchange, 500, QStringLiteral("The move could not be recorded: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!exchange->isGone())
        exchange->respondJson(200, QVariantMap{{QStringLiteral("move_newly_done"), *newlyDone},
                                               {QStringLiteral("newly_completed"), *newlyCompleted}});
}

// The text of one move of a stored journal entry (its list of moves, else the older
// single move as "m1"); empty when the store has no such move.
QCoro::Task<QString> storedMoveText(QString uid, QString entryId, QString moveId) {
    auto reading = Platform::instance().documents().query(
        DocumentStore::collection(QStringLiteral("users/%1/journal_entries").arg(uid)));
    const QuerySnapshot days = co_await std::move(reading);
    for (const DocumentSnapshot &day : days.documents) {
        for (const QVariant &e : day.data.value(QStringLiteral("entries")).toList()) {
            const QVariantMap entry = e.toMap();
            if (entry.value(QStringLiteral("id")).toString() != entryId)
                continue;
            for (const QVariant &m : entry.value(QStringLiteral("next_moves")).toList()) {
                if (m.toMap().value(QStringLiteral("id")).toString() == moveId)
                    co_return m.toMap().value(QStringLiteral("text")).toString().trimmed();
            }
            if (moveId == QLatin1String("m1"))
                co_return entry.value(QStringLiteral("next_move")).toString().trimmed();
        }
    }
    co_return QString();
}

QCoro::Task<void> serveMoveList(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                QString entryId) {
    const auto body = json::decodeMap(request.body);
    if (!body) {
        detail(*exchange, 400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    const QString moveId = readString(*body, "move_id").trimmed();
    if (!isSegment(moveId)) {
        detail(*exchange, 400, QStringLiteral("\"move_id\" must name one move."));
        co_return;
    }
    const auto due = timeOf(body->value(QStringLiteral("due_at")));
    if (!due) {
        detail(*exchange, 400, QStringLiteral("\"due_at\" must be an ISO-8601 time."));
        co_return;
    }
    const bool hasTime = body->value(QStringLiteral("has_time")) == QVariant(true);
    // The card carries the move's own text, found in the stored entry.
    QString text = readString(*body, "text").trimmed();
    if (text.isEmpty()) {
        try {
            auto finding = storedMoveText(uid, entryId, moveId);
            text = co_await std::move(finding);
        } catch (const std::exception &) {
            text.clear();
        }
    }
    text = text.left(500);
    if (text.isEmpty())
        text = QStringLiteral("A next move from your journal");
    const QString id = newCardId();
    const QString now = nowText();
    const QString fire = hasTime ? cardTime(*due) : cardTime(QDateTime(due->toLocalTime().date(), QTime(9, 0)));
    const QVariantMap card{
        {QStringLiteral("id"), id},
        {QStringLiteral("text"), text},
        {QStringLiteral("kind"), QStringLiteral("reminder")},
        {QStringLiteral("note"), QString()},
        {QStringLiteral("state"), QStringLiteral("scheduled")},
        {QStringLiteral("origin"), QStringLiteral("journal")},
        {QStringLiteral("due_at"), cardTime(*due)},
        {QStringLiteral("next_fire_at"), fire},
        {QStringLiteral("has_time"), hasTime},
        {QStringLiteral("repeat"), QVariantMap{{QStringLiteral("freq"), QStringLiteral("none")},
                                               {QStringLiteral("weekdays"), QVariantList()},
                                               {QStringLiteral("day"), QVariant::fromValue(nullptr)},
                                               {QStringLiteral("until"), QVariant::fromValue(nullptr)}}},
        {QStringLiteral("effort_min"), QVariant::fromValue(nullptr)},
        {QStringLiteral("sort_order"), QVariant::fromValue(nullptr)},
        {QStringLiteral("source_ref"), QStringLiteral("journal:%1:%2").arg(entryId, moveId)},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now}};
    try {
        auto writing = Platform::instance().documents().set(cardRef(uid, id), card);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        if (!exchange->isGone())
            detail(*exchange, 500, QStringLiteral("The card could not be made: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!exchange->isGone())
        exchange->respondJson(200, QVariantMap{{QStringLiteral("card_id"), id}});
}

QCoro::Task<void> serveBlocks(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    DocumentStore &store = Platform::instance().documents();
    const QString folder = QStringLiteral("users/%1/blocks").arg(uid);
    try {
        if (request.path == kBlocks && request.method == "GET") {
            auto reading = store.query(DocumentStore::collection(folder));
            const QuerySnapshot snap = co_await std::move(reading);
            QVariantList blocked;
            for (const DocumentSnapshot &d : snap.documents)
                blocked.append(QVariantMap{{QStringLiteral("avatarId"), d.id},
                                           {QStringLiteral("blockedAt"), d.data.value(QStringLiteral("blockedAt"))}});
            exchange->respondJson(200, QVariantMap{{QStringLiteral("blocked"), blocked}});
        } else if (request.path == kBlocks && request.method == "POST") {
            const auto body = json::decodeMap(request.body);
            const QString aid = body ? readString(*body, "avatarId").trimmed() : QString();
            if (!isSegment(aid)) {
                detail(*exchange, 400, QStringLiteral("\"avatarId\" must name one avatar."));
                co_return;
            }
            const DocumentReference blockRef = DocumentStore::doc(folder + QLatin1Char('/') + aid);
            const QVariantMap blockData{{QStringLiteral("blockedAt"), nowText()}};
            auto blocking = store.set(blockRef, blockData);
            co_await std::move(blocking);
            exchange->respondJson(200, QVariantMap{{QStringLiteral("blocked"), aid}});
        } else if (request.path.startsWith(kBlocks + QLatin1Char('/')) && request.method == "DELETE") {
            const QString aid = request.path.mid(kBlocks.size() + 1);
            if (!isSegment(aid)) {
                detail(*exchange, 400, QStringLiteral("Name one blocked account."));
                co_return;
            }
            const DocumentReference blockRef = DocumentStore::doc(folder + QLatin1Char('/') + aid);
            auto unblocking = store.remove(blockRef);
            co_await std::move(unblocking);
            exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true}});
        } else {
            exchange->respondError(405, QStringLiteral("Use GET or POST for %1, DELETE for %1/{id}.").arg(kBlocks));
        }
    } catch (const std::exception &e) {
        if (!exchange->isGone())
            detail(*exchange, 500, QString::fromUtf8(e.what()));
    }
}

// A whole chat completion relayed to the provider as it is asked (no stream): its answer
// and status go back unchanged; the key stays here and never follows a redirect.
QCoro::Task<void> serveChatRelay(HttpRequest request, std::shared_ptr<HttpExchange> exchange,
                                 std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network) {
    auto body = json::decodeMap(request.body);
    if (!body || !isList(body->value(QStringLiteral("messages")))) {
        detail(*exchange, 400, QStringLiteral("The body must be a chat request with \"messages\"."));
        co_return;
    }
    auto loading = settings->load();
    const ModelProvider provider = co_await std::move(loading);
    if (exchange->isGone())
        co_return;
    if (!provider.problem.isEmpty() || !provider.isSet()) {
        const QString why = provider.problem.isEmpty() ? settings->missingProviderMessage() : provider.problem;
        detail(*exchange, 502, why);
        co_return;
    }
    body->insert(QStringLiteral("stream"), false);
    if (!provider.model.isEmpty())
        body->insert(QStringLiteral("model"), provider.model);
    QNetworkRequest req(QUrl(provider.baseUrl + QStringLiteral("/chat/completions")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!provider.apiKey.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + provider.apiKey.toUtf8());
    QPointer<QNetworkReply> reply = network->post(req, json::encode(*body));
    Completer<void> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    co_await finished;
    if (!reply || exchange->isGone())
        co_return;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->read(kModelAnswerLimit);
    if (status == 0 || (status >= 300 && status < 400)) {
        detail(*exchange, 502,
               status == 0 ? provider.unreachableProblem(reply->errorString()) : provider.refusedProblem(status));
        co_return;
    }
    // A provider's refusal of its key is not a refused Quillmere session.
    const int ours = status == 401 || status == 403 ? 502 : status;
    exchange->respond(ours, "application/json", answer);
}

} // namespace

const QStringList &JournalRoutes::chakraNames() {
    static const QStringList names = {QStringLiteral("Root"),  QStringLiteral("Sacral"), QStringLiteral("Solar Plexus"),
                                      QStringLiteral("Heart"), QStringLiteral("Throat"), QStringLiteral("Third Eye"),
                                      QStringLiteral("Crown")};
    return names;
}

bool JournalRoutes::handles(const QString &path) {
    return path == kJournal || path == kChatRelay || path.startsWith(kMovePrefix) || path == kBlocks ||
           path.startsWith(kBlocks + QLatin1Char('/')) || path == kVerified || path == kAvatarCache ||
           path.startsWith(kSoulPrefix);
}

QCoro::Task<JournalRoutes::ModelReply> JournalRoutes::askModel(QNetworkAccessManager *network, ModelProvider provider,
                                                               QVariantMap call) {
    auto asking = qm::platform::askModel(network, std::move(provider), std::move(call), nullptr);
    const ModelAnswer answer = co_await std::move(asking);
    co_return ModelReply{answer.text, answer.problem};
}

std::optional<QVariantMap> JournalRoutes::checkedAnalysis(const QString &modelText, QString *why) {
    auto refuse = [why](const QString &reason) -> std::optional<QVariantMap> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // The object may come inside a code fence or with words around it.
    const qsizetype open = modelText.indexOf(QLatin1Char('{'));
    const qsizetype close = modelText.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < open)
        return refuse(QStringLiteral("the answer holds no JSON object."));
    const auto object = json::decodeMap(modelText.mid(open, close - open + 1).toUtf8());
    if (!object)
        return refuse(QStringLiteral("the answer is not a JSON object."));
    const auto title = textOf(object->value(QStringLiteral("title")));
    if (!title || title->isEmpty())
        return refuse(QStringLiteral("it has no title."));
    const auto text =
        textOf(object->value(QStringLiteral("analysis")).isNull() ? object->value(QStringLiteral("text"))
                                                                  : object->value(QStringLiteral("analysis")));
    if (!text || text->isEmpty())
        return refuse(QStringLiteral("it has no analysis text."));

    const QVariantList readings = object->value(QStringLiteral("chakras")).toList();
    if (readings.size() != 7)
        return refuse(QStringLiteral("it must have seven energy readings, not %1.").arg(readings.size()));
    QVariantList chakras;
    for (int i = 0; i < 7; ++i) {
        const QVariantMap r = readings.at(i).toMap();
        const QVariant score = r.value(QStringLiteral("score"));
        if (!isNumber(score) || !std::isfinite(score.toDouble()) || score.toDouble() < -1 || score.toDouble() > 1)
            return refuse(QStringLiteral("reading %1 needs a score from -1 to 1.").arg(i + 1));
        const QVariant engaged = r.value(QStringLiteral("engaged"));
        if (engaged.typeId() != QMetaType::Bool)
            return refuse(QStringLiteral("reading %1 needs \"engaged\" true or false.").arg(i + 1));
        const auto explanation = textOf(r.value(QStringLiteral("explanation")));
        if (!explanation || explanation->isEmpty())
            return refuse(QStringLiteral("reading %1 needs an explanation.").arg(i + 1));
        const auto name = textOf(r.value(QStringLiteral("name")));
        chakras.append(QVariantMap{{QStringLiteral("name"), name && !name->isEmpty() ? *name : chakraNames().at(i)},
                                   {QStringLiteral("score"), score.toDouble()},
                                   {QStringLiteral("engaged"), engaged.toBool()},
                                   {QStringLiteral("explanation"), *explanation}});
    }

    const QVariant movesValue = object->value(QStringLiteral("next_moves"));
    if (!movesValue.isNull() && !isList(movesValue))
        return refuse(QStringLiteral("\"next_moves\" must be a list."));
    QVariantList moves;
    for (const QVariant &m : movesValue.toList()) {
        const QVariantMap map = m.toMap();
        const auto moveText = textOf(map.value(QStringLiteral("text")));
        if (!moveText || moveText->isEmpty())
            continue;
        const auto kind = textOf(map.value(QStringLiteral("kind")));
        const auto effort = truncatedNumber(map.value(QStringLiteral("effort_min")));
        moves.append(QVariantMap{
            {QStringLiteral("id"), QStringLiteral("m%1").arg(moves.size() + 1)},
            {QStringLiteral("text"), *moveText},
            {QStringLiteral("kind"), kind && !kind->isEmpty() ? *kind : QStringLiteral("reflect")},
            {QStringLiteral("effort_min"), effort && *effort > 0 ? int(std::min<qint64>(*effort, 600)) : 15},
            {QStringLiteral("status"), QStringLiteral("open")},
            {QStringLiteral("listed"), false}});
        if (moves.size() == 4)
            break;
    }

    return QVariantMap{
        {QStringLiteral("title"), *title},
        {QStringLiteral("analysis"), *text},
        {QStringLiteral("chakras"), chakras},
        {QStringLiteral("next_moves"), moves.isEmpty() ? QVariant() : QVariant(moves)},
        {QStringLiteral("keywords"), textsOf(object->value(QStringLiteral("keywords")), 8)},
        {QStringLiteral("emotions"), textsOf(object->value(QStringLiteral("emotions")), 5)},
        {QStringLiteral("character_suggestions"), suggestionsOf(object->value(QStringLiteral("character_suggestions")),
                                                                {"name", "description", "real_life_context"})},
        {QStringLiteral("scenario_suggestions"), suggestionsOf(object->value(QStringLiteral("scenario_suggestions")),
                                                               {"name", "description", "practical_application"})},
    };
}

QCoro::Task<void> JournalRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                       std::shared_ptr<ModelProviderSettings> settings,
                                       QNetworkAccessManager *network) {
    const QString path = request.path;
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    if (path == kJournal) {
        if (onlyMethod(request, *exchange, "POST"))
            co_await serveJournal(std::move(request), exchange, uid, settings, network);
    } else if (path == kChatRelay) {
        if (onlyMethod(request, *exchange, "POST"))
            co_await serveChatRelay(std::move(request), exchange, settings, network);
    } else if (path.startsWith(kMovePrefix)) {
        if (!onlyMethod(request, *exchange, "POST"))
            co_return;
        QString rest = path.mid(kMovePrefix.size());
        const bool list = rest.endsWith(QStringLiteral("/list"));
        if (list)
            rest.chop(5);
        if (!isSegment(rest)) {
            detail(*exchange, 404, QStringLiteral("Name one journal entry."));
        } else if (list) {
            co_await serveMoveList(std::move(request), exchange, uid, rest);
        } else {
            co_await serveMove(std::move(request), exchange, uid, rest);
        }
    } else if (path == kReport) {
        if (onlyMethod(request, *exchange, "POST"))
            exchange->respondError(501,
                                   QStringLiteral("Reports are not taken here: nobody reviews them on this computer."));
    } else if (path == kBlocks || path.startsWith(kBlocks + QLatin1Char('/'))) {
        co_await serveBlocks(std::move(request), exchange, uid);
    } else if (path == kVerified) {
        if (onlyMethod(request, *exchange, "POST"))
            exchange->respondJson(200, QVariantMap{{QStringLiteral("verified"), QVariantList()}});
    } else if (path == kAvatarCache) {
        if (onlyMethod(request, *exchange, "POST"))
            exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true}});
    } else if (path.startsWith(kSoulPrefix)) {
        if (onlyMethod(request, *exchange, "GET"))
            exchange->respondJson(
                404, QVariantMap{{QStringLiteral("detail"), QStringLiteral("There is no soul state yet.")}});
    }
}

} // namespace qm::platform
