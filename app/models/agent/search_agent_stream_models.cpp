#include "models/agent/search_agent_stream_models.h"

#include "models/agent/search_agent_stream_readers.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace qm {

using namespace events;

namespace {

const QString kType = QStringLiteral("type");

QVariantList toVariantList(const QStringList &list) {
    QVariantList out;
    out.reserve(list.size());
    for (const QString &s : list)
        out.append(s);
    return out;
}

// A text gives one item, a list the text form of each item, anything else nothing.
QStringList listRule(const QVariant &value) {
    if (isText(value))
        return {value.toString()};
    QStringList out;
    if (isList(value)) {
        for (const QVariant &item : asList(value))
            out.append(textForm(item));
    }
    return out;
}

std::vector<Link> linksOf(const QVariantMap &map) {
    std::vector<Link> links;
    const auto list = strictList(map, {"links"});
    if (!list)
        return links;
    for (const QVariant &item : *list) {
        if (!isMap(item))
            throw AnswerEventTypeError(QStringLiteral("an item of \"links\" is not a map"));
        links.push_back(Link::fromJson(asMap(item)));
    }
    return links;
}

QVariantList linksToList(const std::vector<Link> &links) {
    QVariantList out;
    for (const Link &l : links)
        out.append(l.toJson());
    return out;
}

Source sourceOfItem(const QVariant &item) {
    if (isMap(item))
        return Source::fromJson(asMap(item));
    return Source{textForm(item), QString()};
}

const QString kVideoStartedText = QStringLiteral(
    "Video generation has started and is processing. It can take a few minutes to complete. I will update you "
    "when it is ready.");

} // namespace

// ---- helpers -----------------------------------------------------------------------

std::optional<QVariantMap> approvalCardOf(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    QVariantMap map = asMap(value);
    const QString id = textFormOf(map, {"approval_id"}).value_or(QString()).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return map;
}

bool isStopSignal(const AnswerEngineEvent &event) {
    if (auto *full = dynamic_cast<const FullResponseEvent *>(&event))
        return full->stopped;
    if (auto *done = dynamic_cast<const DoneEvent *>(&event))
        return done->stopped;
    if (auto *undelivered = dynamic_cast<const SteersUndeliveredEvent *>(&event))
        return undelivered->stopped();
    if (auto *step = dynamic_cast<const ThinkingStepEvent *>(&event))
        return step->step.tool.trimmed() == QLatin1String("stopped");
    return false;
}

// ---- ThinkingStep ----------------------------------------------------------------

std::optional<QString> ThinkingStep::safeImage(const QVariant &value) {
    if (!isText(value))
        return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(QLatin1String("http"))) {
        // Only a real web address with a host; "http" alone proves nothing.
        const QUrl url(text, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
            !url.host().isEmpty())
            return text;
        return std::nullopt;
    }
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:"));
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char('\\')) || drive.match(text).hasMatch() ||
        text.contains(QLatin1String("..")) || text.startsWith(QLatin1String("data:")) ||
        text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return std::nullopt;
    return text;
}

QStringList ThinkingStep::ids(const QVariant &value) {
    QStringList out;
    if (!isList(value))
        return out;
    for (const QVariant &item : asList(value)) {
        const QString id = textForm(item).trimmed();
        if (!id.isEmpty())
            out.append(id);
    }
    return out;
}

ThinkingStep ThinkingStep::fromJson(const QVariantMap &map) {
    ThinkingStep s;
    s.step = strictInt(map, "step").value_or(0);
    s.stepId = strictText(map, {"step_id"});
    s.tool = strictText(map, {"tool"}).value_or(QString());
    s.summary = strictText(map, {"summary"}).value_or(QString());
    s.details = strictText(map, {"details"}).value_or(QString());
    s.status = strictText(map, {"status"}).value_or(QStringLiteral("completed"));
    s.timestamp = strictText(map, {"timestamp"});
    s.image = safeImage(map.value(QStringLiteral("image")));
    s.startedAt = truncatedNumber(map.value(QStringLiteral("started_at")));
    s.completedAt = truncatedNumber(map.value(QStringLiteral("completed_at")));
    s.needsApproval = approvalCardOf(map.value(QStringLiteral("needs_approval")));
    s.clientIds = ids(map.value(QStringLiteral("client_ids")));
    return s;
}

QVariantMap ThinkingStep::toJson() const {
    QVariantMap out;
    out.insert(QStringLiteral("step"), step);
    if (stepId)
        out.insert(QStringLiteral("step_id"), *stepId);
    out.insert(QStringLiteral("tool"), tool);
    out.insert(QStringLiteral("summary"), summary);
    out.insert(QStringLiteral("details"), details);
    out.insert(QStringLiteral("status"), status);
    if (timestamp)
        out.insert(QStringLiteral("timestamp"), *timestamp);
    if (image)
        out.insert(QStringLiteral("image"), *image);
    if (needsApproval)
        out.insert(QStringLiteral("needs_approval"), *needsApproval);
    if (!clientIds.isEmpty())
        out.insert(QStringLiteral("client_ids"), toVariantList(clientIds));
    return out;
}

// ---- Source, ImageResult, AvatarResult -----------------------------------------------

Source Source::fromJson(const QVariantMap &map) {
    return Source{strictText(map, {"title"}).value_or(QString()), strictText(map, {"link", "url"}).value_or(QString())};
}

QVariantMap Source::toJson() const { return {{QStringLiteral("title"), title}, {QStringLiteral("link"), link}}; }

ImageResult ImageResult::fromJson(const QVariantMap &map) {
    return ImageResult{strictText(map, {"imageUrl"}).value_or(QString()),
                       strictText(map, {"source"}).value_or(QString()), strictText(map, {"title"})};
}

QVariantMap ImageResult::toJson() const {
    QVariantMap out{{QStringLiteral("imageUrl"), imageUrl}, {QStringLiteral("source"), source}};
    if (title)
        out.insert(QStringLiteral("title"), *title);
    return out;
}

AvatarResult AvatarResult::fromJson(const QVariantMap &map) {
    AvatarResult a;
    a.avatarId = textFormOf(map, {"avatar_id", "avatarId", "id"}).value_or(QString());
    a.name = textFormOf(map, {"name"}).value_or(QStringLiteral("Anonymous"));
    a.imageUrl = textFormOf(map, {"image_url", "imageUrl"});
    a.description = textFormOf(map, {"description"});
    a.userId = textFormOf(map, {"user_id", "userId"});
    for (const char *key : {"match_score", "matchScore"}) {
        const QVariant v = map.value(QString::fromLatin1(key));
        if (isWholeNumber(v)) {
            a.matchScore = v.toLongLong();
            break;
        }
        if (isNumber(v) && std::isfinite(v.toDouble())) {
            a.matchScore = static_cast<qint64>(std::llround(v.toDouble()));
            break;
        }
    }
    if (auto d = firstPresent(map, {"distance_km", "distance"}); d && isNumber(*d))
        a.distanceKm = d->toDouble();
    if (const QVariant themes = map.value(QStringLiteral("matching_themes")); isList(themes)) {
        QStringList list;
        for (const QVariant &item : asList(themes))
            list.append(textForm(item));
        a.matchingThemes = list;
    }
    return a;
}

QVariantMap AvatarResult::toJson() const {
    QVariantMap out{{QStringLiteral("avatar_id"), avatarId}, {QStringLiteral("name"), name}};
    if (imageUrl)
        out.insert(QStringLiteral("image_url"), *imageUrl);
    if (description)
        out.insert(QStringLiteral("description"), *description);
    if (userId)
        out.insert(QStringLiteral("user_id"), *userId);
    if (matchScore)
        out.insert(QStringLiteral("match_score"), *matchScore);
    if (distanceKm)
        out.insert(QStringLiteral("distance_km"), *distanceKm);
    if (matchingThemes)
        out.insert(QStringLiteral("matching_themes"), toVariantList(*matchingThemes));
    return out;
}

// ---- kinds -------------------------------------------------------------------------------

QVariantMap StatusEvent::toMap() const {
    return {{kType, QStringLiteral("status")}, {QStringLiteral("status"), status}};
}

QVariantMap ChunkEvent::toMap() const {
    return {{kType, QStringLiteral("text_chunk")}, {QStringLiteral("content"), text}};
}

QVariantMap ReasoningChunkEvent::toMap() const {
    return {{kType, QStringLiteral("reasoning_chunk")}, {QStringLiteral("content"), text}};
}

ToolCallEvent ToolCallEvent::fromJson(const QVariantMap &map) {
    QString name = textFormOf(map, {"tool_name", "toolName", "tool", "name"}).value_or(QStringLiteral("unknown"));

    QStringList parts;
    for (const char *key :
         {"command", "cmd", "script", "bash", "result_preview", "resultPreview", "output", "text", "message"}) {
        if (present(map, key))
            parts.append(textForm(map.value(QString::fromLatin1(key))));
    }
    const QString search = parts.join(QLatin1Char(' ')).toLower();
    if (search.contains(QLatin1String("generate-image")) || search.contains(QLatin1String("generate_image")))
        name = QStringLiteral("generate-image");
    else if (search.contains(QLatin1String("generate-music")) || search.contains(QLatin1String("generate_music")))
        name = QStringLiteral("generate-music");
    else if (search.contains(QLatin1String("generate-video")) || search.contains(QLatin1String("generate_video")))
        name = QStringLiteral("generate-video");
    else if (search.contains(QLatin1String("check-status")) || search.contains(QLatin1String("check_status")))
        name = QStringLiteral("check-status");

    ToolCallEvent e(name, strictText(map, {"status"}).value_or(QStringLiteral("pending")));
    e.executionId = textFormOf(map, {"execution_id", "executionId"});
    if (!e.executionId || e.executionId->isEmpty()) {
        static const QRegularExpression re(
            QStringLiteral(R"RE(execution[_\s-]?id["\s:=]+["']?([a-zA-Z0-9_-]{6,})["']?)RE"),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(search);
        e.executionId = m.hasMatch() ? std::optional<QString>(m.captured(1)) : std::nullopt;
    }
    e.resultPreview = strictText(map, {"result_preview", "resultPreview"});
    if (const QVariant err = map.value(QStringLiteral("error")); isText(err) && !err.toString().trimmed().isEmpty())
        e.error = err.toString();
    e.postDraft = PostDraftEvent::fromToolJson(map);
    e.recordVideo = RecordVideoEvent::fromToolJson(map);
    if (isTrue(map.value(QStringLiteral("awaiting_approval"))))
        e.needsApproval = approvalCardOf(map.value(QStringLiteral("needs_approval")));
    return e;
}

QVariantMap ToolCallEvent::toMap() const {
    QVariantMap out{{kType, QStringLiteral("tool_call")},
                    {QStringLiteral("tool_name"), toolName},
                    {QStringLiteral("status"), status}};
    if (resultPreview)
        out.insert(QStringLiteral("result_preview"), *resultPreview);
    if (executionId)
        out.insert(QStringLiteral("execution_id"), *executionId);
    if (arguments)
        out.insert(QStringLiteral("arguments"), *arguments);
    if (error)
        out.insert(QStringLiteral("error"), *error);
    if (image)
        out.insert(QStringLiteral("image"), *image);
    if (startedAt)
        out.insert(QStringLiteral("started_at"), *startedAt);
    if (completedAt)
        out.insert(QStringLiteral("completed_at"), *completedAt);
    if (postDraft) {
        // Written flat, the way a tool result names a draft.
        out.insert(QStringLiteral("draft_id"), postDraft->draftId);
        out.insert(QStringLiteral("platforms"), toVariantList(postDraft->platforms));
        out.insert(QStringLiteral("caption"), postDraft->caption);
    }
    if (recordVideo)
        out.insert(QStringLiteral("block"), recordVideo->toJson());
    if (needsApproval) {
        out.insert(QStringLiteral("awaiting_approval"), true);
        out.insert(QStringLiteral("needs_approval"), *needsApproval);
    }
    return out;
}

ThinkingStepEvent ThinkingStepEvent::fromJson(const QVariantMap &map) {
    const auto nested = strictMap(map, "step");
    ThinkingStep step = ThinkingStep::fromJson(nested ? *nested : map);
    return ThinkingStepEvent(std::move(step), strictInt(map, "index").value_or(0), strictInt(map, "total").value_or(0));
}

QVariantMap ThinkingStepEvent::toMap() const {
    return {{kType, QStringLiteral("thinking_step")},
            {QStringLiteral("step"), step.toJson()},
            {QStringLiteral("index"), index},
            {QStringLiteral("total"), total}};
}

ThinkingStepsEvent ThinkingStepsEvent::fromJson(const QVariantMap &map) {
    std::vector<ThinkingStep> steps;
    for (const QVariant &item : strictList(map, {"thinking_steps", "steps"}).value_or(QVariantList())) {
        if (!isMap(item))
            throw AnswerEventTypeError(QStringLiteral("an item of \"thinking_steps\" is not a map"));
        steps.push_back(ThinkingStep::fromJson(asMap(item)));
    }
    return ThinkingStepsEvent(std::move(steps));
}

QVariantMap ThinkingStepsEvent::toMap() const {
    QVariantList list;
    for (const ThinkingStep &s : steps)
        list.append(s.toJson());
    return {{kType, QStringLiteral("thinking_steps")}, {QStringLiteral("thinking_steps"), list}};
}

std::vector<std::vector<Source>> SourcesEvent::groupsOf(const QVariant &value) {
    std::vector<std::vector<Source>> groups;
    if (isText(value)) {
        groups.push_back({Source{value.toString(), QString()}});
        return groups;
    }
    if (!isList(value))
        return groups;
    const QVariantList list = asList(value);
    if (list.isEmpty())
        return groups;
    const QVariant &first = list.first();
    if (isList(first)) {
        for (const QVariant &item : list) {
            std::vector<Source> group;
            if (isList(item)) {
                for (const QVariant &element : asList(item))
                    group.push_back(sourceOfItem(element));
            } else {
                group.push_back(sourceOfItem(item));
            }
            groups.push_back(std::move(group));
        }
    } else if (isMap(first)) {
        std::vector<Source> group;
        for (const QVariant &item : list)
            group.push_back(sourceOfItem(item));
        groups.push_back(std::move(group));
    } else {
        QStringList texts;
        for (const QVariant &item : list)
            texts.append(textForm(item));
        groups.push_back({Source{texts.join(QStringLiteral(", ")), QString()}});
    }
    return groups;
}

QVariantMap SourcesEvent::toMap() const {
    QVariantList groups;
    for (const auto &group : sources) {
        QVariantList items;
        for (const Source &s : group)
            items.append(s.toJson());
        groups.append(QVariant(items));
    }
    return {{kType, QStringLiteral("sources")}, {QStringLiteral("sources"), groups}};
}

QVariantMap LinkImagesEvent::toMap() const {
    QVariantList list;
    for (const ImageResult &i : images)
        list.append(i.toJson());
    return {{kType, QStringLiteral("linkImages")}, {QStringLiteral("images"), list}};
}

InnerEvent InnerEvent::fromJson(const QVariantMap &map) {
    InnerEvent e;
    e.analysis = strictText(map, {"analysis"}).value_or(QString());
    e.consciousAction = strictText(map, {"consciousAction"}).value_or(QString());
    e.dominantCenters = listRule(map.value(QStringLiteral("dominantCenters")));
    const QVariantMap patterns = strictMap(map, "automaticPatterns").value_or(QVariantMap());
    for (const char *key : {"coreBeliefs", "thoughtPatterns", "behavioralLoops"})
        e.automaticPatterns.insert(QString::fromLatin1(key), listRule(patterns.value(QString::fromLatin1(key))));
    e.links = linksOf(map);
    return e;
}

QVariantMap InnerEvent::toMap() const {
    QVariantMap patterns;
    for (const char *key : {"coreBeliefs", "thoughtPatterns", "behavioralLoops"})
        patterns.insert(QString::fromLatin1(key), toVariantList(automaticPatterns.value(QString::fromLatin1(key))));
    return {{kType, QStringLiteral("inner")},
            {QStringLiteral("analysis"), analysis},
            {QStringLiteral("dominantCenters"), toVariantList(dominantCenters)},
            {QStringLiteral("automaticPatterns"), patterns},
            {QStringLiteral("consciousAction"), consciousAction},
            {QStringLiteral("links"), linksToList(links)}};
}

OuterEvent OuterEvent::fromJson(const QVariantMap &map) {
    OuterEvent e;
    e.practicalSteps = listRule(map.value(QStringLiteral("practicalSteps")));
    e.links = linksOf(map);
    return e;
}

QVariantMap OuterEvent::toMap() const {
    return {{kType, QStringLiteral("outer")},
            {QStringLiteral("practicalSteps"), toVariantList(practicalSteps)},
            {QStringLiteral("links"), linksToList(links)}};
}

GuidancePlanEvent GuidancePlanEvent::fromJson(const QVariantMap &map) {
    GuidancePlanEvent e;
    const QVariantMap practices = strictMap(map, "detachmentPractices").value_or(QVariantMap());
    e.detachmentPractices.insert(QStringLiteral("daily"), strictText(practices, {"daily"}).value_or(QString()));
    e.detachmentPractices.insert(QStringLiteral("longTerm"), strictText(practices, {"longTerm"}).value_or(QString()));
    const QVariantMap plan = strictMap(map, "integrationPlan").value_or(QVariantMap());
    const auto focus = firstPresent(plan, {"focus"});
    e.integrationPlan.insert(QStringLiteral("focus"), focus ? *focus : QVariant(QString()));
    e.integrationPlan.insert(QStringLiteral("practices"),
                             toVariantList(listRule(plan.value(QStringLiteral("practices")))));
    e.integrationPlan.insert(QStringLiteral("milestones"),
                             toVariantList(listRule(plan.value(QStringLiteral("milestones")))));
    return e;
}

QVariantMap GuidancePlanEvent::toMap() const {
    QVariantMap practices;
    for (auto it = detachmentPractices.constBegin(); it != detachmentPractices.constEnd(); ++it)
        practices.insert(it.key(), it.value());
    return {{kType, QStringLiteral("guidance_plan")},
            {QStringLiteral("detachmentPractices"), practices},
            {QStringLiteral("integrationPlan"), integrationPlan}};
}

AvatarResultsEvent AvatarResultsEvent::fromJson(const QVariantMap &map) {
    std::vector<AvatarResult> avatars;
    const auto value = firstPresent(map, {"avatar_results", "avatars"});
    if (value && isList(*value)) {
        for (const QVariant &item : asList(*value)) {
            if (isMap(item))
                avatars.push_back(AvatarResult::fromJson(asMap(item)));
        }
    }
    return AvatarResultsEvent(std::move(avatars));
}

QVariantMap AvatarResultsEvent::toMap() const {
    QVariantList list;
    for (const AvatarResult &a : avatars)
        list.append(a.toJson());
    return {{kType, QStringLiteral("avatar_results")}, {QStringLiteral("avatar_results"), list}};
}

QString FollowupEvent::sanitizeText(const QString &input) {
    QString t = input;
    const QString mojibakeStart = QStringLiteral("\u00e2\u20ac");
    t.replace(mojibakeStart + QStringLiteral("\u2122"), QStringLiteral("'"));
    t.replace(mojibakeStart + QStringLiteral("\u02dc"), QStringLiteral("'"));
    t.replace(mojibakeStart + QStringLiteral("\u0153"), QStringLiteral("\""));
    t.replace(mojibakeStart, QStringLiteral("\""));
    t.remove(QChar(0x00C2));
    t.replace(QStringLiteral("\u00e2\u0080\u0099"), QStringLiteral("'"));
    t.replace(QStringLiteral("\u00e2\u0080\u009c"), QStringLiteral("\""));
    t.replace(QStringLiteral("\u00e2\u0080\u009d"), QStringLiteral("\""));
    t.replace(QStringLiteral("\u00e2\u0080\u0093"), QStringLiteral("\u2014"));
    static const QRegularExpression strayA(QStringLiteral("\u00e2[\\x{80}-\\x{BF}]{0,2}(?=[a-zA-Z\\s])"));
    static const QRegularExpression strayASpace(QStringLiteral("\u00e2\\s*(?=[a-zA-Z])"));
    t.replace(strayA, QStringLiteral("\u2014 "));
    t.replace(strayASpace, QStringLiteral("\u2014 "));
    t.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    t.replace(QStringLiteral("\\t"), QStringLiteral(" "));
    t.remove(QStringLiteral("\\r"));
    t.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    t.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    for (char16_t c : {u'\uFFFD', u'\u200B', u'\u200C', u'\u200D', u'\uFEFF'})
        t.remove(QChar(c));
    t = t.simplified();
    t.remove(QStringLiteral("**"));
    static const QRegularExpression quickActions(QStringLiteral("^quick\\s*actions?\\s*:?\\s*"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression listMark(QStringLiteral("^[-\u2022*]\\s*"));
    t.remove(quickActions);
    t.remove(listMark);
    return t.trimmed();
}

FollowupEvent FollowupEvent::fromJson(const QVariantMap &map) {
    const QVariant value = map.value(QStringLiteral("questions"));
    if (isText(value))
        return FollowupEvent({sanitizeText(value.toString())});
    QStringList out;
    if (isList(value)) {
        for (const QVariant &item : asList(value)) {
            const QString q = sanitizeText(textForm(item));
            if (!q.isEmpty())
                out.append(q);
        }
    }
    return FollowupEvent(out);
}

QVariantMap FollowupEvent::toMap() const {
    return {{kType, QStringLiteral("follow_up")}, {QStringLiteral("questions"), toVariantList(questions)}};
}

FullResponseEvent FullResponseEvent::fromJson(const QVariantMap &map) {
    QString content = textFormOf(map, {"content", "fullResponse", "response", "answer"}).value_or(QString());
    if (content.trimmed().isEmpty() && present(map, "output"))
        content = textForm(map.value(QStringLiteral("output")));
    const QVariant steps = map.value(QStringLiteral("intermediateSteps"));
    if (isList(steps)) {
        bool video = false;
        bool observation = false;
        for (const QVariant &item : asList(steps)) {
            if (!isMap(item))
                continue;
            const QVariantMap step = asMap(item);
            const QVariant action = step.value(QStringLiteral("action"));
            if (isMap(action)) {
                const auto tool = textFormOf(asMap(action), {"tool", "tool_name"});
                if (tool && tool->toLower().contains(QLatin1String("automated_video_generation")))
                    video = true;
            }
            if (present(step, "observation") &&
                !textForm(step.value(QStringLiteral("observation"))).trimmed().isEmpty())
                observation = true;
        }
        if (video && !observation)
            content = kVideoStartedText;
    }
    FullResponseEvent e(content, isTrue(map.value(QStringLiteral("stopped"))));
    if (const QVariant brake = map.value(QStringLiteral("brake")); isMap(brake))
        e.brake = asMap(brake);
    if (const QVariant allowance = map.value(QStringLiteral("allowance")); isMap(allowance))
        e.allowance = asMap(allowance);
    e.needsApproval = approvalCardOf(map.value(QStringLiteral("needs_approval")));
    if (const QVariant actions = map.value(QStringLiteral("actions")); isList(actions)) {
        for (const QVariant &item : asList(actions)) {
            if (isMap(item))
                e.actions.append(asMap(item));
        }
    }
    return e;
}

QVariantMap FullResponseEvent::toMap() const {
    QVariantMap out{{kType, QStringLiteral("final_response")}, {QStringLiteral("content"), content}};
    if (brake)
        out.insert(QStringLiteral("brake"), *brake);
    if (allowance)
        out.insert(QStringLiteral("allowance"), *allowance);
    if (needsApproval)
        out.insert(QStringLiteral("needs_approval"), *needsApproval);
    out.insert(QStringLiteral("stopped"), stopped);
    out.insert(QStringLiteral("actions"), actions);
    return out;
}

QVariantMap RunStartedEvent::toMap() const {
    return {{kType, QStringLiteral("run_started")}, {QStringLiteral("run_id"), runId}};
}

QVariantMap SteeredEvent::toMap() const {
    return {{kType, QStringLiteral("steered")}, {QStringLiteral("where"), where}};
}

QVariantMap SteerDeliveredEvent::toMap() const {
    return {{kType, QStringLiteral("steer_delivered")}, {QStringLiteral("text"), text}};
}

QVariantMap SteersUndeliveredEvent::toMap() const {
    return {{kType, QStringLiteral("steers_undelivered")},
            {QStringLiteral("messages"), toVariantList(messages)},
            {QStringLiteral("reason"), reason}};
}

QVariantMap SignInNeededEvent::toMap() const {
    return {{kType, QStringLiteral("sign_in_needed")}, {QStringLiteral("message"), message}};
}

QVariantMap DoneEvent::toMap() const { return {{kType, QStringLiteral("done")}, {QStringLiteral("stopped"), stopped}}; }

QVariantMap ErrorEvent::toMap() const {
    QVariantMap map{
        {kType, QStringLiteral("error")}, {QStringLiteral("message"), message}, {QStringLiteral("isFatal"), isFatal}};
    if (shown)
        map.insert(QStringLiteral("shown"), *shown);
    return map;
}

// ---- the reader ----------------------------------------------------------------------------

AnswerEventPtr AnswerEngineEvent::fromSse(const std::optional<QString> &typeGiven, const QVariantMap &map) {
    std::optional<QString> type = typeGiven ? typeGiven : textFormOf(map, {"type"});
    if (!type)
        return makeEvent<UnknownEvent>(map);
    QString t = *type;
    if (t == QLatin1String("outer-status"))
        t = QStringLiteral("status");

    if (t == QLatin1String("status"))
        return makeEvent<StatusEvent>(strictText(map, {"status", "message"}).value_or(QString()));
    if (t == QLatin1String("text_chunk") || t == QLatin1String("chunk"))
        return makeEvent<ChunkEvent>(strictText(map, {"content", "delta", "text"}).value_or(QString()));
    if (t == QLatin1String("reasoning_chunk"))
        return makeEvent<ReasoningChunkEvent>(textFormOf(map, {"content", "text"}).value_or(QString()));
    if (t == QLatin1String("tool_call"))
        return makeEvent<ToolCallEvent>(ToolCallEvent::fromJson(map));
    if (t == QLatin1String("thinking_step"))
        return makeEvent<ThinkingStepEvent>(ThinkingStepEvent::fromJson(map));
    if (t == QLatin1String("thinking_steps"))
        return makeEvent<ThinkingStepsEvent>(ThinkingStepsEvent::fromJson(map));
    if (t == QLatin1String("sources"))
        return makeEvent<SourcesEvent>(SourcesEvent::groupsOf(map.value(QStringLiteral("sources"))));
    if (t == QLatin1String("linkImages") || t == QLatin1String("images")) {
        std::vector<ImageResult> images;
        for (const QVariant &item : strictList(map, {"images"}).value_or(QVariantList())) {
            if (!isMap(item))
                throw AnswerEventTypeError(QStringLiteral("an item of \"images\" is not a map"));
            images.push_back(ImageResult::fromJson(asMap(item)));
        }
        return makeEvent<LinkImagesEvent>(std::move(images));
    }
    if (t == QLatin1String("inner"))
        return makeEvent<InnerEvent>(InnerEvent::fromJson(map));
    if (t == QLatin1String("outer"))
        return makeEvent<OuterEvent>(OuterEvent::fromJson(map));
    if (t == QLatin1String("guidance_plan"))
        return makeEvent<GuidancePlanEvent>(GuidancePlanEvent::fromJson(map));
    if (t == QLatin1String("avatar_results"))
        return makeEvent<AvatarResultsEvent>(AvatarResultsEvent::fromJson(map));
    if (t == QLatin1String("follow_up") || t == QLatin1String("followup"))
        return makeEvent<FollowupEvent>(FollowupEvent::fromJson(map));
    if (t == QLatin1String("final_response") || t == QLatin1String("fullResponse"))
        return makeEvent<FullResponseEvent>(FullResponseEvent::fromJson(map));
    if (t == QLatin1String("run_started"))
        return makeEvent<RunStartedEvent>(textFormOf(map, {"run_id", "runId"}).value_or(QString()).trimmed());
    if (t == QLatin1String("steered"))
        return makeEvent<SteeredEvent>(textFormOf(map, {"where"}).value_or(QString()).trimmed());
    if (t == QLatin1String("steers_undelivered")) {
        QStringList messages;
        if (const QVariant list = map.value(QStringLiteral("messages")); isList(list)) {
            for (const QVariant &item : asList(list)) {
                const QString m = textForm(item).trimmed();
                if (!m.isEmpty())
                    messages.append(m);
            }
        }
        return makeEvent<SteersUndeliveredEvent>(messages, textFormOf(map, {"reason"}).value_or(QString()).trimmed());
    }
    if (t == QLatin1String("done"))
        return makeEvent<DoneEvent>(isTrue(map.value(QStringLiteral("stopped"))));
    if (t == QLatin1String("error")) {
        const QString message = strictText(map, {"message"}).value_or(QStringLiteral("Unknown error"));
        bool fatal = true;
        if (auto flag = firstPresent(map, {"isFatal", "is_fatal"})) {
            if (flag->typeId() != QMetaType::Bool)
                throw AnswerEventTypeError(QStringLiteral("\"isFatal\" is not a flag"));
            fatal = flag->toBool();
        }
        std::optional<QString> shown = strictText(map, {"shown"});
        if (shown && shown->trimmed().isEmpty())
            shown.reset();
        return makeEvent<ErrorEvent>(message, fatal, shown);
    }
    if (t == QLatin1String("post_draft")) {
        if (auto draft = PostDraftEvent::fromJson(map))
            return makeEvent<PostDraftEvent>(std::move(*draft));
        return makeEvent<StatusEvent>(QString());
    }
    if (t == QLatin1String("record_video")) {
        if (auto request = RecordVideoEvent::fromJson(map))
            return makeEvent<RecordVideoEvent>(std::move(*request));
        return makeEvent<StatusEvent>(QString());
    }
    if (t == QLatin1String("media_generated"))
        return makeEvent<MediaGeneratedEvent>(MediaGeneratedEvent::fromMap(map));
    if (t == QLatin1String("flow_gate"))
        return makeEvent<FlowGateEvent>(FlowGateEvent::fromJson(map));
    return makeEvent<UnknownEvent>(map);
}

} // namespace qm
