#include "features/main/view/search_agent/thread/stored_turn_events.h"

#include "models/agent/search_agent_link.h"
#include "models/agent/search_agent_stream_readers.h"

#include <cmath>

namespace qm {

using namespace events;

namespace {

[[noreturn]] void unreadable(const char *what) { throw AnswerEventTypeError(QString::fromUtf8(what)); }

// The first present key as text, the default when none is present; a present value of
// another kind makes the map unreadable.
QString text(const QVariantMap &map, std::initializer_list<const char *> keys, const QString &fallback = {}) {
    return strictText(map, keys).value_or(fallback);
}

// A list whose elements must all be texts.
QStringList texts(const QVariantMap &map, const char *key) {
    QStringList out;
    for (const QVariant &item : strictList(map, {key}).value_or(QVariantList())) {
        if (!isText(item))
            unreadable("a list element is not text");
        out.append(item.toString());
    }
    return out;
}

std::vector<Link> links(const QVariantMap &map) {
    std::vector<Link> out;
    for (const QVariant &item : strictList(map, {"links"}).value_or(QVariantList())) {
        if (!isMap(item))
            unreadable("a link is not a map");
        out.push_back(Link::fromJson(asMap(item)));
    }
    return out;
}

std::optional<QVariantMap> asArgs(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    return asMap(value);
}

// Absent stays absent, text stays, anything else is printed.
std::optional<QString> asPreview(const std::optional<QVariant> &value) {
    if (!value)
        return std::nullopt;
    return textForm(*value);
}

std::optional<qint64> wholeNumber(const QVariant &value) {
    if (!isNumber(value))
        return std::nullopt;
    return static_cast<qint64>(std::trunc(value.toDouble()));
}

std::optional<QString> printed(const QVariantMap &map, std::initializer_list<const char *> keys) {
    return textFormOf(map, keys);
}

AnswerEventPtr media(const QVariantMap &event) {
    const bool hasMedia = present(event, "media");
    if (hasMedia && !isMap(event.value(QStringLiteral("media"))))
        unreadable("\"media\" is not a map");
    const bool nested = hasMedia;
    const QVariantMap source = nested ? asMap(event.value(QStringLiteral("media"))) : event;

    QString url;
    if (auto value = firstPresent(source, {"url", "result_url", "media_url", "generated_image_url", "image_url"})) {
        QVariant address = *value;
        if (isMap(address)) {
            const auto inner = firstPresent(asMap(address), {"url", "result_url", "media_url", "image_url"});
            address = inner.value_or(QVariant());
        }
        url = address.isValid() && !address.isNull() ? textForm(address) : QString();
    }

    MediaEventOptions o;
    o.executionId = printed(source, {"execution_id", "executionId"});
    o.reviewId = printed(source, {"review_id", "reviewId"});
    o.sceneListId = printed(source, {"scene_list_id", "sceneListId"});
    const std::optional<QString> kindWord =
        nested ? strictText(source, {"type", "media_type", "mediaType"}) : strictText(source, {"media_type", "type"});
    o.description = strictText(source, {"description"});
    o.coverUrl = strictText(source, {"cover_url", "coverUrl", "image_url"});
    if (auto d = firstPresent(source, {"duration_seconds", "duration"})) {
        if (!isNumber(*d))
            unreadable("the duration is not a number");
        o.duration = d->toDouble();
    }
    o.musicId = strictText(source, {"music_id", "musicId", "id"});
    o.localPath = printed(source, {"local_path", "localPath"});
    o.localOnly =
        isTrue(source.value(QStringLiteral("local_only"))) || isTrue(source.value(QStringLiteral("localOnly")));
    if (const QVariant context = source.value(QStringLiteral("context")); isMap(context))
        o.context = asMap(context);
    o.width = wholeNumber(source.value(QStringLiteral("width")));
    o.height = wholeNumber(source.value(QStringLiteral("height")));
    if (nested) {
        o.expired = isTrue(source.value(QStringLiteral("expired")));
        o.expiredReason = strictText(source, {"expiredReason"});
    }
    return makeEvent<MediaGeneratedEvent>(strictText(source, {"title"}), normalizeAgentMediaKind(kindWord, url), url,
                                          std::move(o));
}

AnswerEventPtr toolCall(const QVariantMap &map) {
    ToolCallEvent call(text(map, {"tool_name", "toolName"}), text(map, {"status"}, QStringLiteral("unknown")));
    call.resultPreview = asPreview(firstPresent(map, {"result_preview", "resultPreview"}));
    call.executionId = text(map, {"execution_id", "executionId"});
    if (auto args = firstPresent(map, {"arguments", "args"}))
        call.arguments = asArgs(*args);
    call.error = asPreview(firstPresent(map, {"error", "error_message"}));
    call.image = printed(map, {"image", "screenshot"});
    if (auto start = firstPresent(map, {"started_at", "startedAt"}))
        call.startedAt = StoredTurnEvents::asMillis(*start);
    if (auto end = firstPresent(map, {"completed_at", "completedAt"}))
        call.completedAt = StoredTurnEvents::asMillis(*end);
    return makeEvent<ToolCallEvent>(std::move(call));
}

AnswerEventPtr readOrThrow(const QVariantMap &map) {
    const std::optional<QString> typeText = strictText(map, {"type"});
    const QString type = typeText.value_or(QString());
    if (type == QLatin1String("post_draft")) {
        auto draft = PostDraftEvent::fromJson(map);
        return draft ? makeEvent<PostDraftEvent>(std::move(*draft)) : nullptr;
    }
    if (type == QLatin1String("record_video")) {
        auto request = RecordVideoEvent::fromJson(map);
        return request ? makeEvent<RecordVideoEvent>(std::move(*request)) : nullptr;
    }
    if (type == QLatin1String("status"))
        return makeEvent<StatusEvent>(text(map, {"status"}));
    if (type == QLatin1String("inner")) {
        InnerEvent inner;
        inner.analysis = text(map, {"analysis"});
        inner.dominantCenters = texts(map, "dominantCenters");
        if (auto patterns = strictMap(map, "automaticPatterns")) {
            for (auto it = patterns->cbegin(); it != patterns->cend(); ++it) {
                QStringList list;
                if (it.value().isValid() && !it.value().isNull()) {
                    if (!isList(it.value()))
                        unreadable("a pattern is not a list");
                    for (const QVariant &item : asList(it.value())) {
                        if (!isText(item))
                            unreadable("a pattern element is not text");
                        list.append(item.toString());
                    }
                }
                inner.automaticPatterns.insert(it.key(), list);
            }
        }
        inner.consciousAction = text(map, {"consciousAction"});
        inner.links = links(map);
        return makeEvent<InnerEvent>(std::move(inner));
    }
    if (type == QLatin1String("outer")) {
        OuterEvent outer;
        outer.practicalSteps = texts(map, "practicalSteps");
        outer.links = links(map);
        return makeEvent<OuterEvent>(std::move(outer));
    }
    if (type == QLatin1String("sources")) {
        std::vector<Source> group;
        for (const QVariant &item : strictList(map, {"sources"}).value_or(QVariantList())) {
            if (!isMap(item))
                unreadable("a source is not a map");
            group.push_back(Source::fromJson(asMap(item)));
        }
        return makeEvent<SourcesEvent>(std::vector<std::vector<Source>>{std::move(group)});
    }
    if (type == QLatin1String("followup"))
        return makeEvent<FollowupEvent>(texts(map, "questions"));
    if (type == QLatin1String("done"))
        return makeEvent<DoneEvent>(false);
    if (type == QLatin1String("tool_call"))
        return toolCall(map);
    if (type == QLatin1String("thinking_step")) {
        QVariant step = map.value(QStringLiteral("step"));
        if (!present(map, "step"))
            step = map;
        else if (!isMap(step))
            unreadable("\"step\" is not a map");
        const QVariantMap wrapped{
            {QStringLiteral("step"), asMap(step)},
            {QStringLiteral("index"), present(map, "index") ? map.value(QStringLiteral("index")) : QVariant(0)},
            {QStringLiteral("total"), present(map, "total") ? map.value(QStringLiteral("total")) : QVariant(0)}};
        return makeEvent<ThinkingStepEvent>(ThinkingStepEvent::fromJson(wrapped));
    }
    if (type == QLatin1String("thinking_steps")) {
        std::vector<ThinkingStep> steps;
        for (const QVariant &item : strictList(map, {"steps"}).value_or(QVariantList())) {
            if (isMap(item))
                steps.push_back(ThinkingStep::fromJson(asMap(item)));
        }
        return makeEvent<ThinkingStepsEvent>(std::move(steps));
    }
    if (type == QLatin1String("media_generated"))
        return media(map);
    if (type == QLatin1String("text_chunk") || type == QLatin1String("text_segment"))
        return makeEvent<ChunkEvent>(text(map, {"content"}), true);
    if (type == QLatin1String("chunk"))
        return makeEvent<ChunkEvent>(text(map, {"content", "text", "delta"}), false);
    if (type == QLatin1String("final_response"))
        return makeEvent<FullResponseEvent>(text(map, {"content"}));
    if (type == QLatin1String("final"))
        return makeEvent<FullResponseEvent>(text(map, {"content", "text"}));
    if (type == QLatin1String("follow_up")) {
        QStringList questions;
        for (const QVariant &item : strictList(map, {"questions"}).value_or(QVariantList()))
            questions.append(textForm(item));
        return makeEvent<FollowupEvent>(questions);
    }
    if (type == QLatin1String("avatar_results")) {
        std::vector<AvatarResult> avatars;
        const auto list = firstPresent(map, {"avatars", "results"});
        if (list && isList(*list)) {
            for (const QVariant &item : asList(*list)) {
                if (isMap(item))
                    avatars.push_back(AvatarResult::fromJson(asMap(item)));
            }
        }
        return avatars.empty() ? nullptr : makeEvent<AvatarResultsEvent>(std::move(avatars));
    }
    if (type == QLatin1String("tool_use")) {
        ToolCallEvent call(text(map, {"tool", "name", "tool_name"}, QStringLiteral("unknown")),
                           text(map, {"status"}, QStringLiteral("running")));
        call.executionId = text(map, {"executionId", "execution_id"});
        return makeEvent<ToolCallEvent>(std::move(call));
    }
    if (type == QLatin1String("error"))
        return makeEvent<ErrorEvent>(text(map, {"message", "error"}, QStringLiteral("Unknown error")), false);
    return AnswerEngineEvent::fromSse(typeText, map);
}

} // namespace

std::optional<qint64> StoredTurnEvents::asMillis(const QVariant &value) {
    if (isWholeNumber(value))
        return value.toLongLong();
    if (isNumber(value)) {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<qint64>(std::llround(number)) : std::nullopt;
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 parsed = value.toString().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

AnswerEventPtr StoredTurnEvents::read(const QVariantMap &map) {
    try {
        return readOrThrow(map);
    } catch (...) {
        // A map that cannot be read gives no event; the message keeps its other events.
        return nullptr;
    }
}

QList<AnswerEventPtr> StoredTurnEvents::readAll(const QVariantList &stored) {
    QList<AnswerEventPtr> out;
    for (const QVariant &item : stored) {
        if (!isMap(item))
            continue;
        if (AnswerEventPtr event = read(asMap(item)))
            out.append(event);
    }
    return out;
}

} // namespace qm
