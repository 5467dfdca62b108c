#include "platform/backend/avatars/story_routes.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/event_stream_reader.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>

namespace qm::platform {

namespace {

const QStringList kEnergies{QStringLiteral("root"),  QStringLiteral("sacral"), QStringLiteral("solar"),
                            QStringLiteral("heart"), QStringLiteral("throat"), QStringLiteral("mind"),
                            QStringLiteral("crown")};
constexpr int kTopicLimit = 10;
constexpr int kHistoryMessages = 20;
constexpr qint64 kAnswerLimit = 4 * 1024 * 1024;

void storyDetail(HttpExchange &exchange, int status, const QString &why) {
    exchange.respondJson(status, QVariantMap{{QStringLiteral("detail"), why}});
}

bool isKind(const QString &k) { return k == QLatin1String("character") || k == QLatin1String("scenario"); }

QString collectionOf(const QString &kind) {
    return kind == QLatin1String("character") ? QStringLiteral("characters") : QStringLiteral("scenarios");
}

bool storySegment(const QString &s) {
    return !s.isEmpty() && !s.contains(QLatin1Char('/')) && s != QLatin1String("..");
}

bool ownedBy(const QString &creatorId, const QString &uid) {
    return creatorId == uid || creatorId.startsWith(uid + QLatin1Char('_'));
}

// Threads whose turn is being written, "uid/conversation".
QSet<QString> &turnsRunning() {
    static QSet<QString> running;
    return running;
}

// ---- the model ----

struct ModelText {
    std::optional<QString> text;
    QString problem;
};

QVariantMap chatCall(const ModelProvider &provider, const QString &system, const QVariantList &turns, bool stream) {
    QVariantList messages{
        QVariantMap{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}}};
    messages += turns;
    QVariantMap call{{QStringLiteral("messages"), messages},
                     {QStringLiteral("stream"), stream},
                     {QStringLiteral("temperature"), 0.8}};
    if (!provider.model.isEmpty())
        call.insert(QStringLiteral("model"), provider.model);
    return call;
}

QVariantMap storySaid(const QString &role, const QString &content) {
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// Sends a chat call; with onPiece the answer is streamed and each content piece handed
// over as it arrives.
QCoro::Task<ModelText> callModel(QNetworkAccessManager *network, ModelProvider provider, QVariantMap call,
                                 std::function<void(const QString &)> onPiece) {
    QNetworkRequest req(QUrl(provider.baseUrl + QStringLiteral("/chat/completions")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!provider.apiKey.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + provider.apiKey.toUtf8());
    QPointer<QNetworkReply> reply = network->post(req, json::encode(call));
    auto text = std::make_shared<QString>();
    auto events = std::make_shared<EventStreamReader>(kAnswerLimit);
    auto any = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    const bool streaming = static_cast<bool>(onPiece);
    const auto takeEvent = [text, any, onPiece](const StreamEvent &event) {
        const auto chunk = json::decodeMap(event.data.trimmed());
        if (!chunk)
            return true;
        for (const QVariant &c : chunk->value(QStringLiteral("choices")).toList()) {
            const QString piece = readString(c.toMap().value(QStringLiteral("delta")).toMap(), "content");
            *any = true;
            if (piece.isEmpty())
                continue;
            *text += piece;
            onPiece(piece);
        }
        return text->size() <= kAnswerLimit;
    };
    // What the model sends is bounded: a line, an event, the streamed text or a whole answer past
    // kAnswerLimit ends the call.
    auto readLines = [reply, events, tooLarge, streaming, takeEvent]() {
        if (!reply || *tooLarge)
            return;
        if (!streaming) {
            if (reply->bytesAvailable() > kAnswerLimit) {
                *tooLarge = true;
                reply->abort();
            }
            return;
        }
        if (events->feed(reply->readAll(), takeEvent) != EventStreamReader::Result::Read) {
            *tooLarge = true;
            reply->abort();
        }
    };
    Completer<void> finished;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, readLines);
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    co_await finished;
    ModelText answer;
    if (!reply) {
        answer.problem = QStringLiteral("The model call was stopped.");
        co_return answer;
    }
    reply->deleteLater();
    if (*tooLarge) {
        answer.problem = provider.tooLargeProblem(kAnswerLimit);
        co_return answer;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        answer.problem = provider.unreachableProblem(reply->errorString());
        co_return answer;
    }
    if (status < 200 || status > 299) {
        answer.problem = provider.refusedProblem(status);
        co_return answer;
    }
    if (streaming) {
        readLines();
        if (const std::optional<StreamEvent> last = events->finish())
            takeEvent(*last);
        if (*any)
            answer.text = *text;
        else
            answer.problem = QStringLiteral("The model's answer was not a chat completion stream.");
        co_return answer;
    }
    const auto body = json::decodeMap(reply->read(kAnswerLimit));
    const QVariantList choices = body ? body->value(QStringLiteral("choices")).toList() : QVariantList();
    if (choices.isEmpty()) {
        answer.problem = QStringLiteral("The model's answer was not a chat completion.");
        co_return answer;
    }
    answer.text = readString(choices.first().toMap().value(QStringLiteral("message")).toMap(), "content");
    co_return answer;
}

// The first JSON value in a model's text (fences and words around it allowed).
std::optional<QVariant> jsonIn(const QString &text) {
    const QString t = text.trimmed();
    if (auto whole = json::decode(t.toUtf8()))
        return whole;
    const qsizetype brace = t.indexOf(QLatin1Char('{'));
    const qsizetype bracket = t.indexOf(QLatin1Char('['));
    qsizetype start = brace;
    QChar close = QLatin1Char('}');
    if (bracket >= 0 && (brace < 0 || bracket < brace)) {
        start = bracket;
        close = QLatin1Char(']');
    }
    const qsizetype end = t.lastIndexOf(close);
    if (start < 0 || end <= start)
        return std::nullopt;
    return json::decode(t.mid(start, end - start + 1).toUtf8());
}

QString entriesText(const QVariantList &entries) {
    QStringList lines;
    for (const QVariant &e : entries.mid(0, 10)) {
        const QVariantMap m = e.toMap();
        lines << QStringLiteral("- %1 %2: %3")
                     .arg(readString(m, "date"), readString(m, "title"), readString(m, "entry").left(2000));
    }
    return lines.join(QLatin1Char('\n'));
}

// What the serving routes need of every call.
struct Context {
    std::shared_ptr<HttpExchange> exchange;
    QString uid;
    ModelProvider provider;
    QNetworkAccessManager *network = nullptr;
};

// Loads the provider; answers 502 and gives false when there is none.
QCoro::Task<bool> loadProvider(Context &c, std::shared_ptr<ModelProviderSettings> settings) {
    auto loading = settings->load();
    c.provider = co_await std::move(loading);
    if (c.exchange->isGone())
        co_return false;
    if (!c.provider.problem.isEmpty()) {
        storyDetail(*c.exchange, 502, c.provider.problem);
        co_return false;
    }
    if (!c.provider.isSet()) {
        storyDetail(*c.exchange, 502, settings->missingProviderMessage());
        co_return false;
    }
    co_return true;
}

QString word(const QString &kind) {
    return kind == QLatin1String("character") ? QStringLiteral("role-play character")
                                              : QStringLiteral("role-play scene");
}

// ---- topics, descriptions, creation ----

QCoro::Task<void> serveTopics(Context c, QString kind, QVariantMap body) {
    const QString system =
        QStringLiteral("You suggest themes for a new %1 drawn from a person's journal. Answer with JSON only: "
                       "{\"topics\": [{\"name\": short title, \"description\": one or two sentences}]}, at most 10.")
            .arg(word(kind));
    const QString user = QStringLiteral("Journal entries:\n%1\n\nAbout the person: %2")
                             .arg(entriesText(readList(body, "journal_entries")), readString(body, "user_preferences"));
    auto asking = callModel(c.network, c.provider,
                            chatCall(c.provider, system, {storySaid(QStringLiteral("user"), user)}, false), {});
    const ModelText answer = co_await std::move(asking);
    if (c.exchange->isGone())
        co_return;
    if (!answer.text) {
        storyDetail(*c.exchange, 502, answer.problem);
        co_return;
    }
    const auto value = jsonIn(*answer.text);
    QVariantList source =
        value ? (isMap(*value) ? mapOf(*value).value(QStringLiteral("topics")).toList() : listOf(*value))
              : QVariantList();
    QVariantList topics;
    for (const QVariant &t : source) {
        QVariantMap topic;
        if (t.typeId() == QMetaType::QString) {
            topic = {{QStringLiteral("name"), t.toString().trimmed()}, {QStringLiteral("description"), QString()}};
        } else if (isMap(t)) {
            topic = {{QStringLiteral("name"), readString(t.toMap(), "name").trimmed()},
                     {QStringLiteral("description"), readString(t.toMap(), "description").trimmed()}};
        }
        if (topic.value(QStringLiteral("name")).toString().isEmpty())
            continue;
        topics << topic;
        if (topics.size() == kTopicLimit)
            break;
    }
    if (topics.isEmpty()) {
        storyDetail(*c.exchange, 502, QStringLiteral("The model gave no themes that could be read."));
        co_return;
    }
    c.exchange->respondJson(200, QVariantMap{{QStringLiteral("topics"), topics}});
}

QCoro::Task<void> serveDescription(Context c, QString kind, QVariantMap body) {
    const QString topic = readString(body, "selected_topic").trimmed();
    if (topic.isEmpty()) {
        storyDetail(*c.exchange, 400, QStringLiteral("\"selected_topic\" must be a text that is not empty."));
        co_return;
    }
    const QString system =
        QStringLiteral("You write the description of a new %1 in 120 to 200 words, plain prose, "
                       "drawn from the theme and the person's journal. Answer with the description only.")
            .arg(word(kind));
    const QString user =
        QStringLiteral("Theme: %1\n\nJournal entries:\n%2").arg(topic, entriesText(readList(body, "journal_entries")));
    auto asking = callModel(c.network, c.provider,
                            chatCall(c.provider, system, {storySaid(QStringLiteral("user"), user)}, false), {});
    const ModelText answer = co_await std::move(asking);
    if (c.exchange->isGone())
        co_return;
    if (!answer.text || answer.text->trimmed().isEmpty()) {
        storyDetail(*c.exchange, 502, answer.text ? QStringLiteral("The model wrote no description.") : answer.problem);
        co_return;
    }
    c.exchange->respondJson(200, QVariantMap{{QStringLiteral("description"), answer.text->trimmed()}});
}

QStringList storyTexts(const QVariant &v) {
    QStringList out;
    for (const QVariant &x : listOf(v))
        if (x.typeId() == QMetaType::QString && !x.toString().trimmed().isEmpty())
            out << x.toString().trimmed();
    return out;
}

QVariantMap characterFields(const QVariantMap &m) {
    QVariantMap f;
    for (const char *k : {"name", "tagline", "category", "about", "backstory", "personality", "persona", "greeting",
                          "appearance", "speaking_style"})
        f.insert(QString::fromLatin1(k), readString(m, k).trimmed());
    for (const char *k : {"traits", "goals", "quirks", "tags"})
        f.insert(QString::fromLatin1(k), storyTexts(m.value(QString::fromLatin1(k))));
    if (f.value(QStringLiteral("name")).toString().isEmpty())
        f.insert(QStringLiteral("name"), QStringLiteral("Unnamed Character"));
    f.insert(QStringLiteral("ai_message"), f.value(QStringLiteral("greeting")));
    return f;
}

QVariantMap scenarioFields(const QVariantMap &m) {
    QVariantMap f;
    for (const char *k : {"title", "summary", "setting", "genre", "tone", "narrative_context", "ai_message"})
        f.insert(QString::fromLatin1(k), readString(m, k).trimmed());
    for (const char *k : {"characters", "goals", "challenges", "player_roles", "tags", "themes"})
        f.insert(QString::fromLatin1(k), storyTexts(m.value(QString::fromLatin1(k))));
    if (f.value(QStringLiteral("title")).toString().isEmpty())
        f.insert(QStringLiteral("title"), QStringLiteral("Untitled"));
    return f;
}

QCoro::Task<void> serveCreate(Context c, QString kind, QVariantMap body) {
    const QString description = readString(body, "description").trimmed();
    const QString creator = readString(body, "creator_id");
    if (description.isEmpty()) {
        storyDetail(*c.exchange, 400, QStringLiteral("\"description\" must be a text that is not empty."));
        co_return;
    }
    if (!ownedBy(creator, c.uid)) {
        storyDetail(*c.exchange, 403, QStringLiteral("\"creator_id\" must be the signed-in person's."));
        co_return;
    }
    const bool character = kind == QLatin1String("character");
    const QString system =
        character
            ? QStringLiteral("Make a role-play character from the description. Answer with JSON only: {\"name\", "
                             "\"tagline\", \"category\", \"about\", \"backstory\", \"personality\", \"persona\", "
                             "\"greeting\", \"appearance\", \"speaking_style\", \"traits\": [], \"goals\": [], "
                             "\"quirks\": [], \"tags\": []}.")
            : QStringLiteral("Make a role-play scene from the description. Answer with JSON only: {\"title\", "
                             "\"summary\", \"setting\", \"genre\", \"tone\", \"narrative_context\", \"ai_message\" "
                             "(the opening line), \"characters\": [], \"goals\": [], \"challenges\": [], "
                             "\"player_roles\": [], \"tags\": [], \"themes\": []}.");
    auto asking = callModel(c.network, c.provider,
                            chatCall(c.provider, system, {storySaid(QStringLiteral("user"), description)}, false), {});
    const ModelText answer = co_await std::move(asking);
    if (c.exchange->isGone())
        co_return;
    const auto value = answer.text ? jsonIn(*answer.text) : std::nullopt;
    if (!value || !isMap(*value)) {
        storyDetail(*c.exchange, 502,
                    answer.text ? QStringLiteral("The model's record could not be read.") : answer.problem);
        co_return;
    }
    QVariantMap fields = character ? characterFields(value->toMap()) : scenarioFields(value->toMap());
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString now = isoString(Clock::instance().now().toUTC());
    fields.insert(QStringLiteral("description"), description);
    fields.insert(QStringLiteral("creator_id"), creator);
    fields.insert(QStringLiteral("isPublic"), false);
    fields.insert(QStringLiteral("likes"), 0);
    fields.insert(QStringLiteral("interaction_count"), 0);
    fields.insert(QStringLiteral("creation_timestamp"), now);
    if (body.contains(QStringLiteral("picture_url")))
        fields.insert(QStringLiteral("picture"), readString(body, "picture_url"));
    if (character)
        fields.insert(QStringLiteral("id"), id);
    else
        fields.insert(QStringLiteral("scenario_id"), id);
    QVariantMap entry;
    if (character) {
        entry = {{QStringLiteral("id"), id},
                 {QStringLiteral("name"), fields.value(QStringLiteral("name"))},
                 {QStringLiteral("picture"), fields.value(QStringLiteral("picture"))},
                 {QStringLiteral("tagline"), fields.value(QStringLiteral("tagline"))},
                 {QStringLiteral("creation_timestamp"), now}};
    } else {
        entry = {{QStringLiteral("creation_timestamp"), now}};
    }
    const QString collection = collectionOf(kind);
    WriteBatch batch = Platform::instance().documents().batch();
    batch.set(DocumentStore::doc(collection + QLatin1Char('/') + id), fields);
    batch.set(DocumentStore::doc(QStringLiteral("users/%1/%2/%3").arg(c.uid, collection, id)), entry);
    auto writing = batch.commit();
    co_await std::move(writing);
    if (c.exchange->isGone())
        co_return;
    c.exchange->respondJson(
        200,
        QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("id"), id}, {kind + QStringLiteral("_id"), id}});
}

// ---- story turns ----

QString entitySummary(const QString &kind, const QVariantMap &e) {
    if (kind == QLatin1String("character"))
        return QStringLiteral("You play %1 (%2). About: %3\nBackstory: %4\nPersonality: %5")
            .arg(readString(e, "name"), readString(e, "tagline"), readString(e, "about"), readString(e, "backstory"),
                 readString(e, "personality"));
    return QStringLiteral("You narrate the scene \"%1\". Setting: %2\nSummary: %3\nContext: %4")
        .arg(readString(e, "title"), readString(e, "setting"), readString(e, "summary"),
             readString(e, "narrative_context"));
}

QString intensityNote(const QVariantMap &settings) {
    const QString intensity = readString(settings, "intensity", QStringLiteral("honest"));
    QString note = QStringLiteral("Tone: %1.").arg(intensity);
    const QString direction = readString(settings, "direction").trimmed();
    if (!direction.isEmpty())
        note += QStringLiteral(" The person asks the story to go: ") + direction + QLatin1Char('.');
    if (!readBool(settings, "life", true))
        note += QStringLiteral(" Leave the person's own life out of it.");
    return note;
}

QVariantMap movesAndScore(const QString &text, const QString &chosen) {
    QVariantMap out;
    const auto value = jsonIn(text);
    const QVariantMap m = value ? mapOf(*value) : QVariantMap();
    out.insert(QStringLiteral("choices"), StoryRoutes::movesOf(text));
    const QVariant score = m.value(QStringLiteral("score"));
    if (!chosen.isEmpty() && isNumber(score))
        out.insert(QStringLiteral("score"), qBound(-1.0, score.toDouble(), 1.0));
    return out;
}

QCoro::Task<void> runTurn(Context c, QVariantMap body, QString conversation, QString kind, QString entityId) {
    auto &store = Platform::instance().documents();
    const QString thread = QStringLiteral("users/%1/Conversations/%2").arg(c.uid, conversation);
    auto readingEntity = store.get(DocumentStore::doc(collectionOf(kind) + QLatin1Char('/') + entityId));
    const DocumentSnapshot entity = co_await std::move(readingEntity);
    if (c.exchange->isGone())
        co_return;
    if (!entity.exists) {
        storyDetail(*c.exchange, 404, QStringLiteral("There is no such %1.").arg(kind));
        co_return;
    }
    if (!readBool(entity.data, "isPublic") && !ownedBy(readString(entity.data, "creator_id"), c.uid)) {
        storyDetail(*c.exchange, 403, QStringLiteral("This story isn't available to you."));
        co_return;
    }
    QVariantMap settings;
    if (isMap(body.value(QStringLiteral("settings")))) {
        settings = body.value(QStringLiteral("settings")).toMap();
        auto saving = store.set(DocumentStore::doc(thread + QStringLiteral("/story/state")),
                                {{QStringLiteral("settings"), settings}}, SetOptions::mergeAll());
        co_await std::move(saving);
    } else {
        auto readingState = store.get(DocumentStore::doc(thread + QStringLiteral("/story/state")));
        const DocumentSnapshot state = co_await std::move(readingState);
        settings = mapOf(state.data.value(QStringLiteral("settings")));
    }
    const auto historyQuery = DocumentStore::collection(thread + QStringLiteral("/Messages"))
                                  .orderBy(QStringLiteral("timestamp"), true)
                                  .limit(kHistoryMessages);
    auto readingHistory = store.query(historyQuery);
    const QuerySnapshot history = co_await std::move(readingHistory);
    if (c.exchange->isGone())
        co_return;

    const QString message = readString(body, "message").trimmed();
    const QString messageId = readString(body, "message_id");
    const QString chosen = readString(body, "chosen_energy");
    QVariantList turns;
    for (auto it = history.documents.crbegin(); it != history.documents.crend(); ++it) {
        const bool user = readString(it->data, "role") == QLatin1String("user");
        turns << storySaid(user ? QStringLiteral("user") : QStringLiteral("assistant"),
                           readString(it->data, "content"));
    }
    if (!message.isEmpty())
        turns << storySaid(QStringLiteral("user"), message);
    else
        turns << storySaid(QStringLiteral("user"), turns.isEmpty() ? QStringLiteral("Begin the story.")
                                                                   : QStringLiteral("Go on with the story."));
    const QString system = entitySummary(kind, entity.data) +
                           QStringLiteral("\nWrite the next beat of an interactive story in the second person, "
                                          "80 to 200 words, then stop. ") +
                           intensityNote(settings);
    if (!message.isEmpty() && storySegment(messageId)) {
        auto storing = store.set(DocumentStore::doc(thread + QStringLiteral("/Messages/") + messageId),
                                 {{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), message},
                                  {QStringLiteral("chosen"), chosen.isEmpty() ? QVariant() : QVariant(chosen)},
                                  {QStringLiteral("timestamp"), FieldValue::serverTimestamp()}});
        co_await std::move(storing);
    }
    if (c.exchange->isGone())
        co_return;
    c.exchange->beginEventStream();
    c.exchange->sendEvent(QVariantMap{{QStringLiteral("type"), QStringLiteral("start")}});
    std::shared_ptr<HttpExchange> ex = c.exchange;
    auto onPiece = [ex](const QString &piece) {
        ex->sendEvent(
            QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("content"), piece}});
    };
    auto writingBeat = callModel(c.network, c.provider, chatCall(c.provider, system, turns, true), onPiece);
    const ModelText beat = co_await std::move(writingBeat);
    if (!beat.text || beat.text->trimmed().isEmpty()) {
        ex->sendEvent(QVariantMap{
            {QStringLiteral("type"), QStringLiteral("error")},
            {QStringLiteral("message"), beat.text ? QStringLiteral("The storyteller wrote nothing.") : beat.problem}});
        ex->endEventStream();
        co_return;
    }
    const QString movesSystem =
        QStringLiteral("You offer the next moves of an interactive story. Answer with JSON only: {\"score\": how "
                       "well the person's last move fits its energy, from -1 to 1, \"choices\": [2 to 4 of "
                       "{\"energy\": one of root, sacral, solar, heart, throat, mind, crown, \"text\": the move in "
                       "the person's words}]}.");
    const QString movesUser = QStringLiteral("The person's move (%1): %2\n\nThe beat:\n%3")
                                  .arg(chosen.isEmpty() ? QStringLiteral("none") : chosen, message, *beat.text);
    auto askingMoves =
        callModel(c.network, c.provider,
                  chatCall(c.provider, movesSystem, {storySaid(QStringLiteral("user"), movesUser)}, false), {});
    const ModelText movesAnswer = co_await std::move(askingMoves);
    const QVariantMap moves = movesAnswer.text ? movesAndScore(*movesAnswer.text, chosen) : QVariantMap();
    QVariantMap moveResult;
    if (moves.contains(QStringLiteral("score"))) {
        moveResult = {{QStringLiteral("energy"), chosen},
                      {QStringLiteral("score"), moves.value(QStringLiteral("score"))}};
        QVariantMap event = moveResult;
        event.insert(QStringLiteral("type"), QStringLiteral("move"));
        ex->sendEvent(event);
    }
    const QVariantList choices = moves.value(QStringLiteral("choices")).toList();
    ex->sendEvent(
        QVariantMap{{QStringLiteral("type"), QStringLiteral("choices")}, {QStringLiteral("choices"), choices}});

    const QString replyId = QUuid::createUuid().toString(QUuid::Id128);
    const QDateTime now = Clock::instance().now().toUTC();
    const QString content = beat.text->trimmed();
    WriteBatch batch = store.batch();
    batch.set(DocumentStore::doc(thread + QStringLiteral("/Messages/") + replyId),
              {{QStringLiteral("role"), QStringLiteral("assistant")},
               {QStringLiteral("content"), content},
               {QStringLiteral("choices"), choices},
               {QStringLiteral("timestamp"), now}});
    if (!message.isEmpty() && storySegment(messageId)) {
        QVariantMap update{{QStringLiteral("reply_id"), replyId}};
        if (!moveResult.isEmpty())
            update.insert(QStringLiteral("move"), moveResult);
        batch.set(DocumentStore::doc(thread + QStringLiteral("/Messages/") + messageId), update,
                  SetOptions::mergeAll());
    }
    // The thread carries the story's name and picture, so chat lists can show it without reading the story.
    const bool character = kind == QLatin1String("character");
    QVariantMap threadFields{{QStringLiteral("type"), kind},
                             {character ? QStringLiteral("characterId") : QStringLiteral("scenarioId"), entityId},
                             {QStringLiteral("avatarId"), readString(body, "avatar_id")},
                             {QStringLiteral("updated_at"), FieldValue::serverTimestamp()},
                             {QStringLiteral("last_message_preview"), content.left(120)}};
    if (const QString name = readString(entity.data, character ? "name" : "title"); !name.isEmpty())
        threadFields.insert(character ? QStringLiteral("characterName") : QStringLiteral("scenarioName"), name);
    if (const QString picture = readString(entity.data, "picture"); !picture.isEmpty())
        threadFields.insert(character ? QStringLiteral("characterImageUrl") : QStringLiteral("scenarioImageUrl"),
                            picture);
    batch.set(DocumentStore::doc(thread), threadFields, SetOptions::mergeAll());
    auto writing = batch.commit();
    co_await std::move(writing);
    ex->sendEvent(QVariantMap{{QStringLiteral("type"), QStringLiteral("done")},
                              {QStringLiteral("reply"), QVariantMap{{QStringLiteral("id"), replyId},
                                                                    {QStringLiteral("content"), content},
                                                                    {QStringLiteral("time"), isoString(now)},
                                                                    {QStringLiteral("choices"), choices}}}});
    ex->endEventStream();
}

QCoro::Task<void> serveTurn(Context c, QVariantMap body) {
    const QString conversation = readString(body, "conversation_id");
    const QString kind = readString(body, "kind");
    const QString entityId = readString(body, "entity_id");
    if (!storySegment(conversation) || !isKind(kind) || !storySegment(entityId)) {
        storyDetail(*c.exchange, 400,
                    QStringLiteral("Name the thread, the kind (character or scenario) and the story."));
        co_return;
    }
    if (readString(body, "avatar_id").trimmed().isEmpty()) {
        storyDetail(*c.exchange, 400, QStringLiteral("Stories are played as an avatar: name one."));
        co_return;
    }
    const QString key = c.uid + QLatin1Char('/') + conversation;
    if (turnsRunning().contains(key)) {
        storyDetail(*c.exchange, 409, QStringLiteral("The last beat is still being written."));
        co_return;
    }
    turnsRunning().insert(key);
    try {
        auto running = runTurn(c, body, conversation, kind, entityId);
        co_await std::move(running);
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("backend"), QStringLiteral("story turn failed: ") + QString::fromUtf8(e.what()));
        if (!c.exchange->headersSent()) {
            storyDetail(*c.exchange, 500, QStringLiteral("The story couldn't continue."));
        } else if (!c.exchange->isGone()) {
            c.exchange->sendEvent(
                QVariantMap{{QStringLiteral("type"), QStringLiteral("error")},
                            {QStringLiteral("message"), QStringLiteral("The story could not continue.")}});
            c.exchange->endEventStream();
        }
    }
    turnsRunning().remove(key);
}

// ---- settings, visibility, edits, pictures ----

QCoro::Task<void> serveSettings(Context c, QString conversation, QVariantMap body) {
    QVariantMap settings{{QStringLiteral("life"), readBool(body, "life", true)},
                         {QStringLiteral("intensity"), readString(body, "intensity", QStringLiteral("honest"))},
                         {QStringLiteral("direction"), readString(body, "direction")}};
    const QString intensity = settings.value(QStringLiteral("intensity")).toString();
    if (intensity != QLatin1String("gentle") && intensity != QLatin1String("honest") &&
        intensity != QLatin1String("unfiltered"))
        settings.insert(QStringLiteral("intensity"), QStringLiteral("honest"));
    auto saving = Platform::instance().documents().set(
        DocumentStore::doc(QStringLiteral("users/%1/Conversations/%2/story/state").arg(c.uid, conversation)),
        {{QStringLiteral("settings"), settings}}, SetOptions::mergeAll());
    co_await std::move(saving);
    if (!c.exchange->isGone())
        c.exchange->respondJson(200, QVariantMap{{QStringLiteral("settings"), settings}});
}

// Reads an own item; answers and gives none when it is missing or another's.
QCoro::Task<std::optional<DocumentSnapshot>> ownItem(Context &c, QString kind, QString id) {
    auto reading = Platform::instance().documents().get(DocumentStore::doc(collectionOf(kind) + QLatin1Char('/') + id));
    DocumentSnapshot doc = co_await std::move(reading);
    if (!doc.exists) {
        storyDetail(*c.exchange, 404, QStringLiteral("There is no such %1.").arg(kind));
        co_return std::nullopt;
    }
    const QString creator = readString(doc.data, {"creator_id", "creatorId"});
    if (!ownedBy(creator, c.uid)) {
        storyDetail(*c.exchange, 403, QStringLiteral("Only its maker can change it."));
        co_return std::nullopt;
    }
    co_return doc;
}

QCoro::Task<void> serveVisibility(Context c, QString kind, QString id, QVariantMap body) {
    const QVariant flag = body.value(QStringLiteral("is_public"));
    if (flag.typeId() != QMetaType::Bool) {
        storyDetail(*c.exchange, 400, QStringLiteral("\"is_public\" must be true or false."));
        co_return;
    }
    auto checking = ownItem(c, kind, id);
    const auto doc = co_await std::move(checking);
    if (!doc)
        co_return;
    auto writing = Platform::instance().documents().update(doc->reference(), {{QStringLiteral("isPublic"), flag}});
    co_await std::move(writing);
    if (!c.exchange->isGone())
        c.exchange->respondJson(200, QVariantMap{{QStringLiteral("is_public"), flag}});
}

QCoro::Task<void> servePatch(Context c, QString kind, QString id, QVariantMap body) {
    auto checking = ownItem(c, kind, id);
    const auto doc = co_await std::move(checking);
    if (!doc)
        co_return;
    static const QStringList kKept{QStringLiteral("isPublic"),
                                   QStringLiteral("creator_id"),
                                   QStringLiteral("creatorId"),
                                   QStringLiteral("id"),
                                   QStringLiteral("likes"),
                                   QStringLiteral("picture"),
                                   QStringLiteral("interaction_count")};
    QVariantMap fields = mapOf(body.value(QStringLiteral("fields")));
    for (const QString &k : kKept)
        fields.remove(k);
    if (body.value(QStringLiteral("picture_url")).typeId() == QMetaType::QString)
        fields.insert(QStringLiteral("picture"), body.value(QStringLiteral("picture_url")));
    if (fields.isEmpty()) {
        c.exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true}});
        co_return;
    }
    WriteBatch batch = Platform::instance().documents().batch();
    batch.update(doc->reference(), fields);
    if (kind == QLatin1String("character")) {
        QVariantMap entry;
        for (const char *k : {"name", "tagline", "picture"})
            if (fields.contains(QString::fromLatin1(k)))
                entry.insert(QString::fromLatin1(k), fields.value(QString::fromLatin1(k)));
        if (!entry.isEmpty())
            batch.set(DocumentStore::doc(QStringLiteral("users/%1/characters/%2").arg(c.uid, id)), entry,
                      SetOptions::mergeAll());
    }
    auto writing = batch.commit();
    co_await std::move(writing);
    if (!c.exchange->isGone())
        c.exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true}});
}

// The content of the multipart part named "file".
std::optional<QByteArray> filePart(const HttpRequest &request) {
    const QByteArray type = request.header("Content-Type");
    const qsizetype b = type.indexOf("boundary=");
    if (b < 0)
        return std::nullopt;
    QByteArray boundary = type.mid(b + 9).trimmed();
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray marker = "--" + boundary;
    qsizetype at = request.body.indexOf(marker);
    while (at >= 0) {
        const qsizetype headStart = at + marker.size() + 2;
        const qsizetype headEnd = request.body.indexOf("\r\n\r\n", headStart);
        if (headEnd < 0)
            return std::nullopt;
        const QByteArray head = request.body.mid(headStart, headEnd - headStart);
        const qsizetype next = request.body.indexOf("\r\n" + marker, headEnd + 4);
        if (next < 0)
            return std::nullopt;
        if (head.contains("name=\"file\""))
            return request.body.mid(headEnd + 4, next - headEnd - 4);
        at = next + 2;
    }
    return std::nullopt;
}

QCoro::Task<void> serveUpload(Context c, HttpRequest request) {
    const auto bytes = filePart(request);
    if (!bytes || bytes->isEmpty()) {
        storyDetail(*c.exchange, 400, QStringLiteral("Send the picture as the multipart part \"file\"."));
        co_return;
    }
    const QString path =
        QStringLiteral("users/%1/story_images/%2").arg(c.uid, QUuid::createUuid().toString(QUuid::Id128));
    auto &storage = Platform::instance().storage();
    auto task = storage.putData(path, *bytes, QStringLiteral("application/octet-stream"));
    auto uploading = task->result();
    co_await std::move(uploading);
    auto addressing = storage.downloadUrl(path);
    const QUrl url = co_await std::move(addressing);
    if (!c.exchange->isGone())
        c.exchange->respondJson(200, QVariantMap{{QStringLiteral("url"), url.toString()}});
}

bool allowOnly(const HttpRequest &request, HttpExchange &exchange, const char *want) {
    if (request.method == want)
        return true;
    exchange.respondError(405, QStringLiteral("Use %1 for %2.").arg(QString::fromLatin1(want), request.path),
                          {{"Allow", want}});
    return false;
}

} // namespace

QVariantList StoryRoutes::movesOf(const QString &modelText) {
    const auto value = jsonIn(modelText);
    if (!value)
        return {};
    const QVariant list = isMap(*value) ? value->toMap().value(QStringLiteral("choices")) : *value;
    QVariantList moves;
    for (const QVariant &item : listOf(list)) {
        const QVariantMap m = mapOf(item);
        const QString energy = readString(m, {"energy", "chakra"}).trimmed().toLower();
        const QString text = readString(m, "text").trimmed();
        if (!kEnergies.contains(energy) || text.isEmpty())
            continue;
        moves << QVariantMap{{QStringLiteral("energy"), energy}, {QStringLiteral("text"), text}};
        if (moves.size() == 4)
            break;
    }
    return moves.size() >= 2 ? moves : QVariantList();
}

bool StoryRoutes::handles(const QString &path) {
    static const QRegularExpression kinds(QStringLiteral("^/(character|scenario)/"));
    return path.startsWith(QLatin1String("/story/")) || kinds.match(path).hasMatch();
}

QCoro::Task<void> StoryRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                     std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network) {
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    Context c{exchange, uid, {}, network};
    const QStringList parts = request.path.mid(1).split(QLatin1Char('/'));
    const bool upload = request.path == QLatin1String("/story/upload-image");
    const auto body = upload ? std::optional<QVariantMap>(QVariantMap()) : json::decodeMap(request.body);
    if (!body && request.method != "GET") {
        storyDetail(*exchange, 400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    try {
        if (parts.size() == 2 && isKind(parts[0]) &&
            (parts[1] == QLatin1String("generate_topics") || parts[1] == QLatin1String("generate_description") ||
             parts[1] == QLatin1String("create"))) {
            if (!allowOnly(request, *exchange, "POST"))
                co_return;
            auto loading = loadProvider(c, settings);
            const bool ready = co_await std::move(loading);
            if (!ready)
                co_return;
            if (parts[1] == QLatin1String("generate_topics")) {
                auto serving = serveTopics(c, parts[0], *body);
                co_await std::move(serving);
            } else if (parts[1] == QLatin1String("generate_description")) {
                auto serving = serveDescription(c, parts[0], *body);
                co_await std::move(serving);
            } else {
                auto serving = serveCreate(c, parts[0], *body);
                co_await std::move(serving);
            }
        } else if (parts.size() == 3 && isKind(parts[0]) && storySegment(parts[1]) &&
                   parts[2] == QLatin1String("visibility")) {
            if (!allowOnly(request, *exchange, "PUT"))
                co_return;
            auto serving = serveVisibility(c, parts[0], parts[1], *body);
            co_await std::move(serving);
        } else if (request.path == QLatin1String("/story/turn")) {
            if (!allowOnly(request, *exchange, "POST"))
                co_return;
            auto loading = loadProvider(c, settings);
            const bool ready = co_await std::move(loading);
            if (!ready)
                co_return;
            auto serving = serveTurn(c, *body);
            co_await std::move(serving);
        } else if (upload) {
            if (!allowOnly(request, *exchange, "POST"))
                co_return;
            auto serving = serveUpload(c, request);
            co_await std::move(serving);
        } else if (parts.size() == 3 && parts[0] == QLatin1String("story") && storySegment(parts[1]) &&
                   parts[2] == QLatin1String("settings")) {
            if (!allowOnly(request, *exchange, "PUT"))
                co_return;
            auto serving = serveSettings(c, parts[1], *body);
            co_await std::move(serving);
        } else if (parts.size() == 3 && parts[0] == QLatin1String("story") && isKind(parts[1]) &&
                   storySegment(parts[2])) {
            if (!allowOnly(request, *exchange, "PATCH"))
                co_return;
            auto serving = servePatch(c, parts[1], parts[2], *body);
            co_await std::move(serving);
        } else {
            storyDetail(*exchange, 404, request.path + QStringLiteral(" is not served by Quillmere on this computer"));
        }
    } catch (const std::exception &e) {
        if (!exchange->headersSent() && !exchange->isGone())
            storyDetail(*exchange, 500, QString::fromUtf8(e.what()));
    }
}

} // namespace qm::platform
