// Media, post-draft, record-video and flow-gate events: their readers and map forms.

#include "models/agent/search_agent_stream_models.h"

#include "foundation/values.h"
#include "models/agent/search_agent_stream_readers.h"

namespace qm {

using namespace events;

namespace {

const QString kTypeKey = QStringLiteral("type");

QVariantList stringsToVariants(const QStringList &list) {
    QVariantList out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

bool endsWithAny(const QString &text, std::initializer_list<const char *> endings) {
    for (const char *e : endings) {
        if (text.endsWith(QLatin1String(e)))
            return true;
    }
    return false;
}

bool equalsAny(const QString &text, std::initializer_list<const char *> words) {
    for (const char *w : words) {
        if (text == QLatin1String(w))
            return true;
    }
    return false;
}

void putOptionalText(QVariantMap &out, const char *key, const std::optional<QString> &value) {
    if (value)
        out.insert(QString::fromLatin1(key), *value);
}

void putNonEmpty(QVariantMap &out, const char *key, const std::optional<QString> &value) {
    if (value && !value->isEmpty())
        out.insert(QString::fromLatin1(key), *value);
}

// A stored time: a time value as it is, else ISO-8601 text in local time; absent when unreadable.
std::optional<QDateTime> gateTime(const QVariantMap &map, std::initializer_list<const char *> keys) {
    const auto value = firstPresent(map, keys);
    if (!value)
        return std::nullopt;
    if (value->typeId() == QMetaType::QDateTime) {
        const QDateTime t = value->toDateTime();
        return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
    }
    const QString text = textForm(*value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

} // namespace

// ---- media kind ----------------------------------------------------------------------

QString normalizeAgentMediaKind(const std::optional<QString> &kindGiven, const QString &urlGiven) {
    const QString kind = kindGiven.value_or(QString()).trimmed().toLower();
    const QString url = urlGiven.trimmed().toLower();
    const bool videoEnding = endsWithAny(url, {".mp4", ".mov", ".webm", ".m4v"});
    const bool imageEnding = endsWithAny(url, {".png", ".jpg", ".jpeg", ".webp", ".gif"});
    const bool audioEnding = endsWithAny(url, {".mp3", ".wav", ".m4a", ".aac", ".ogg", ".flac"});
    if (equalsAny(kind, {"music", "audio", "song", "track"}) || kind.contains(QLatin1String("music")) ||
        kind.contains(QLatin1String("audio")) || audioEnding)
        return QStringLiteral("music");
    if (equalsAny(kind, {"video", "mp4", "clip", "reel"}) || kind.contains(QLatin1String("video")) || videoEnding)
        return QStringLiteral("video");
    if (equalsAny(kind, {"image", "photo", "picture"}) || kind.contains(QLatin1String("image")) ||
        kind.contains(QLatin1String("photo")) || imageEnding)
        return QStringLiteral("image");
    return kind.isEmpty() ? QStringLiteral("unknown") : kind;
}

// ---- MediaGeneratedEvent -------------------------------------------------------------------

MediaGeneratedEvent::MediaGeneratedEvent(std::optional<QString> title_, QString mediaType_, QString url_, Options o)
    : mediaType(std::move(mediaType_)), url(std::move(url_)), title(std::move(title_)),
      description(std::move(o.description)), coverUrl(std::move(o.coverUrl)), duration(o.duration),
      musicId(std::move(o.musicId)), executionId(std::move(o.executionId)), reviewId(std::move(o.reviewId)),
      sceneListId(std::move(o.sceneListId)), localPath(std::move(o.localPath)), localOnly(o.localOnly),
      expired(o.expired), expiredReason(std::move(o.expiredReason)), context(std::move(o.context)), width(o.width),
      height(o.height) {}

MediaGeneratedEvent MediaGeneratedEvent::withContext(const QVariantMap &newContext) const {
    MediaGeneratedEvent copy(*this);
    copy.context = newContext;
    return copy;
}

MediaGeneratedEvent MediaGeneratedEvent::fromMap(const QVariantMap &eventMap) {
    const bool nested = present(eventMap, "media");
    if (nested && !isMap(eventMap.value(QStringLiteral("media"))))
        throw AnswerEventTypeError(QStringLiteral("\"media\" is not a map"));
    const QVariantMap m = nested ? asMap(eventMap.value(QStringLiteral("media"))) : eventMap;

    QVariant urlValue = m.value(QStringLiteral("url"));
    if (isMap(urlValue))
        urlValue = asMap(urlValue).value(QStringLiteral("url"));
    const QString url = textForm(urlValue);

    const auto rawKind =
        nested ? strictText(m, {"type", "media_type", "mediaType"}) : strictText(m, {"media_type", "mediaType"});

    Options o;
    o.description = strictText(m, {"description"});
    o.coverUrl = textFormOf(m, {"cover_url", "coverUrl", "image_url", "imageUrl", "artwork_url", "artworkUrl"});
    if (auto d = firstPresent(m, {"duration_seconds", "duration"}); d && isNumber(*d))
        o.duration = d->toDouble();
    o.musicId = textFormOf(m, {"music_id", "id"});
    o.executionId = textFormOf(m, {"execution_id", "executionId"});
    o.reviewId = textFormOf(m, {"review_id", "reviewId"});
    o.sceneListId = textFormOf(m, {"scene_list_id", "sceneListId"});
    o.localPath = textFormOf(m, {"local_path", "localPath"});
    o.localOnly = isTrue(m.value(QStringLiteral("local_only"))) || isTrue(m.value(QStringLiteral("localOnly")));
    if (const QVariant context = m.value(QStringLiteral("context")); isMap(context))
        o.context = asMap(context);
    o.width = truncatedNumber(m.value(QStringLiteral("width")));
    o.height = truncatedNumber(m.value(QStringLiteral("height")));
    return MediaGeneratedEvent(strictText(m, {"title"}), normalizeAgentMediaKind(rawKind, url), url, std::move(o));
}

std::optional<MediaGeneratedEvent> MediaGeneratedEvent::fromStoredMap(const QVariantMap &eventMap) {
    const QVariant nestedValue = eventMap.value(QStringLiteral("media"));
    const QVariantMap media = isMap(nestedValue) ? asMap(nestedValue) : QVariantMap();
    const auto nonEmptyText = [](const QVariant &v) {
        return v.typeId() == QMetaType::QString && !v.toString().isEmpty() ? v.toString() : QString();
    };
    // The value under the key, else under the second key, of one map.
    const auto lookUp = [](const QVariantMap &m, const char *key, const char *second) {
        const QVariant v = m.value(QString::fromLatin1(key));
        if (!v.isNull() || !second)
            return v;
        return m.value(QString::fromLatin1(second));
    };
    const auto pick = [&](const char *key, const char *second = nullptr) {
        const QString inMedia = nonEmptyText(lookUp(media, key, second));
        return inMedia.isEmpty() ? nonEmptyText(lookUp(eventMap, key, second)) : inMedia;
    };
    const auto orNone = [](const QString &text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    const auto firstOf = [](std::initializer_list<QString> texts) {
        for (const QString &t : texts)
            if (!t.isEmpty())
                return t;
        return QString();
    };
    // A value of the media map, else of the event map.
    const auto either = [&](const char *key) {
        const QVariant v = media.value(QString::fromLatin1(key));
        return v.isNull() ? eventMap.value(QString::fromLatin1(key)) : v;
    };

    const QString url =
        firstOf({pick("url"), pick("result_url"), pick("media_url"), pick("generated_image_url"), pick("image_url")});
    // A picture kept only on this computer has a path and no address.
    const QString localPath = pick("local_path", "localPath");
    if (url.isEmpty() && localPath.isEmpty())
        return std::nullopt;
    QString kind = firstOf({pick("media_type"), pick("mediaType"), nonEmptyText(media.value(kTypeKey))});
    if (kind.isEmpty())
        kind = QStringLiteral("image");

    Options o;
    o.description = orNone(pick("description"));
    o.coverUrl = orNone(firstOf({pick("cover_url", "coverUrl"), pick("image_url")}));
    if (const QVariant d = either("duration"); isNumber(d))
        o.duration = d.toDouble();
    o.musicId = orNone(firstOf({pick("music_id", "musicId"), pick("id")}));
    o.executionId = orNone(pick("execution_id", "executionId"));
    o.reviewId = orNone(pick("review_id", "reviewId"));
    o.sceneListId = orNone(pick("scene_list_id", "sceneListId"));
    o.localPath = orNone(localPath);
    o.expiredReason = orNone(pick("expiredReason", "expired_reason"));
    if (const QVariant c = either("context"); isMap(c))
        o.context = asMap(c);
    o.expired = isTrue(media.value(QStringLiteral("expired"))) || isTrue(eventMap.value(QStringLiteral("expired")));
    o.localOnly =
        isTrue(media.value(QStringLiteral("local_only"))) || isTrue(eventMap.value(QStringLiteral("local_only"))) ||
        isTrue(media.value(QStringLiteral("localOnly"))) || isTrue(eventMap.value(QStringLiteral("localOnly")));
    o.width = truncatedNumber(either("width"));
    o.height = truncatedNumber(either("height"));
    return MediaGeneratedEvent(orNone(pick("title")), normalizeAgentMediaKind(kind, url), url, std::move(o));
}

QVariantMap MediaGeneratedEvent::toJson() const {
    QVariantMap out{{kTypeKey, QStringLiteral("media_generated")},
                    {QStringLiteral("media_type"), mediaType},
                    {QStringLiteral("url"), url}};
    putNonEmpty(out, "title", title);
    putNonEmpty(out, "description", description);
    putNonEmpty(out, "cover_url", coverUrl);
    if (duration)
        out.insert(QStringLiteral("duration"), *duration);
    putNonEmpty(out, "music_id", musicId);
    putNonEmpty(out, "execution_id", executionId);
    putNonEmpty(out, "review_id", reviewId);
    putNonEmpty(out, "scene_list_id", sceneListId);
    putNonEmpty(out, "local_path", localPath);
    if (localOnly)
        out.insert(QStringLiteral("local_only"), true);
    if (expired)
        out.insert(QStringLiteral("expired"), true);
    putNonEmpty(out, "expiredReason", expiredReason);
    if (context && !context->isEmpty())
        out.insert(QStringLiteral("context"), *context);
    if (width)
        out.insert(QStringLiteral("width"), *width);
    if (height)
        out.insert(QStringLiteral("height"), *height);
    return out;
}

// ---- PostDraftEvent ----------------------------------------------------------------------------

QStringList PostDraftEvent::platformsOf(const QVariant &value) {
    QStringList out;
    if (isList(value)) {
        for (const QVariant &item : asList(value)) {
            const QString p = textForm(item).trimmed();
            if (!p.isEmpty())
                out.append(p);
        }
    } else if (isText(value)) {
        for (const QString &piece : value.toString().split(QLatin1Char(','))) {
            const QString p = piece.trimmed();
            if (!p.isEmpty())
                out.append(p);
        }
    }
    return out;
}

std::optional<PostDraftEvent> PostDraftEvent::fromJson(const QVariantMap &map) {
    const QString id = textFormOf(map, {"draft_id", "draftId"}).value_or(QString()).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return PostDraftEvent(id, platformsOf(map.value(QStringLiteral("platforms"))),
                          textFormOf(map, {"caption"}).value_or(QString()));
}

std::optional<PostDraftEvent> PostDraftEvent::fromToolJson(const QVariantMap &result) {
    const QVariant block = result.value(QStringLiteral("block"));
    if (isMap(block)) {
        const QVariantMap b = asMap(block);
        if (textForm(b.value(kTypeKey)) == QLatin1String("post_draft"))
            return fromJson(b);
    }
    return fromJson(result);
}

QVariantMap PostDraftEvent::toJson() const {
    return {{kTypeKey, QStringLiteral("post_draft")},
            {QStringLiteral("draft_id"), draftId},
            {QStringLiteral("platforms"), stringsToVariants(platforms)},
            {QStringLiteral("caption"), caption}};
}

// ---- RecordVideoEvent ----------------------------------------------------------------------------

std::optional<RecordVideoEvent> RecordVideoEvent::fromJson(const QVariantMap &map) {
    if (textFormOf(map, {"type"}).value_or(QStringLiteral("record_video")) != QLatin1String("record_video"))
        return std::nullopt;
    const QString script = textFormOf(map, {"script"}).value_or(QString()).trimmed();
    if (script.isEmpty())
        return std::nullopt;
    return RecordVideoEvent(script, textFormOf(map, {"title"}).value_or(QString()).trimmed(),
                            textFormOf(map, {"note"}).value_or(QString()).trimmed(),
                            textFormOf(map, {"scriptId", "script_id"}).value_or(QString()).trimmed());
}

std::optional<RecordVideoEvent> RecordVideoEvent::fromToolJson(const QVariantMap &result) {
    const QVariant block = result.value(QStringLiteral("block"));
    if (!isMap(block))
        return std::nullopt;
    const QVariantMap b = asMap(block);
    if (textForm(b.value(kTypeKey)) != QLatin1String("record_video"))
        return std::nullopt;
    return fromJson(b);
}

QVariantMap RecordVideoEvent::toJson() const {
    QVariantMap out{{kTypeKey, QStringLiteral("record_video")}};
    if (!scriptId.isEmpty())
        out.insert(QStringLiteral("scriptId"), scriptId);
    out.insert(QStringLiteral("script"), script);
    out.insert(QStringLiteral("title"), title);
    if (!note.isEmpty())
        out.insert(QStringLiteral("note"), note);
    return out;
}

// ---- FlowGateEvent -------------------------------------------------------------------------------

FlowGateEvent FlowGateEvent::withStatus(const QString &newStatus) const {
    FlowGateEvent copy(*this);
    copy.status = newStatus;
    return copy;
}

FlowGateEvent FlowGateEvent::fromJson(const QVariantMap &outer) {
    const QVariant inner = outer.value(QStringLiteral("gate"));
    const QVariantMap map = isMap(inner) ? asMap(inner) : outer;

    FlowGateEvent g;
    g.error = nonEmptyTextFormOf(map, {"error"});
    g.aspect = nonEmptyTextFormOf(map, {"aspect"});
    g.editor = nonEmptyTextFormOf(map, {"editor"});
    g.eventId = nonEmptyTextFormOf(map, {"event_id", "eventId"});
    g.activityId = nonEmptyTextFormOf(map, {"activity_id", "activityId"});
    g.questionId = nonEmptyTextFormOf(map, {"question_id", "questionId"});
    g.docId = nonEmptyTextFormOf(map, {"docId", "doc_id"});
    g.selectedOption = nonEmptyTextFormOf(map, {"selected_option", "selectedOption"});
    g.researchNotes = nonEmptyTextFormOf(map, {"research_notes", "researchNotes"});
    g.approvalId = nonEmptyTextFormOf(map, {"approvalId", "approval_id"});
    g.title = nonEmptyTextFormOf(map, {"title", "question"});
    if (auto kind = textFormOf(map, {"kind"}); kind && !kind->trimmed().isEmpty())
        g.kind = kind->trimmed();

    if (const QVariant options = map.value(QStringLiteral("options")); isList(options)) {
        for (const QVariant &item : asList(options)) {
            const QString o = textForm(item);
            if (!o.trimmed().isEmpty())
                g.options.append(o);
        }
    }
    if (const QVariant review = map.value(QStringLiteral("review")); isMap(review)) {
        const QVariantMap r = asMap(review);
        g.reviewFlow = nonEmptyTextFormOf(r, {"flow"});
        g.reviewBrief = nonEmptyTextFormOf(r, {"brief"});
    }
    if (const QVariant video = map.value(QStringLiteral("video")); isMap(video))
        g.video = asMap(video);
    if (const QVariant preview = map.value(QStringLiteral("preview")); isMap(preview))
        g.preview = asMap(preview);
    if (const QVariant media = map.value(QStringLiteral("media")); isList(media)) {
        for (const QVariant &item : asList(media)) {
            if (isMap(item))
                g.media.append(asMap(item));
        }
    }
    const QString status = textFormOf(map, {"status"}).value_or(QString());
    g.status = status.isEmpty() ? QStringLiteral("cancelled") : status;
    g.flow = textFormOf(map, {"flow"}).value_or(QString());
    g.brief = textFormOf(map, {"brief"}).value_or(QString());
    g.askedAt = gateTime(map, {"askedAt", "asked_at", "created_at"});
    g.expiresAt = gateTime(map, {"expiresAt", "expires_at"});
    g.answeredAt = gateTime(map, {"answeredAt", "answered_at"});
    return g;
}

QVariantMap FlowGateEvent::toJson() const {
    QVariantMap gate{
        {QStringLiteral("status"), status}, {QStringLiteral("flow"), flow}, {QStringLiteral("brief"), brief}};
    putOptionalText(gate, "event_id", eventId);
    putOptionalText(gate, "activity_id", activityId);
    putOptionalText(gate, "question_id", questionId);
    putOptionalText(gate, "editor", editor);
    putOptionalText(gate, "docId", docId);
    gate.insert(QStringLiteral("options"), stringsToVariants(options));
    putOptionalText(gate, "selected_option", selectedOption);
    putOptionalText(gate, "error", error);
    putOptionalText(gate, "aspect", aspect);
    putOptionalText(gate, "research_notes", researchNotes);
    putOptionalText(gate, "approvalId", approvalId);
    putOptionalText(gate, "title", title);
    if (reviewFlow || reviewBrief) {
        QVariantMap review;
        putOptionalText(review, "flow", reviewFlow);
        putOptionalText(review, "brief", reviewBrief);
        gate.insert(QStringLiteral("review"), review);
    }
    if (askedAt)
        gate.insert(QStringLiteral("askedAt"), qm::isoString(askedAt->toUTC()));
    if (expiresAt)
        gate.insert(QStringLiteral("expiresAt"), qm::isoString(expiresAt->toUTC()));
    if (answeredAt)
        gate.insert(QStringLiteral("answeredAt"), qm::isoString(answeredAt->toUTC()));
    putOptionalText(gate, "kind", kind);
    if (video)
        gate.insert(QStringLiteral("video"), *video);
    if (!media.isEmpty())
        gate.insert(QStringLiteral("media"), media);
    if (preview)
        gate.insert(QStringLiteral("preview"), *preview);
    return {{kTypeKey, QStringLiteral("flow_gate")}, {QStringLiteral("gate"), gate}};
}

} // namespace qm
