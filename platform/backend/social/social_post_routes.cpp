#include "platform/backend/social/social_post_routes.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/backend/loops/loop_cards.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QRegularExpression>
#include <QUuid>

namespace qm::platform {

using namespace loopcards;

namespace {

QString socialHex32() { return QUuid::createUuid().toString(QUuid::Id128).toLower(); }

DocumentReference socialDraftRef(const QString &uid, const QString &draftId) {
    return DocumentStore::doc(QStringLiteral("users/%1/social_post_drafts/%2").arg(uid, draftId));
}

CollectionReference socialEventsOf(const QString &uid) {
    return DocumentStore::collection(QStringLiteral("users/%1/action_required_events").arg(uid));
}

void socialRefuse(HttpExchange &exchange, int status, const QString &detail) {
    exchange.respondJson(status, {{QStringLiteral("detail"), detail}});
}

// A path segment a request may name as a document id.
bool socialPlainId(const QString &id) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{1,200}$"));
    return form.match(id).hasMatch();
}

// The platform keys of a list: trimmed, lower case, blanks and repeats dropped ("twitter"
// is "x").
QStringList socialPlatformKeys(const QVariant &value) {
    QStringList keys;
    for (const QVariant &item : listOf(value)) {
        QString key = stringText(item).trimmed().toLower();
        if (key == QLatin1String("twitter"))
            key = QStringLiteral("x");
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

QString socialDraftText(const QVariantMap &draft) {
    for (const char *key : {"content", "caption", "body", "description"}) {
        const QString text = stringText(draft.value(QLatin1String(key)));
        if (!text.trimmed().isEmpty())
            return text;
    }
    return {};
}

QVariantMap postDraftBlock(const QString &draftId, const QStringList &platforms, const QString &caption) {
    return {{QStringLiteral("type"), QStringLiteral("post_draft")},
            {QStringLiteral("draft_id"), draftId},
            {QStringLiteral("platforms"), QVariant(platforms)},
            {QStringLiteral("caption"), caption}};
}

QCoro::Task<void> servePublish(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const std::optional<QVariantMap> body = bodyObject(request, *exchange);
    if (!body)
        co_return;
    QVariantMap args = mapOf(body->value(QStringLiteral("arguments")));
    const QString action = trimmedText(args.value(QStringLiteral("action"))).toLower();
    if (action != QLatin1String("draft") && action != QLatin1String("schedule")) {
        socialRefuse(*exchange, 404,
                     QStringLiteral("Publishing \"") + action + QStringLiteral("\" is not offered on this computer."));
        co_return;
    }
    const QString caption = stringText(args.value(QStringLiteral("caption")));
    const QString imageUrl = trimmedText(args.value(QStringLiteral("image_url")));
    if (caption.trimmed().isEmpty() && imageUrl.isEmpty()) {
        socialRefuse(*exchange, 400, QStringLiteral("Give the post's text or its picture."));
        co_return;
    }
    QString scheduled;
    if (action == QLatin1String("schedule")) {
        const std::optional<QDateTime> at = timeOf(args.value(QStringLiteral("scheduledTime")));
        if (!at || !at->isValid()) {
            socialRefuse(*exchange, 400,
                         QStringLiteral("scheduledTime must be an ISO-8601 date and time with its offset."));
            co_return;
        }
        scheduled = cardTime(at->toUTC());
    }
    const QStringList platforms = socialPlatformKeys(args.value(QStringLiteral("platforms")));
    auto &documents = Platform::instance().documents();

    QString draftId = trimmedText(args.value(QStringLiteral("draft_id")));
    const bool changing = !draftId.isEmpty();
    QVariantMap draft;
    if (changing) {
        if (!socialPlainId(draftId)) {
            socialRefuse(*exchange, 404, QStringLiteral("That draft no longer exists."));
            co_return;
        }
        auto reading = documents.get(socialDraftRef(uid, draftId));
        const DocumentSnapshot existing = co_await std::move(reading);
        if (!existing.exists) {
            socialRefuse(*exchange, 404, QStringLiteral("That draft no longer exists."));
            co_return;
        }
        draft = existing.data;
        const QString status = trimmedText(draft.value(QStringLiteral("status")));
        if (status == QLatin1String("approved") || status == QLatin1String("scheduled") ||
            status == QLatin1String("posted") || status == QLatin1String("posting")) {
            socialRefuse(*exchange, 409,
                         QStringLiteral("That post was approved already; make a new draft to change it."));
            co_return;
        }
    } else {
        draftId = QStringLiteral("draft-") + socialHex32();
        // A new draft that names no avatar is the selected avatar's.
        if (trimmedText(args.value(QStringLiteral("avatar_id"))).isEmpty()) {
            auto reading = documents.get(DocumentStore::doc(QStringLiteral("users/") + uid));
            const DocumentSnapshot user = co_await std::move(reading);
            const QString selected = trimmedText(mapOf(user.data.value(QStringLiteral("currentAvatar"))).value("id"));
            if (socialPlainId(selected))
                args.insert(QStringLiteral("avatar_id"), selected);
        }
    }
    // The avatar's name, for the review of the draft.
    QString avatarName;
    const QString avatarOfDraft = trimmedText(args.value(QStringLiteral("avatar_id")));
    if (socialPlainId(avatarOfDraft)) {
        auto reading = documents.get(DocumentStore::doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarOfDraft)));
        const DocumentSnapshot avatar = co_await std::move(reading);
        avatarName = trimmedText(avatar.data.value(QStringLiteral("name")));
    }

    const QString now = nowText();
    const QString contentType = imageUrl.isEmpty() ? QStringLiteral("text") : QStringLiteral("image");
    QVariantMap fields{{QStringLiteral("draftId"), draftId},
                       {QStringLiteral("content"), caption},
                       {QStringLiteral("caption"), caption},
                       {QStringLiteral("content_type"), contentType},
                       {QStringLiteral("status"), QStringLiteral("pending_approval")},
                       {QStringLiteral("updatedAt"), now}};
    if (!changing || args.contains(QStringLiteral("platforms")))
        fields.insert(QStringLiteral("platforms"), QVariant(platforms));
    const QStringList kept = changing ? socialPlatformKeys(draft.value(QStringLiteral("platforms"))) : QStringList();
    const QStringList draftPlatforms = fields.contains(QStringLiteral("platforms")) ? platforms : kept;
    for (const char *key : {"title", "subreddit", "via", "avatar_id"}) {
        const QString value = trimmedText(args.value(QLatin1String(key)));
        if (!value.isEmpty())
            fields.insert(QLatin1String(key) == QLatin1String("avatar_id") ? QStringLiteral("avatarId")
                                                                           : QString::fromLatin1(key),
                          value);
    }
    if (!avatarName.isEmpty())
        fields.insert(QStringLiteral("avatarName"), avatarName);
    if (trimmedText(args.value(QStringLiteral("via"))) == QLatin1String("browser"))
        fields.insert(QStringLiteral("publish_via"), QStringLiteral("browser"));
    if (!imageUrl.isEmpty()) {
        fields.insert(QStringLiteral("image_url"), imageUrl);
        fields.insert(QStringLiteral("media_url"), imageUrl);
    }
    if (!scheduled.isEmpty())
        fields.insert(QStringLiteral("scheduledTime"), scheduled);
    const QVariantMap sheetRow = mapOf(args.value(QStringLiteral("sheet_row")));
    if (!sheetRow.isEmpty())
        fields.insert(QStringLiteral("sheet_row"), sheetRow);
    const QString conversationId = trimmedText(body->value(QStringLiteral("conversation_id")));
    if (!conversationId.isEmpty())
        fields.insert(QStringLiteral("conversationId"), conversationId);

    // One pending approval per draft: a changed draft keeps its event.
    QString eventId;
    if (changing) {
        auto finding =
            documents.query(socialEventsOf(uid).where(QStringLiteral("reviewId"), QStringLiteral("=="), draftId));
        const QuerySnapshot events = co_await std::move(finding);
        for (const DocumentSnapshot &doc : events.documents) {
            if (trimmedText(doc.data.value(QStringLiteral("status"))) == QLatin1String("pending"))
                eventId = doc.id;
        }
    }
    QString title = trimmedText(args.value(QStringLiteral("title")));
    if (title.isEmpty())
        title = QStringLiteral("Approve post");
    QVariantMap eventFields{{QStringLiteral("title"), title},
                            {QStringLiteral("description"), caption},
                            {QStringLiteral("body"), caption},
                            {QStringLiteral("selectedPlatforms"), QVariant(draftPlatforms)},
                            {QStringLiteral("updatedAt"), now}};
    if (!scheduled.isEmpty())
        eventFields.insert(QStringLiteral("scheduledTime"), scheduled);
    WriteBatch batch = documents.batch();
    if (changing) {
        batch.update(socialDraftRef(uid, draftId), fields);
    } else {
        fields.insert(QStringLiteral("createdAt"), now);
        batch.set(socialDraftRef(uid, draftId), fields);
    }
    if (eventId.isEmpty()) {
        eventId = CollectionReference::newDocumentId();
        eventFields.insert(QStringLiteral("eventId"), eventId);
        eventFields.insert(QStringLiteral("reviewId"), draftId);
        eventFields.insert(QStringLiteral("dedupeKey"), QStringLiteral("draft-approval-") + draftId);
        eventFields.insert(QStringLiteral("sourceAgent"), QStringLiteral("primary"));
        eventFields.insert(QStringLiteral("avatarId"), trimmedText(args.value(QStringLiteral("avatar_id"))));
        if (!avatarName.isEmpty())
            eventFields.insert(QStringLiteral("avatarName"), avatarName);
        eventFields.insert(QStringLiteral("status"), QStringLiteral("pending"));
        eventFields.insert(QStringLiteral("widgetType"), QStringLiteral("approval"));
        eventFields.insert(QStringLiteral("widgetConfig"), QVariantMap());
        eventFields.insert(QStringLiteral("createdAt"), Clock::instance().now().toUTC());
        batch.set(socialEventsOf(uid).doc(eventId), eventFields);
    } else {
        batch.update(socialEventsOf(uid).doc(eventId), eventFields);
    }
    co_await batch.commit();

    QVariantMap data{{QStringLiteral("success"), true},
                     {QStringLiteral("draft_id"), draftId},
                     {QStringLiteral("event_id"), eventId},
                     {QStringLiteral("status"), QStringLiteral("pending_approval")},
                     {QStringLiteral("platforms"), QVariant(draftPlatforms)},
                     {QStringLiteral("caption"), caption},
                     {QStringLiteral("block"), postDraftBlock(draftId, draftPlatforms, caption)}};
    if (!scheduled.isEmpty())
        data.insert(QStringLiteral("scheduled_time"), scheduled);
    exchange->respondJson(200, {{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
}

QCoro::Task<void> serveAvatarAccounts(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const std::optional<QVariantMap> body = bodyObject(request, *exchange);
    if (!body)
        co_return;
    const QString avatarId = trimmedText(body->value(QStringLiteral("avatar_id")));
    const QVariant accounts = body->value(QStringLiteral("accounts"));
    if (!socialPlainId(avatarId)) {
        exchange->respondJson(400, {{QStringLiteral("statusMessage"), QStringLiteral("Name the avatar (avatar_id).")}});
        co_return;
    }
    if (!isMap(accounts) || mapOf(accounts).isEmpty()) {
        exchange->respondJson(400, {{QStringLiteral("statusMessage"), QStringLiteral("Give the accounts to save.")}});
        co_return;
    }
    auto &documents = Platform::instance().documents();
    const DocumentReference own = DocumentStore::doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId));
    const DocumentReference shared = DocumentStore::doc(QStringLiteral("avatars/") + avatarId);
    auto readingOwn = documents.get(own);
    const DocumentSnapshot ownCopy = co_await std::move(readingOwn);
    if (!ownCopy.exists) {
        exchange->respondJson(404,
                              {{QStringLiteral("statusMessage"), QStringLiteral("This avatar is not one of yours.")}});
        co_return;
    }
    auto readingShared = documents.get(shared);
    const DocumentSnapshot sharedCopy = co_await std::move(readingShared);
    QVariantMap handles = mapOf(ownCopy.data.value(QStringLiteral("socialHandles")));
    const QVariantMap given = mapOf(accounts);
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        const QString key = it.key().trimmed().toLower();
        if (!key.isEmpty())
            handles.insert(key, it.value());
    }
    const QVariantMap fields{{QStringLiteral("socialHandles"), handles}, {QStringLiteral("updatedAt"), nowText()}};
    WriteBatch batch = documents.batch();
    batch.update(own, fields);
    const QString owner = trimmedText(sharedCopy.data.value(QStringLiteral("userId")));
    if (sharedCopy.exists && (owner.isEmpty() || owner == uid))
        batch.update(shared, fields);
    co_await batch.commit();
    exchange->respondJson(200, {{QStringLiteral("ok"), true}, {QStringLiteral("accounts"), handles}});
}

// The post map of a post card: what the approved-post run posts.
QVariantMap postMapOf(const QString &draftId, const QVariantMap &draft, const QStringList &platforms,
                      const QString &caption, const QString &title, const QVariantMap &targets) {
    QVariantMap post{{QStringLiteral("draft_id"), draftId},
                     {QStringLiteral("platforms"), QVariant(platforms)},
                     {QStringLiteral("caption"), caption}};
    if (!title.isEmpty())
        post.insert(QStringLiteral("title"), title);
    QVariantList media;
    for (const char *key : {"media_url", "video_url", "image_url"}) {
        const QString url = trimmedText(draft.value(QLatin1String(key)));
        if (!url.isEmpty()) {
            media.append(url);
            break;
        }
    }
    post.insert(QStringLiteral("media_urls"), media);
    const QString cover = trimmedText(draft.value(QStringLiteral("thumbnail_url")));
    if (!cover.isEmpty())
        post.insert(QStringLiteral("cover_url"), cover);
    const QString avatarId = trimmedText(draft.value(QStringLiteral("avatarId")));
    if (!avatarId.isEmpty())
        post.insert(QStringLiteral("avatar_id"), avatarId);
    const QString avatarName = trimmedText(draft.value(QStringLiteral("avatarName")));
    if (!avatarName.isEmpty())
        post.insert(QStringLiteral("avatar"), avatarName);
    if (!targets.isEmpty())
        post.insert(QStringLiteral("targets"), targets);
    const QString placement = trimmedText(draft.value(QStringLiteral("placement")));
    if (!placement.isEmpty())
        post.insert(QStringLiteral("placement"), placement);
    return post;
}

// The accounts each platform posts as: the draft's own targets, else the avatar's
// handles.
QCoro::Task<QVariantMap> targetsFor(QString uid, QVariantMap draft, QStringList platforms) {
    QVariantMap targets = mapOf(draft.value(QStringLiteral("targets")));
    const QString avatarId = trimmedText(draft.value(QStringLiteral("avatarId")));
    QVariantMap handles;
    if (socialPlainId(avatarId)) {
        auto reading = Platform::instance().documents().get(
            DocumentStore::doc(QStringLiteral("users/%1/avatars/%2").arg(uid, avatarId)));
        const DocumentSnapshot avatar = co_await std::move(reading);
        handles = mapOf(avatar.data.value(QStringLiteral("socialHandles")));
    }
    QVariantMap out;
    for (const QString &platform : platforms) {
        QVariantMap target = mapOf(targets.value(platform));
        if (target.isEmpty()) {
            const QVariant handle = handles.value(platform);
            if (isMap(handle))
                target = mapOf(handle);
            else if (!stringText(handle).trimmed().isEmpty())
                target = {{QStringLiteral("account"), stringText(handle).trimmed()}};
        }
        if (!target.isEmpty())
            out.insert(platform, target);
    }
    co_return out;
}

QVariantMap queuedRun(const QString &cardId, const QString &now) {
    return {{QStringLiteral("status"), QStringLiteral("queued")},
            {QStringLiteral("phase"), QStringLiteral("queued")},
            {QStringLiteral("agent_id"), QStringLiteral("primary")},
            {QStringLiteral("prompt"), QStringLiteral("Post the approved post.")},
            // The computer's own check (whether its posting browser can post for the
            // platforms) decides who takes it; the run names no capability word.
            {QStringLiteral("requires"), QVariantList()},
            {QStringLiteral("executor_device"), QString()},
            {QStringLiteral("conversation_id"), runConversationId(cardId)},
            {QStringLiteral("queued_at"), now},
            {QStringLiteral("updated_at"), now}};
}

// Queues the run of a scheduled post card at its time, unless the card was changed
// or closed since.
// A timer left from before the card was moved to a later time does nothing (now: the
// card is queued whatever its time says).
QCoro::Task<bool> queueScheduledCard(QString uid, QString cardId, bool now = false) {
    auto queued = std::make_shared<bool>(false);
    auto fn = [uid, cardId, now, queued](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        if (!card.exists || trimmedText(card.data.value(QStringLiteral("state"))) != QLatin1String("scheduled") ||
            card.data.contains(QStringLiteral("run")))
            co_return;
        const std::optional<QDateTime> at = timeOf(card.data.value(QStringLiteral("next_fire_at")));
        if (!now && at && at->isValid() && *at > Clock::instance().now().toUTC())
            co_return;
        *queued = true;
        const QString nowWords = nowText();
        tx.update(ref, {{QStringLiteral("run"), queuedRun(cardId, nowWords)},
                        {QStringLiteral("state"), QStringLiteral("committed")},
                        {QStringLiteral("next_fire_at"), QVariant::fromValue(nullptr)},
                        {QStringLiteral("updated_at"), nowWords}});
    };
    co_await Platform::instance().documents().runTransaction(fn);
    co_return *queued;
}

} // namespace

bool SocialPostRoutes::handles(const QString &path) {
    return path == QLatin1String(kPublishPath) || path == QLatin1String(kAvatarAccountsPath) ||
           path.startsWith(QLatin1String(kMemberPostPrefix));
}

QCoro::Task<void> SocialPostRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString path = request.path;
    if (path.startsWith(QLatin1String(kMemberPostPrefix))) {
        socialRefuse(*exchange, 404,
                     QStringLiteral("Sponsoring a member's LinkedIn post is not available on this computer."));
        co_return;
    }
    if (!onlyMethod(request, *exchange, "POST"))
        co_return;
    if (uid.isEmpty()) {
        socialRefuse(*exchange, 401, QStringLiteral("Sign in again, then try once more."));
        co_return;
    }
    try {
        if (path == QLatin1String(kPublishPath)) {
            co_await servePublish(request, exchange, uid);
        } else {
            co_await serveAvatarAccounts(request, exchange, uid);
        }
    } catch (const std::exception &e) {
        if (!exchange->headersSent())
            socialRefuse(*exchange, 500, QStringLiteral("The post could not be saved: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<SocialPostRoutes::Approval> SocialPostRoutes::approveDraft(QString uid, QVariantMap event, QVariantMap body,
                                                                       QString decision) {
    Approval out;
    QString draftId = trimmedText(event.value(QStringLiteral("reviewId")));
    if (draftId.isEmpty())
        draftId = trimmedText(event.value(QStringLiteral("review_id")));
    auto &documents = Platform::instance().documents();
    DocumentSnapshot draftDoc;
    if (socialPlainId(draftId)) {
        auto reading = documents.get(socialDraftRef(uid, draftId));
        draftDoc = co_await std::move(reading);
    }
    if (!draftDoc.exists) {
        out.status = 404;
        out.detail = QStringLiteral("That draft no longer exists.");
        co_return out;
    }
    const QVariantMap draft = draftDoc.data;
    const QString status = trimmedText(draft.value(QStringLiteral("status")));
    if (status == QLatin1String("approved") || status == QLatin1String("scheduled") ||
        status == QLatin1String("posting") || status == QLatin1String("posted")) {
        out.status = 409;
        out.detail = QStringLiteral("This post was approved already.");
        co_return out;
    }
    const QVariantMap response = mapOf(body.value(QStringLiteral("widget_response")));
    QStringList platforms = socialPlatformKeys(response.value(QStringLiteral("platforms")));
    if (platforms.isEmpty())
        platforms = socialPlatformKeys(event.value(QStringLiteral("selectedPlatforms")));
    if (platforms.isEmpty())
        platforms = socialPlatformKeys(draft.value(QStringLiteral("platforms")));
    if (platforms.contains(QStringLiteral("quillmere"))) {
        out.status = 501;
        out.detail = QStringLiteral("Posting to the Quillmere feed is not available on this computer yet. Leave "
                                    "Quillmere out to post to the other platforms.");
        co_return out;
    }
    if (platforms.isEmpty()) {
        out.status = 400;
        out.detail = QStringLiteral("Choose at least one platform to post to.");
        co_return out;
    }
    // The caption as the person left it: the card's edited text, else the approval
    // sheet's caption ("description"), else the widget's, else the draft's own text.
    QString caption = stringText(body.value(QStringLiteral("edited_text")));
    if (caption.trimmed().isEmpty())
        caption = stringText(body.value(QStringLiteral("description")));
    if (caption.trimmed().isEmpty())
        caption = stringText(response.value(QStringLiteral("caption")));
    if (caption.trimmed().isEmpty())
        caption = socialDraftText(draft);
    QString title = trimmedText(body.value(QStringLiteral("title")));
    if (title.isEmpty())
        title = trimmedText(response.value(QStringLiteral("title")));
    if (title.isEmpty())
        title = trimmedText(draft.value(QStringLiteral("title")));

    std::optional<QDateTime> at;
    const QVariant when = response.value(QStringLiteral("scheduled_time"));
    if (decision == QLatin1String("schedule") || (when.isValid() && !isNull(when))) {
        at = timeOf(when.isValid() && !isNull(when) ? when : draft.value(QStringLiteral("scheduledTime")));
        if (!at || !at->isValid()) {
            out.status = 400;
            out.detail = QStringLiteral("Give the time to post at (scheduled_time, ISO-8601 with its offset).");
            co_return out;
        }
    }
    const QDateTime now = Clock::instance().now().toUTC();
    const bool later = at && *at > now;

    auto finding = targetsFor(uid, draft, platforms);
    const QVariantMap targets = co_await std::move(finding);
    const QString cardId = QString::fromLatin1(kCardPrefix) + socialHex32();
    const QString nowWords = cardTime(now);
    const QVariantMap post = postMapOf(draftId, draft, platforms, caption, title, targets);
    const QString avatarId = trimmedText(draft.value(QStringLiteral("avatarId")));
    QVariantMap card{{QStringLiteral("id"), cardId},
                     {QStringLiteral("text"), title.isEmpty() ? QStringLiteral("Post the approved post") : title},
                     {QStringLiteral("kind"), QStringLiteral("task")},
                     {QStringLiteral("note"), QString()},
                     {QStringLiteral("state"), later ? QStringLiteral("scheduled") : QStringLiteral("committed")},
                     {QStringLiteral("origin"), QStringLiteral("agent")},
                     {QStringLiteral("due_at"), later ? QVariant(cardTime(*at)) : QVariant::fromValue(nullptr)},
                     {QStringLiteral("next_fire_at"), later ? QVariant(cardTime(*at)) : QVariant::fromValue(nullptr)},
                     {QStringLiteral("has_time"), later},
                     {QStringLiteral("source_ref"), draftId},
                     {QStringLiteral("assignee"), QStringLiteral("primary")},
                     {QStringLiteral("agent_task"),
                      QVariantMap{{QStringLiteral("prompt"), QStringLiteral("Post the approved post.")},
                                  {QStringLiteral("requires"), QVariantList{QStringLiteral("browseros")}},
                                  {QStringLiteral("authorization"),
                                   QVariantMap{{QStringLiteral("publish"), QStringLiteral("auto")},
                                               {QStringLiteral("publish_to"), platforms.join(QStringLiteral(", "))},
                                               // What a computer checks it can post to before it takes the card.
                                               {QStringLiteral("platforms"), QVariant(platforms)}}},
                                  {QStringLiteral("post"), post}}},
                     {QStringLiteral("created_at"), nowWords},
                     {QStringLiteral("updated_at"), nowWords}};
    if (!avatarId.isEmpty())
        card.insert(QStringLiteral("avatar_id"), avatarId);
    if (!later)
        card.insert(QStringLiteral("run"), queuedRun(cardId, nowWords));

    out.draftStatus = later ? QStringLiteral("scheduled") : QStringLiteral("approved");
    QVariantMap draftFields{{QStringLiteral("status"), out.draftStatus},
                            {QStringLiteral("platforms"), QVariant(platforms)},
                            {QStringLiteral("review_edits"),
                             QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("description"), caption}}},
                            {QStringLiteral("post_card_id"), cardId},
                            {QStringLiteral("approvedAt"), nowWords},
                            {QStringLiteral("updatedAt"), nowWords}};
    // The draft's own text becomes the approved caption, so whoever reads the draft (the
    // chat's card, the agent's list of drafts) shows what goes out, not the text before
    // the person's last edits in the sheet.
    draftFields.insert(QStringLiteral("content"), caption);
    draftFields.insert(QStringLiteral("caption"), caption);
    if (later)
        draftFields.insert(QStringLiteral("scheduledTime"), cardTime(*at));
    WriteBatch batch = documents.batch();
    batch.set(cardRef(uid, cardId), card);
    batch.update(draftDoc.reference(), draftFields);
    co_await batch.commit();
    if (later) {
        const qint64 wait = now.msecsTo(*at);
        Clock::instance().schedule(wait, [uid, cardId] { spawn(queueScheduledCard(uid, cardId)); });
    }
    out.cardId = cardId;
    co_return out;
}

QCoro::Task<bool> SocialPostRoutes::postScheduledNow(QString uid, QString cardId) {
    co_return co_await queueScheduledCard(uid, cardId, true);
}

QCoro::Task<bool> SocialPostRoutes::moveScheduled(QString uid, QString cardId, QDateTime at) {
    auto moved = std::make_shared<bool>(false);
    auto fn = [uid, cardId, at, moved](Transaction &tx) -> QCoro::Task<void> {
        const DocumentReference ref = cardRef(uid, cardId);
        const DocumentSnapshot card = co_await tx.get(ref);
        if (!card.exists || trimmedText(card.data.value(QStringLiteral("state"))) != QLatin1String("scheduled") ||
            card.data.contains(QStringLiteral("run")))
            co_return;
        *moved = true;
        tx.update(ref, {{QStringLiteral("due_at"), cardTime(at.toUTC())},
                        {QStringLiteral("next_fire_at"), cardTime(at.toUTC())},
                        {QStringLiteral("updated_at"), nowText()}});
    };
    co_await Platform::instance().documents().runTransaction(fn);
    if (*moved) {
        const qint64 wait = std::max<qint64>(0, Clock::instance().now().toUTC().msecsTo(at.toUTC()));
        Clock::instance().schedule(wait, [uid, cardId] { spawn(queueScheduledCard(uid, cardId)); });
    }
    co_return *moved;
}

QCoro::Task<int> SocialPostRoutes::resumeScheduled(QString uid) {
    const Query cards = uid.isEmpty() ? DocumentStore::collectionGroup(QStringLiteral("loops"))
                                      : DocumentStore::collection(QStringLiteral("users/%1/loops").arg(uid));
    auto reading = Platform::instance().documents().query(
        cards.where(QStringLiteral("state"), QStringLiteral("=="), QStringLiteral("scheduled")));
    const QuerySnapshot found = co_await std::move(reading);
    static const QRegularExpression cardPath(QStringLiteral("^users/([^/]+)/loops/([^/]+)$"));
    const QDateTime now = Clock::instance().now().toUTC();
    int armed = 0;
    for (const DocumentSnapshot &card : found.documents) {
        const QRegularExpressionMatch path = cardPath.match(card.path);
        if (!path.hasMatch() || !card.id.startsWith(QLatin1String(kCardPrefix)) ||
            card.data.contains(QStringLiteral("run")))
            continue;
        const std::optional<QDateTime> at = timeOf(card.data.value(QStringLiteral("next_fire_at")));
        if (!at || !at->isValid())
            continue;
        const QString owner = path.captured(1);
        const QString cardId = path.captured(2);
        // Queuing checks the card again, so a card that another timer queued first is left alone.
        Clock::instance().schedule(std::max<qint64>(0, now.msecsTo(*at)),
                                   [owner, cardId] { spawn(queueScheduledCard(owner, cardId)); });
        ++armed;
    }
    co_return armed;
}

QCoro::Task<void> SocialPostRoutes::reportPostCard(QString uid, QString cardId, QString outcome, QVariantMap urls,
                                                   QString line) {
    auto reading = Platform::instance().documents().get(cardRef(uid, cardId));
    const DocumentSnapshot card = co_await std::move(reading);
    if (!card.exists)
        co_return;
    const QString draftId = trimmedText(card.data.value(QStringLiteral("source_ref")));
    if (!socialPlainId(draftId))
        co_return;
    QVariantMap links;
    for (auto it = urls.cbegin(); it != urls.cend(); ++it) {
        const QString url = stringText(it.value()).trimmed();
        if (!url.isEmpty())
            links.insert(it.key().trimmed().toLower(), url);
    }
    QString status = QStringLiteral("failed");
    if (outcome == QLatin1String("completed"))
        status = QStringLiteral("posted");
    else if (outcome == QLatin1String("waiting"))
        status = QStringLiteral("needs_you");
    QVariantMap fields{{QStringLiteral("status"), status},
                       {QStringLiteral("needs_you"), outcome == QLatin1String("completed") ? QString() : line},
                       {QStringLiteral("updatedAt"), nowText()}};
    if (!links.isEmpty()) {
        for (auto it = links.cbegin(); it != links.cend(); ++it)
            fields.insert(QStringLiteral("postUrlsByPlatform.") + it.key(), it.value());
    }
    auto writing = Platform::instance().documents().update(socialDraftRef(uid, draftId), fields);
    co_await std::move(writing);
}

QCoro::Task<void> SocialPostRoutes::noteRunReport(QString uid, QString cardId, QVariantMap body) {
    if (!cardId.startsWith(QLatin1String(kCardPrefix)))
        co_return;
    const QString outcome = trimmedText(body.value(QStringLiteral("outcome")));
    if (outcome == QLatin1String("handoff"))
        co_return;
    // The run's reply ends with its results as a fenced "social_posts" JSON block.
    const QString reply = stringText(mapOf(body.value(QStringLiteral("reply"))).value(QStringLiteral("text")));
    static const QRegularExpression block(QStringLiteral("```social_posts\\n(.*?)\\n```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch found = block.match(reply);
    QVariantMap urls;
    if (found.hasMatch()) {
        const QVariantMap results = json::decodeMap(found.captured(1).toUtf8()).value_or(QVariantMap());
        for (auto it = results.cbegin(); it != results.cend(); ++it) {
            const QVariantMap result = mapOf(it.value());
            const QString url = trimmedText(result.value(QStringLiteral("url")));
            if (result.value(QStringLiteral("ok")) == QVariant(true) && !url.isEmpty())
                urls.insert(it.key(), url);
        }
    }
    QString line = trimmedText(body.value(QStringLiteral("reason")));
    if (outcome == QLatin1String("failed")) {
        const QString error = trimmedText(body.value(QStringLiteral("error")));
        if (!error.isEmpty())
            line = error;
    }
    QString settled = QStringLiteral("failed");
    if (outcome == QLatin1String("completed") || outcome == QLatin1String("waiting"))
        settled = outcome;
    auto reporting = reportPostCard(uid, cardId, settled, urls, line);
    co_await std::move(reporting);
}

} // namespace qm::platform
