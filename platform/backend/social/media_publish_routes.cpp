#include "platform/backend/social/media_publish_routes.h"
#include "platform/backend/server/store_refusal.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace qm::platform {

namespace {

constexpr qint64 kAnswerLimit = 1024 * 1024;

void detail(HttpExchange &exchange, int status, const QString &why) {
    exchange.respondJson(status, QVariantMap{{QStringLiteral("detail"), why}});
}

bool startsWith(const QString &path, const char *prefix) { return path.startsWith(QLatin1String(prefix)); }

// "/api/v1/content/music/{id}/view" gives the id; anything else "".
QString musicViewId(const QString &path) {
    if (!startsWith(path, MediaPublishRoutes::kMusicViewPrefix) || !path.endsWith(QLatin1String("/view")))
        return {};
    const qsizetype from = qstrlen(MediaPublishRoutes::kMusicViewPrefix);
    const QString id = path.mid(from, path.size() - from - 5);
    return id.isEmpty() || id.contains(QLatin1Char('/')) ? QString() : id;
}

// "/api/v1/notifications/reviews/{id}/check-status" gives the id; anything else "".
QString checkStatusId(const QString &path) {
    if (!startsWith(path, MediaPublishRoutes::kReviewPrefix) || !path.endsWith(QLatin1String("/check-status")))
        return {};
    const qsizetype from = qstrlen(MediaPublishRoutes::kReviewPrefix);
    const QString id = path.mid(from, path.size() - from - 13);
    return id.isEmpty() || id.contains(QLatin1Char('/')) ? QString() : id;
}

// A single id after prefix ("/videos/abc" gives "abc").
QString tailId(const QString &path, const char *prefix) {
    if (!startsWith(path, prefix))
        return {};
    const QString id = path.mid(qstrlen(prefix));
    return id.isEmpty() || id.contains(QLatin1Char('/')) ? QString() : id;
}

// The method a path of these routes is served for; empty when the path is not ours.
QByteArray methodFor(const QString &path) {
    if (!musicViewId(path).isEmpty() || !checkStatusId(path).isEmpty())
        return "POST";
    if (path == QLatin1String(MediaPublishRoutes::kRegeneratePostTextPath) ||
        path == QLatin1String(MediaPublishRoutes::kReviewActionPath) ||
        path == QLatin1String(MediaPublishRoutes::kGenFramePath) ||
        path == QLatin1String(MediaPublishRoutes::kVideoEmbeddingPath) ||
        path == QLatin1String(MediaPublishRoutes::kMusicEmbeddingPath) ||
        path == QLatin1String(MediaPublishRoutes::kJournalVideoPath))
        return "POST";
    if (startsWith(path, MediaPublishRoutes::kWorkflowPrefix) &&
        path.size() > qsizetype(qstrlen(MediaPublishRoutes::kWorkflowPrefix)) &&
        path != QLatin1String("/n8n/execute/journal-music"))
        return "POST";
    if (!tailId(path, MediaPublishRoutes::kVideoPrefix).isEmpty() ||
        !tailId(path, MediaPublishRoutes::kMusicEmbeddingPrefix).isEmpty())
        return "DELETE";
    return {};
}

// ---- the play of a published song ----

QCoro::Task<void> serveMusicView(std::shared_ptr<HttpExchange> exchange, QString id) {
    auto &store = Platform::instance().documents();
    const DocumentReference song = DocumentStore::doc(QStringLiteral("music/") + id);
    auto counted = std::make_shared<std::optional<qint64>>();
    try {
        auto running = store.runTransaction([song, counted](Transaction &tx) -> QCoro::Task<void> {
            const DocumentSnapshot snap = co_await tx.get(song);
            counted->reset();
            if (!snap.exists)
                co_return;
            const qint64 views = truncatedNumber(snap.data.value(QStringLiteral("viewCount"))).value_or(0) + 1;
            tx.update(song, {{QStringLiteral("viewCount"), views}});
            *counted = views;
        });
        co_await std::move(running);
    } catch (const std::exception &error) {
        detail(*exchange, 500, QStringLiteral("The play could not be counted: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!*counted) {
        detail(*exchange, 404, QStringLiteral("No published song has the id ") + id + QStringLiteral("."));
        co_return;
    }
    exchange->respondJson(200,
                          QVariantMap{{QStringLiteral("counted"), true}, {QStringLiteral("viewCount"), **counted}});
}

// ---- the rewrite of one post's text ----

struct ModelText {
    std::optional<QString> text;
    QString problem;
};

QCoro::Task<ModelText> askModel(QNetworkAccessManager *network, ModelProvider provider, QString system,
                                QString prompt) {
    QVariantMap call{
        {QStringLiteral("messages"),
         QVariantList{
             QVariantMap{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
             QVariantMap{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}}},
        {QStringLiteral("stream"), false},
        {QStringLiteral("temperature"), 0.8}};
    if (!provider.model.isEmpty())
        call.insert(QStringLiteral("model"), provider.model);
    QNetworkRequest req(QUrl(provider.baseUrl + QStringLiteral("/chat/completions")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!provider.apiKey.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + provider.apiKey.toUtf8());
    QPointer<QNetworkReply> reply = network->post(req, json::encode(call));
    Completer<void> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    co_await finished;
    ModelText answer;
    if (!reply) {
        answer.problem = QStringLiteral("The model call was stopped.");
        co_return answer;
    }
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) {
        answer.problem = provider.unreachableProblem(reply->errorString());
        co_return answer;
    }
    if (status < 200 || status > 299) {
        answer.problem = provider.refusedProblem(status);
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

QString postPrompt(const QVariantMap &body) {
    QStringList lines;
    const QVariantMap avatar = readMap(body, "avatar_data");
    if (!avatar.isEmpty()) {
        lines << QStringLiteral("You write as %1.").arg(readString(avatar, "name"));
        const QString about = readString(avatar, "description").trimmed();
        if (!about.isEmpty())
            lines << QStringLiteral("About them: ") + about;
    }
    lines << QStringLiteral("Post number %1 of a thread.").arg(readInt(body, "post_number"));
    lines << QStringLiteral("The post as it stands:") << readString(body, "existing_post_text");
    const QStringList others = readStringList(body, "other_post_texts");
    if (!others.isEmpty()) {
        lines << QStringLiteral("The other posts of the thread (do not repeat them):");
        for (const QString &other : others)
            lines << QStringLiteral("- ") + other;
    }
    lines << QStringLiteral("Write a fresh version of this one post. Answer with the post text only.");
    return lines.join(QLatin1Char('\n'));
}

// The model provider a route writes with, or none after answering 503 with the reason
// (none set up, a broken setting) or when the caller has gone.
QCoro::Task<std::optional<ModelProvider>> usableProvider(std::shared_ptr<HttpExchange> exchange,
                                                         std::shared_ptr<ModelProviderSettings> settings,
                                                         QNetworkAccessManager *network) {
    if (!settings || !network) {
        detail(*exchange, 503, QStringLiteral("No model is set up on this computer."));
        co_return std::nullopt;
    }
    auto loading = settings->load();
    const ModelProvider provider = co_await std::move(loading);
    if (exchange->isGone())
        co_return std::nullopt;
    if (!provider.problem.isEmpty()) {
        detail(*exchange, 503, provider.problem);
        co_return std::nullopt;
    }
    if (!provider.isSet()) {
        detail(*exchange, 503, settings->missingProviderMessage());
        co_return std::nullopt;
    }
    co_return provider;
}

QCoro::Task<void> serveRegenerate(HttpRequest request, std::shared_ptr<HttpExchange> exchange,
                                  std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network) {
    const std::optional<QVariantMap> body = json::decodeMap(request.body);
    if (!body) {
        detail(*exchange, 400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    auto choosing = usableProvider(exchange, settings, network);
    const std::optional<ModelProvider> provider = co_await std::move(choosing);
    if (!provider)
        co_return;
    auto asking = askModel(network, *provider,
                           QStringLiteral("You write short social media posts. Plain text, no quotes around it."),
                           postPrompt(*body));
    const ModelText answer = co_await std::move(asking);
    if (exchange->isGone())
        co_return;
    const QString text = answer.text.value_or(QString()).trimmed();
    if (!answer.problem.isEmpty() || text.isEmpty()) {
        detail(*exchange, 503,
               answer.problem.isEmpty() ? QStringLiteral("The model wrote no text; try again.") : answer.problem);
        co_return;
    }
    exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true}, {QStringLiteral("text"), text}});
}

// ---- the scene plan of a video from the journal ----

QString journalVideoPrompt(const QVariantMap &body, int scenes) {
    QStringList lines;
    const QVariantMap avatar = readMap(body, "avatar_data");
    if (!avatar.isEmpty()) {
        lines << QStringLiteral("The video is told by %1.").arg(readString(avatar, "name"));
        const QString about = readString(avatar, "description").trimmed();
        if (!about.isEmpty())
            lines << QStringLiteral("About them: ") + about;
    }
    lines << QStringLiteral("Story style: ") + readString(body, "story_style");
    lines << QStringLiteral("Narration: ") + readString(body, "narration_mode");
    if (const QString mood = readString(body, "mood").trimmed(); !mood.isEmpty())
        lines << QStringLiteral("Mood: ") + mood;
    lines << QStringLiteral("Aspect ratio: ") + readString(body, "aspect_ratio");
    lines << QStringLiteral("Exactly %1 scenes of 10 seconds each.").arg(scenes);
    if (const QString wanted = readString(body, "custom_context").trimmed(); !wanted.isEmpty())
        lines << QStringLiteral("What the person wants: ") + wanted;
    const QVariantList entries = body.value(QStringLiteral("journal_entries")).toList();
    if (!entries.isEmpty()) {
        lines << QStringLiteral("Their recent journal entries:");
        for (const QVariant &entry : entries) {
            const QVariantMap e = entry.toMap();
            QString text = readString(e, "content").trimmed();
            if (text.isEmpty())
                text = readString(e, "text").trimmed();
            if (!text.isEmpty())
                lines << QStringLiteral("- ") + text.left(600);
        }
    }
    lines << QStringLiteral("Answer with one JSON object only: {\"title\": text, \"scenes\": [{\"description\": what "
                            "is seen, \"narration\": what is said (may be empty)}]}.");
    return lines.join(QLatin1Char('\n'));
}

// The JSON object inside a model's answer (it may wrap it in a code fence or words).
std::optional<QVariantMap> objectInAnswer(const QString &text) {
    const qsizetype from = text.indexOf(QLatin1Char('{'));
    const qsizetype to = text.lastIndexOf(QLatin1Char('}'));
    if (from < 0 || to <= from)
        return std::nullopt;
    return json::decodeMap(text.mid(from, to - from + 1).toUtf8());
}

QCoro::Task<void> serveJournalVideo(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                    std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network) {
    const std::optional<QVariantMap> body = json::decodeMap(request.body);
    if (!body) {
        detail(*exchange, 400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    auto choosing = usableProvider(exchange, settings, network);
    const std::optional<ModelProvider> provider = co_await std::move(choosing);
    if (!provider)
        co_return;
    const int seconds = std::clamp(int(readInt(*body, "part_duration_seconds", 30)), 10, 120);
    const int wanted = std::max(1, seconds / 10);
    auto asking = askModel(network, *provider,
                           QStringLiteral("You plan short videos scene by scene. Text only: describe what each scene "
                                          "shows and says; no pictures or videos are made."),
                           journalVideoPrompt(*body, wanted));
    const ModelText answer = co_await std::move(asking);
    if (exchange->isGone())
        co_return;
    if (!answer.problem.isEmpty()) {
        detail(*exchange, 503, answer.problem);
        co_return;
    }
    const std::optional<QVariantMap> plan = objectInAnswer(answer.text.value_or(QString()));
    QVariantList scenes;
    if (plan) {
        for (const QVariant &item : plan->value(QStringLiteral("scenes")).toList()) {
            const QVariantMap scene = item.toMap();
            const QString seen = readString(scene, "description").trimmed();
            if (seen.isEmpty())
                continue;
            scenes << QVariantMap{{QStringLiteral("scene_number"), scenes.size() + 1},
                                  {QStringLiteral("description"), seen},
                                  {QStringLiteral("narration"), readString(scene, "narration").trimmed()},
                                  {QStringLiteral("duration_seconds"), 10}};
            if (scenes.size() >= wanted)
                break;
        }
    }
    if (scenes.isEmpty()) {
        detail(*exchange, 502, QStringLiteral("The model wrote no scenes; try again."));
        co_return;
    }
    QString title = plan ? readString(*plan, "title").trimmed().left(120) : QString();
    if (title.isEmpty())
        title = QStringLiteral("Story Video");
    const QVariantMap avatar = readMap(*body, "avatar_data");
    const QString listId = CollectionReference::newDocumentId();
    const QDateTime now = Clock::instance().now();
    QVariantMap list{{QStringLiteral("scene_list_id"), listId},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("total_scenes"), scenes.size()},
                     {QStringLiteral("status"), QStringLiteral("active")},
                     {QStringLiteral("aspect_ratio"), readString(*body, "aspect_ratio")},
                     {QStringLiteral("story_style"), readString(*body, "story_style")},
                     {QStringLiteral("narration_mode"), readString(*body, "narration_mode")},
                     {QStringLiteral("source"), QStringLiteral("create_video_from_journal")},
                     {QStringLiteral("scenes"), scenes},
                     {QStringLiteral("created_at"), now},
                     {QStringLiteral("updated_at"), now}};
    if (const QString mood = readString(*body, "mood").trimmed(); !mood.isEmpty())
        list.insert(QStringLiteral("mood"), mood);
    if (const QString avatarId = readString(avatar, "id").trimmed(); !avatarId.isEmpty())
        list.insert(QStringLiteral("avatar_id"), avatarId);
    try {
        auto writing = Platform::instance().documents().set(
            DocumentStore::doc(QStringLiteral("users/") + uid + QStringLiteral("/scene_lists/") + listId), list);
        co_await std::move(writing);
    } catch (const std::exception &error) {
        if (!exchange->isGone())
            detail(*exchange, 500,
                   QStringLiteral("The scene list could not be stored: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (exchange->isGone())
        co_return;
    exchange->respondJson(200, QVariantMap{{QStringLiteral("success"), true},
                                           {QStringLiteral("stored_scene_list_ids"), QVariantList{listId}},
                                           {QStringLiteral("total_parts"), 1},
                                           {QStringLiteral("total_scenes"), scenes.size()},
                                           {QStringLiteral("series_title"), title},
                                           {QStringLiteral("scene_list_title"), title},
                                           {QStringLiteral("all_parts"),
                                            QVariantList{QVariantMap{{QStringLiteral("part_number"), 1},
                                                                     {QStringLiteral("scene_list_id"), listId},
                                                                     {QStringLiteral("title"), title}}}},
                                           {QStringLiteral("scenes"), scenes}});
}

// ---- video reviews ----

struct Review {
    DocumentReference ref;
    QVariantMap data;
    bool isDraft = false;
};

QCoro::Task<std::optional<Review>> findReview(QString uid, QString reviewId) {
    auto &store = Platform::instance().documents();
    const QString base = QStringLiteral("users/") + uid + QLatin1Char('/');
    static const char *const kCollections[] = {"reviews", "social_post_drafts"};
    for (const char *collection : kCollections) {
        const DocumentReference ref =
            DocumentStore::doc(base + QString::fromLatin1(collection) + QLatin1Char('/') + reviewId);
        auto reading = store.get(ref);
        const DocumentSnapshot snap = co_await std::move(reading);
        if (snap.exists)
            co_return Review{ref, snap.data, qstrcmp(collection, "social_post_drafts") == 0};
    }
    co_return std::nullopt;
}

QString firstText(const QVariantMap &map, KeyNames keys) {
    for (QAnyStringView key : keys) {
        const QString value = stringText(map.value(key.toString())).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Publishes the reviewed video on the in-app feed: videos/{id}, then its feed post.
// Gives the feed post's id.
QCoro::Task<QString> publishToFeed(QString uid, Review review, QVariantMap body) {
    auto &store = Platform::instance().documents();
    const QVariantMap &d = review.data;
    const QString videoUrl =
        firstText(d, {"videoUrl", "video_url", "media_url", "mediaUrl", "generated_video_url", "rendered_video_url"});
    if (videoUrl.isEmpty())
        throw DocumentStoreError::failedPrecondition(QStringLiteral("The review has no rendered video yet."));
    const QString thumbnail = firstText(d, {"thumbnailUrl", "thumbnail_url", "cover_url", "coverUrl"});
    const QString title = firstText(body, {"title", "custom_title"}).isEmpty() ? firstText(d, {"title", "content"})
                                                                               : firstText(body, {"title"});
    const QString caption = body.contains(QStringLiteral("description"))
                                ? readString(body, "description").trimmed()
                                : firstText(d, {"description", "caption", "content"});
    QString avatarId = firstText(d, {"avatarId", "avatar_id"});
    QString avatarName = firstText(d, {"avatarName", "avatar_name"});
    if (avatarId.isEmpty()) {
        auto readingUser = store.get(DocumentStore::doc(QStringLiteral("users/") + uid));
        const DocumentSnapshot user = co_await std::move(readingUser);
        const QVariantMap current = mapOf(user.data.value(QStringLiteral("currentAvatar")));
        avatarId = readString(current, "id");
        if (avatarName.isEmpty())
            avatarName = readString(current, "name");
    }

    const DocumentReference video = DocumentStore::collection(QStringLiteral("videos")).doc();
    const DocumentReference post = DocumentStore::collection(QStringLiteral("quill_feed_posts")).doc();
    QVariantList media;
    media << QVariantMap{{QStringLiteral("type"), QStringLiteral("video")},
                         {QStringLiteral("url"), videoUrl},
                         {QStringLiteral("thumbnailUrl"), thumbnail}};
    if (!thumbnail.isEmpty())
        media << QVariantMap{{QStringLiteral("type"), QStringLiteral("image")},
                             {QStringLiteral("url"), thumbnail},
                             {QStringLiteral("thumbnailUrl"), thumbnail}};
    QVariantList tags;
    static const QRegularExpression hashtag(QStringLiteral("#([A-Za-z0-9_]+)"));
    for (auto it = hashtag.globalMatch(caption); it.hasNext();)
        tags << it.next().captured(1);
    WriteBatch batch(&store);
    batch.set(video, {{QStringLiteral("creatorId"), uid},
                      {QStringLiteral("avatarId"), avatarId},
                      {QStringLiteral("avatarName"), avatarName},
                      {QStringLiteral("videoUrl"), videoUrl},
                      {QStringLiteral("thumbnailUrl"), thumbnail},
                      {QStringLiteral("sceneText"), title},
                      {QStringLiteral("description"), caption},
                      {QStringLiteral("createdAt"), FieldValue::serverTimestamp()},
                      {QStringLiteral("likeCount"), 0},
                      {QStringLiteral("viewCount"), 0},
                      {QStringLiteral("commentCount"), 0}});
    batch.set(post, {{QStringLiteral("userId"), uid},
                     {QStringLiteral("avatarId"), avatarId},
                     {QStringLiteral("avatarName"), avatarName},
                     {QStringLiteral("contentType"), QStringLiteral("loop")},
                     {QStringLiteral("title"), QString()},
                     {QStringLiteral("content"), caption},
                     {QStringLiteral("mediaItems"), media},
                     {QStringLiteral("hashtags"), tags},
                     {QStringLiteral("mood"), QString()},
                     {QStringLiteral("source"), QStringLiteral("app")},
                     {QStringLiteral("status"), QStringLiteral("published")},
                     {QStringLiteral("sourceType"), QStringLiteral("video")},
                     {QStringLiteral("sourceCollection"), QStringLiteral("videos")},
                     {QStringLiteral("sourceId"), video.id()},
                     {QStringLiteral("postId"), post.id()},
                     {QStringLiteral("avatarDisplayName"), avatarName},
                     {QStringLiteral("avatarImageUrl"), QString()},
                     {QStringLiteral("createdAt"), FieldValue::serverTimestamp()},
                     {QStringLiteral("publishedAt"), FieldValue::serverTimestamp()},
                     {QStringLiteral("likes"), 0},
                     {QStringLiteral("commentCount"), 0},
                     {QStringLiteral("shareCount"), 0},
                     {QStringLiteral("impressionCount"), 0}});
    batch.update(review.ref, {{QStringLiteral("status"), QStringLiteral("approved")},
                              {QStringLiteral("postingStatus"), QStringLiteral("posted")},
                              {QStringLiteral("videoId"), video.id()},
                              {QStringLiteral("feedPostId"), post.id()},
                              {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}});
    auto committing = batch.commit();
    co_await std::move(committing);
    co_return post.id();
}

QCoro::Task<void> serveReviewAction(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const std::optional<QVariantMap> body = json::decodeMap(request.body);
    if (!body) {
        exchange->respondJson(400, {{QStringLiteral("success"), false},
                                    {QStringLiteral("message"), QStringLiteral("The body must be a JSON object.")}});
        co_return;
    }
    const QString reviewId = readString(*body, "review_id").trimmed();
    const QString action = readString(*body, "action").trimmed();
    if (action != QLatin1String("approve") && action != QLatin1String("reject")) {
        exchange->respondJson(400,
                              {{QStringLiteral("success"), false},
                               {QStringLiteral("message"), QStringLiteral("The action must be approve or reject.")}});
        co_return;
    }
    std::optional<Review> review;
    try {
        if (!reviewId.isEmpty() && !reviewId.contains(QLatin1Char('/'))) {
            auto finding = findReview(uid, reviewId);
            review = co_await std::move(finding);
        }
    } catch (const std::exception &error) {
        exchange->respondJson(
            500, {{QStringLiteral("success"), false}, {QStringLiteral("message"), QString::fromUtf8(error.what())}});
        co_return;
    }
    if (!review) {
        exchange->respondJson(404, {{QStringLiteral("success"), false},
                                    {QStringLiteral("message"), QStringLiteral("That review was not found.")}});
        co_return;
    }
    auto &store = Platform::instance().documents();
    if (action == QLatin1String("reject")) {
        try {
            const QVariantMap fields{{QStringLiteral("status"), QStringLiteral("rejected")},
                                     {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
            auto writing = store.update(review->ref, fields);
            co_await std::move(writing);
        } catch (const std::exception &error) {
            if (answerTooLarge(*exchange, error))
                co_return;
            exchange->respondJson(500, {{QStringLiteral("success"), false},
                                        {QStringLiteral("message"), QString::fromUtf8(error.what())}});
            co_return;
        }
        exchange->respondJson(200, {{QStringLiteral("success"), true},
                                    {QStringLiteral("action"), action},
                                    {QStringLiteral("message"), QStringLiteral("Video rejected")}});
        co_return;
    }

    QStringList platforms = MediaPublishRoutes::platformsOf(*body);
    if (platforms.isEmpty())
        platforms << QStringLiteral("quillmere");
    QStringList outside = platforms;
    outside.removeAll(QStringLiteral("quillmere"));
    const QString note = MediaPublishRoutes::unreachableNote(outside);
    if (!platforms.contains(QStringLiteral("quillmere"))) {
        // Nothing can be posted from here: the review waits as it was.
        exchange->respondJson(200, {{QStringLiteral("success"), false},
                                    {QStringLiteral("action"), action},
                                    {QStringLiteral("message"), note},
                                    {QStringLiteral("unreachable"), outside}});
        co_return;
    }
    QString postId;
    try {
        auto publishing = publishToFeed(uid, *review, *body);
        postId = co_await std::move(publishing);
    } catch (const std::exception &error) {
        if (answerTooLarge(*exchange, error))
            co_return;
        exchange->respondJson(500, {{QStringLiteral("success"), false},
                                    {QStringLiteral("message"), QStringLiteral("The video could not be published: ") +
                                                                    QString::fromUtf8(error.what())}});
        co_return;
    }
    QString message = QStringLiteral("Published to Quillmere.");
    if (!note.isEmpty())
        message += QLatin1Char(' ') + note;
    exchange->respondJson(200, {{QStringLiteral("success"), true},
                                {QStringLiteral("action"), action},
                                {QStringLiteral("message"), message},
                                {QStringLiteral("postId"), postId},
                                {QStringLiteral("posted"), QStringList{QStringLiteral("quillmere")}},
                                {QStringLiteral("unreachable"), outside}});
}

QCoro::Task<void> serveCheckStatus(std::shared_ptr<HttpExchange> exchange, QString uid, QString reviewId) {
    std::optional<Review> review;
    try {
        auto finding = findReview(uid, reviewId);
        review = co_await std::move(finding);
    } catch (const std::exception &error) {
        detail(*exchange, 500, QString::fromUtf8(error.what()));
        co_return;
    }
    if (!review) {
        exchange->respondJson(404, {{QStringLiteral("success"), false},
                                    {QStringLiteral("message"), QStringLiteral("That review was not found.")}});
        co_return;
    }
    QString status = readString(review->data, "status").trimmed();
    if (status.isEmpty())
        status = QStringLiteral("pending");
    QVariantMap answer{
        {QStringLiteral("success"), true}, {QStringLiteral("status"), status}, {QStringLiteral("recovered"), false}};
    for (const char *key : {"postingStatus", "postingError"}) {
        const QString value = stringText(review->data.value(QString::fromLatin1(key)));
        if (!value.isEmpty())
            answer.insert(QString::fromLatin1(key), value);
    }
    exchange->respondJson(200, answer);
}

} // namespace

QStringList MediaPublishRoutes::platformsOf(const QVariantMap &body) {
    QVariant given;
    for (const char *key : {"selected_platforms", "selectedPlatforms", "platforms"}) {
        if (isList(body.value(QString::fromLatin1(key)))) {
            given = body.value(QString::fromLatin1(key));
            break;
        }
    }
    QStringList platforms;
    for (const QVariant &v : listOf(given)) {
        const QString id = stringText(v).trimmed().toLower();
        if (!id.isEmpty() && !platforms.contains(id))
            platforms << id;
    }
    return platforms;
}

QString MediaPublishRoutes::unreachableNote(const QStringList &platforms) {
    if (platforms.isEmpty())
        return {};
    return platforms.join(QStringLiteral(", ")) +
           QStringLiteral(" cannot be reached from this computer, so nothing was posted there.");
}

bool MediaPublishRoutes::handles(const QString &path) { return !methodFor(path).isEmpty(); }

QCoro::Task<void> MediaPublishRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                            std::shared_ptr<ModelProviderSettings> settings,
                                            QNetworkAccessManager *network) {
    const QString path = request.path;
    const QByteArray method = methodFor(path);
    if (request.method != method) {
        exchange->respondError(405,
                               QStringLiteral("Use ") + QString::fromLatin1(method) + QStringLiteral(" for ") + path +
                                   QStringLiteral("."),
                               {{"Allow", method}});
        co_return;
    }
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    if (const QString id = musicViewId(path); !id.isEmpty()) {
        co_await serveMusicView(exchange, id);
    } else if (const QString review = checkStatusId(path); !review.isEmpty()) {
        co_await serveCheckStatus(exchange, uid, review);
    } else if (path == QLatin1String(kReviewActionPath)) {
        co_await serveReviewAction(std::move(request), exchange, uid);
    } else if (path == QLatin1String(kRegeneratePostTextPath)) {
        co_await serveRegenerate(std::move(request), exchange, settings, network);
    } else if (path == QLatin1String(kGenFramePath)) {
        detail(*exchange, 404, QString::fromLatin1(kFrameNotServed));
    } else if (startsWith(path, kWorkflowPrefix)) {
        detail(*exchange, 404, QString::fromLatin1(kWorkflowNotServed));
    } else if (path == QLatin1String(kJournalVideoPath)) {
        co_await serveJournalVideo(std::move(request), exchange, uid, settings, network);
    } else {
        detail(*exchange, 404, QString::fromLatin1(kEmbeddingsNotServed));
    }
}

} // namespace qm::platform
