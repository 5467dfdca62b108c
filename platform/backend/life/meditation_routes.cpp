#include "platform/backend/life/meditation_routes.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/backend/life/journal_routes.h"
#include "platform/backend/life/meditation_voice.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace qm::platform {

namespace {

const QString kPrefix = QStringLiteral("/meditation/");
const QString kGenerate = QStringLiteral("/meditation/generate_stream");
const QString kHistory = QStringLiteral("/meditation/history");
const QString kVoices = QStringLiteral("/meditation/voices");
const QString kStatus = QStringLiteral("/meditation/tts_status");
const QString kSttSource = QStringLiteral("espeak-ng");

// The duration dialog offers 4 to 15 minutes; the speech of the longest is held while it is spoken.
constexpr int kLongestMinutes = 30;
constexpr int kEntriesRead = 20;

void detail(HttpExchange &exchange, int status, const QString &why) {
    exchange.respondJson(status, QVariantMap{{QStringLiteral("detail"), why}});
}

// A meditation id: letters, digits, "_" and "-", as the program keeps them.
bool isMeditationId(const QString &id) {
    if (id.isEmpty() || id.size() > 128)
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') || c == QLatin1Char('-');
    });
}

QString newMeditationId() {
    QString id = QStringLiteral("med_");
    for (int i = 0; i < 24; ++i)
        id += QLatin1Char("0123456789abcdef"[QRandomGenerator::global()->bounded(16)]);
    return id;
}

DocumentReference meditationDoc(const QString &uid, const QString &id) {
    return DocumentStore::doc(QStringLiteral("users/%1/meditations/%2").arg(uid, id));
}

// The id after "/meditation/<what>/", or empty.
QString idAfter(const QString &path, const QString &what) {
    const QString head = kPrefix + what + QLatin1Char('/');
    if (!path.startsWith(head))
        return {};
    const QString id = path.mid(head.size());
    return id.contains(QLatin1Char('/')) ? QString() : id;
}

QString systemPrompt(int minutes, int words) {
    return QStringLiteral(
               "You write one guided meditation that a calm voice will read aloud, from what the person wrote in "
               "their journal. Answer with ONE JSON object and nothing else. Keys:\n"
               "\"title\": a short title (at most 6 words);\n"
               "\"goal\": the aim of the meditation in one sentence;\n"
               "\"chakras\": one to three names of the energy centres it works on, from: %1;\n"
               "\"script\": the words to be spoken, about %2 words for a %3-minute meditation: short sentences, "
               "second person, present tense, a blank line between paragraphs, no headings, no stage directions, "
               "no markup and no sound cues.")
        .arg(JournalRoutes::chakraNames().join(QStringLiteral(", ")))
        .arg(words)
        .arg(minutes);
}

QString userPrompt(const QVariantMap &journal, const QString &focus) {
    QString out = QStringLiteral("Journal entries, newest first:");
    int shown = 0;
    for (const QVariant &e : readList(journal, "entries")) {
        const QString text = readString(mapOf(e), "text").trimmed();
        if (text.isEmpty())
            continue;
        out += QStringLiteral("\n- ") + text.left(800);
        if (++shown == kEntriesRead)
            break;
    }
    if (shown == 0)
        out += QStringLiteral("\n(none)");
    if (!focus.isEmpty())
        out += QStringLiteral("\n\nThe person asks for this focus: ") + focus.left(500);
    return out;
}

struct Script {
    QString title;
    QString goal;
    QStringList chakras;
    QString text;
};

std::optional<Script> scriptOf(const QString &modelText, QString *why) {
    const qsizetype open = modelText.indexOf(QLatin1Char('{'));
    const qsizetype close = modelText.lastIndexOf(QLatin1Char('}'));
    const auto object =
        open >= 0 && close > open ? json::decodeMap(modelText.mid(open, close - open + 1).toUtf8()) : std::nullopt;
    if (!object) {
        *why = QStringLiteral("The AI model's answer held no meditation. Try again.");
        return std::nullopt;
    }
    Script script;
    script.text = readString(*object, "script").trimmed();
    if (script.text.isEmpty()) {
        *why = QStringLiteral("The AI model wrote no words for the meditation. Try again.");
        return std::nullopt;
    }
    if (script.text.size() > MeditationVoice::kLongestScript) {
        *why = QStringLiteral("The AI model's meditation was too long to speak. Try a shorter one.");
        return std::nullopt;
    }
    script.title = readString(*object, "title").simplified().left(120);
    if (script.title.isEmpty())
        script.title = QStringLiteral("Meditation");
    script.goal = readString(*object, "goal").simplified().left(400);
    for (const QString &name : readStringList(*object, "chakras")) {
        const QString kept = name.simplified();
        if (!kept.isEmpty() && !kept.contains(QLatin1Char(',')) && !script.chakras.contains(kept))
            script.chakras << kept.left(40);
        if (script.chakras.size() == 7)
            break;
    }
    return script;
}

QVariantList wordsAsList(const QList<SpokenWord> &words) {
    QVariantList out;
    out.reserve(words.size());
    for (const SpokenWord &w : words)
        out << QVariantMap{{QStringLiteral("word"), w.word},
                           {QStringLiteral("start"), std::round(w.start * 1000) / 1000},
                           {QStringLiteral("end"), std::round(w.end * 1000) / 1000}};
    return out;
}

QCoro::Task<SpokenMeditation> spoken(QString script, QString voice, double speed, double seconds) {
    auto speaking = runOnWorker(
        [script, voice, speed, seconds]() { return MeditationVoice::speak(script, voice, speed, seconds); });
    SpokenMeditation audio = co_await std::move(speaking);
    co_return audio;
}

// The audio and the headers of a spoken meditation.
void answerAudio(HttpExchange &exchange, const QString &id, const QVariantMap &record, const SpokenMeditation &audio) {
    const QByteArray stamps = json::encode(record.value(QStringLiteral("word_timestamps")));
    HttpHeaders headers{
        {"x-meditation-id", id.toUtf8()},
        {"x-meditation-title", QUrl::toPercentEncoding(readString(record, "title"))},
        {"x-meditation-script", QUrl::toPercentEncoding(readString(record, "script"))},
        {"x-meditation-duration", QByteArray::number(audio.durationSeconds, 'f', 3)},
        {"x-meditation-chakras", readStringList(record, "chakras_targeted").join(QLatin1Char(',')).toUtf8()},
        {"x-meditation-timestamps", stamps.size() <= MeditationRoutes::kLongestTimestampsHeader ? stamps : "[]"},
        {"x-meditation-timestamps-url", (kPrefix + QStringLiteral("timestamps/") + id).toUtf8()},
    };
    exchange.respond(200, "audio/mpeg", audio.mp3, headers);
}

// The uid the request names (body or query) must be the signed-in person's.
bool namesCaller(HttpExchange &exchange, const QString &named, const QString &uid) {
    if (named == uid)
        return true;
    detail(exchange, 403, QStringLiteral("A meditation is asked for by the signed-in person only."));
    return false;
}

QCoro::Task<void> serveGenerate(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network) {
    const auto body = json::decodeMap(request.body);
    if (!body) {
        detail(*exchange, 400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    if (!namesCaller(*exchange, readString(*body, "uid"), uid))
        co_return;
    const QString voice = readString(*body, "voice", QStringLiteral("nathaniel"));
    if (!MeditationVoice::choice(voice)) {
        detail(*exchange, 400, QStringLiteral("There is no meditation voice \"%1\".").arg(voice.left(40)));
        co_return;
    }
    const std::optional<qint64> minutes = readOptInt(*body, {"duration"});
    if (!minutes || *minutes < 1 || *minutes > kLongestMinutes) {
        detail(*exchange, 400, QStringLiteral("A meditation lasts 1 to %1 minutes.").arg(kLongestMinutes));
        co_return;
    }
    const double speed = std::clamp(toDouble(body->value(QStringLiteral("speed"))).value_or(0.8), 0.5, 1.5);

    auto loading = settings->load();
    const ModelProvider provider = co_await std::move(loading);
    if (exchange->isGone())
        co_return;
    if (!provider.problem.isEmpty()) {
        detail(*exchange, 502, provider.problem);
        co_return;
    }
    if (!provider.isSet()) {
        // A sentence the window shows as it is (the file and the variables are in the
        // agent's own message and the manual).
        detail(*exchange, 502,
               QStringLiteral("No model is set up on this computer to write a meditation: set one in %1, then try "
                              "again.")
                   .arg(ModelProviderSettings::settingsPlace()));
        co_return;
    }
    // About 110 words a minute: the voice's pace less the pauses between sentences.
    const int words = static_cast<int>(*minutes) * 110;
    QVariantMap call{
        {QStringLiteral("messages"),
         QVariantList{
             QVariantMap{{QStringLiteral("role"), QStringLiteral("system")},
                         {QStringLiteral("content"), systemPrompt(static_cast<int>(*minutes), words)}},
             QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                         {QStringLiteral("content"),
                          userPrompt(readMap(*body, "journal_data"), readString(*body, "custom_prompt").trimmed())}}}},
        {QStringLiteral("stream"), false},
        {QStringLiteral("temperature"), 0.7}};
    if (!provider.model.isEmpty())
        call.insert(QStringLiteral("model"), provider.model);
    auto asking = JournalRoutes::askModel(network, provider, call);
    const JournalRoutes::ModelReply reply = co_await std::move(asking);
    if (exchange->isGone())
        co_return;
    if (!reply.text) {
        detail(*exchange, 502, reply.problem);
        co_return;
    }
    QString why;
    const std::optional<Script> script = scriptOf(*reply.text, &why);
    if (!script) {
        log::devLog(QStringLiteral("backend"),
                    log::tagged(QStringLiteral("backend"), QStringLiteral("meditation script refused: ") + why));
        detail(*exchange, 502, why);
        co_return;
    }
    const double seconds = static_cast<double>(*minutes) * 60;
    auto speaking = spoken(script->text, voice, speed, seconds);
    const SpokenMeditation audio = co_await std::move(speaking);
    if (exchange->isGone())
        co_return;
    if (!audio.ok()) {
        log::devLog(QStringLiteral("backend"), log::tagged(QStringLiteral("backend"), audio.problem));
        detail(*exchange, 503, audio.problem);
        co_return;
    }
    const QString id = newMeditationId();
    const QVariantMap record{{QStringLiteral("doc_id"), id},
                             {QStringLiteral("title"), script->title},
                             {QStringLiteral("script"), script->text},
                             {QStringLiteral("goal"), script->goal},
                             {QStringLiteral("duration_seconds"), audio.durationSeconds},
                             {QStringLiteral("target_seconds"), seconds},
                             {QStringLiteral("chakras_targeted"), script->chakras},
                             {QStringLiteral("chakra_colors"), QVariantList()},
                             {QStringLiteral("created_at"), Clock::instance().now().toUTC()},
                             {QStringLiteral("voice"), voice},
                             {QStringLiteral("speed"), speed},
                             {QStringLiteral("word_timestamps"), wordsAsList(audio.words)}};
    auto writing = Platform::instance().documents().set(meditationDoc(uid, id), record);
    co_await std::move(writing);
    answerAudio(*exchange, id, record, audio);
}

QCoro::Task<std::optional<QVariantMap>> storedMeditation(QString uid, QString id) {
    auto reading = Platform::instance().documents().get(meditationDoc(uid, id));
    const DocumentSnapshot doc = co_await std::move(reading);
    co_return doc.exists ? std::optional<QVariantMap>(doc.data) : std::nullopt;
}

QString isoText(const QVariant &v) {
    const std::optional<QDateTime> at = toDateTime(v);
    return at ? at->toUTC().toString(Qt::ISODateWithMs) : QString();
}

// The record as the program reads a meditation: its time as ISO 8601 text.
QVariantMap shown(QVariantMap record, bool withWords) {
    record.insert(QStringLiteral("created_at"), isoText(record.value(QStringLiteral("created_at"))));
    record.remove(QStringLiteral("target_seconds"));
    if (!withWords) {
        record.remove(QStringLiteral("word_timestamps"));
        record.remove(QStringLiteral("script"));
    }
    return record;
}

QCoro::Task<void> serveKept(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString path = request.path;
    if (!namesCaller(*exchange, request.query.queryItemValue(QStringLiteral("uid"), QUrl::FullyDecoded), uid))
        co_return;
    if (path == kHistory) {
        const int limit = std::clamp(request.query.queryItemValue(QStringLiteral("limit")).toInt(), 0, 50);
        auto reading = Platform::instance().documents().query(
            DocumentStore::collection(QStringLiteral("users/%1/meditations").arg(uid))
                .orderBy(QStringLiteral("created_at"), true)
                .limit(limit > 0 ? limit : 20));
        const QuerySnapshot snap = co_await std::move(reading);
        QVariantList items;
        for (const DocumentSnapshot &doc : snap.documents)
            items << shown(doc.data, false);
        exchange->respondJson(200, {{QStringLiteral("meditations"), items}});
        co_return;
    }
    const bool replay = path.startsWith(kPrefix + QStringLiteral("replay/"));
    const bool times = path.startsWith(kPrefix + QStringLiteral("timestamps/"));
    const QString id = idAfter(path, replay  ? QStringLiteral("replay")
                                     : times ? QStringLiteral("timestamps")
                                             : QStringLiteral("session"));
    if (!isMeditationId(id)) {
        detail(*exchange, 400, QStringLiteral("That is not a meditation's id."));
        co_return;
    }
    auto finding = storedMeditation(uid, id);
    const std::optional<QVariantMap> record = co_await std::move(finding);
    if (exchange->isGone())
        co_return;
    if (!record) {
        detail(*exchange, 404, QStringLiteral("There is no such meditation."));
        co_return;
    }
    if (times) {
        exchange->respondJson(200,
                              {{QStringLiteral("word_timestamps"), record->value(QStringLiteral("word_timestamps"))},
                               {QStringLiteral("stt_source"), kSttSource},
                               {QStringLiteral("complete"), true}});
    } else if (!replay) {
        exchange->respondJson(200, {{QStringLiteral("meditation"), shown(*record, true)}});
    } else {
        const double target = toDouble(record->value(QStringLiteral("target_seconds"))).value_or(0);
        auto speaking = spoken(readString(*record, "script"), readString(*record, "voice"),
                               toDouble(record->value(QStringLiteral("speed"))).value_or(0.8), target);
        const SpokenMeditation audio = co_await std::move(speaking);
        if (exchange->isGone())
            co_return;
        if (!audio.ok()) {
            detail(*exchange, 503, audio.problem);
            co_return;
        }
        // The words' times of this speaking: eSpeak NG is not bound to repeat itself to the sample.
        QVariantMap spokenRecord = *record;
        spokenRecord.insert(QStringLiteral("word_timestamps"), wordsAsList(audio.words));
        answerAudio(*exchange, id, spokenRecord, audio);
    }
}

QVariantMap voicesAnswer() {
    QVariantList voices;
    for (const MeditationVoiceChoice &c : MeditationVoice::choices())
        voices << QVariantMap{{QStringLiteral("id"), QString::fromLatin1(c.id)},
                              {QStringLiteral("name"), QString::fromLatin1(c.name)},
                              {QStringLiteral("description"), QString::fromUtf8(c.description)},
                              {QStringLiteral("recommended"), true}};
    return {{QStringLiteral("voices"), voices}};
}

} // namespace

bool MeditationRoutes::handles(const QString &path) {
    if (path == kGenerate || path == kHistory || path == kVoices || path == kStatus)
        return true;
    for (const char *what : {"replay", "timestamps", "session"})
        if (!idAfter(path, QString::fromLatin1(what)).isEmpty())
            return true;
    return false;
}

QCoro::Task<void> MeditationRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                          std::shared_ptr<ModelProviderSettings> settings,
                                          QNetworkAccessManager *network) {
    const QString path = request.path;
    if (path == kGenerate) {
        if (onlyMethod(request, *exchange, "POST"))
            co_await serveGenerate(std::move(request), exchange, uid, settings, network);
        co_return;
    }
    if (!onlyMethod(request, *exchange, "GET"))
        co_return;
    if (path == kVoices) {
        exchange->respondJson(200, voicesAnswer());
    } else if (path == kStatus) {
        exchange->respondJson(200, {{QStringLiteral("ready"), true},
                                    {QStringLiteral("max_concurrent"), 1},
                                    {QStringLiteral("current_queue_size"), 0},
                                    {QStringLiteral("total_generations"), 0},
                                    {QStringLiteral("total_audio_seconds"), 0},
                                    {QStringLiteral("available_voices"), MeditationVoice::choices().size()}});
    } else {
        co_await serveKept(std::move(request), exchange, uid);
    }
}

} // namespace qm::platform
