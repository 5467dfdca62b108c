#pragma once
// Turn events: the ordered records through which an agent turn reaches the chat, the
// conversation store and the card runner. Every event is an immutable value held by
// AnswerEventPtr; kinds are told apart by their class. Each kind has a map form with
// a "type", and AnswerEngineEvent::fromSse rebuilds an event from such a map.
//
// Readers are strict where a key must hold one kind of value: a value of another
// kind throws AnswerEventTypeError. A map that no rule reads becomes an UnknownEvent.

#include "models/agent/search_agent_link.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace qm {

// A strictly read key held a value of another kind.
class AnswerEventTypeError : public std::exception {
public:
    explicit AnswerEventTypeError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_what;
};

class AnswerEngineEvent;
using AnswerEventPtr = std::shared_ptr<const AnswerEngineEvent>;

class AnswerEngineEvent {
public:
    virtual ~AnswerEngineEvent() = default;

    // The map form, with "type".
    virtual QVariantMap toMap() const = 0;

    // Rebuilds one event from its map form. type names the event when it is known
    // apart from the map; otherwise the map's "type" is used. Never returns null.
    static AnswerEventPtr fromSse(const std::optional<QString> &type, const QVariantMap &map);
    static AnswerEventPtr fromSse(const QVariantMap &map) { return fromSse(std::nullopt, map); }

protected:
    AnswerEngineEvent() = default;
    AnswerEngineEvent(const AnswerEngineEvent &) = default;
    AnswerEngineEvent &operator=(const AnswerEngineEvent &) = default;
};

// The event as kind T, or null.
template <class T>
const T *eventAs(const AnswerEventPtr &event) {
    return dynamic_cast<const T *>(event.get());
}
// Not on a temporary: the event would be gone before the pointer is used.
template <class T>
const T *eventAs(AnswerEventPtr &&event) = delete;

// The event as kind T, sharing ownership, or null.
template <class T>
std::shared_ptr<const T> eventCast(const AnswerEventPtr &event) {
    return std::dynamic_pointer_cast<const T>(event);
}

template <class T, class... Args>
AnswerEventPtr makeEvent(Args &&...args) {
    return std::make_shared<const T>(std::forward<Args>(args)...);
}

// A copy of a map value as a map with text keys, when it is one ("approval_id"
// present and not blank); otherwise none.
std::optional<QVariantMap> approvalCardOf(const QVariant &value);

// ---- item records ------------------------------------------------------------

// One step of the agent's work, shown as a row of the turn's activity.
struct ThinkingStep {
    qint64 step = 0;
    std::optional<QString> stepId;
    QString tool;
    QString summary;
    QString details;
    QString status = QStringLiteral("completed");
    std::optional<QString> timestamp;
    std::optional<QString> image;
    std::optional<qint64> startedAt;
    std::optional<qint64> completedAt;
    std::optional<QVariantMap> needsApproval;
    QStringList clientIds;

    static ThinkingStep fromJson(const QVariantMap &map);
    // Start and end times are read but not written.
    QVariantMap toJson() const;

    // A picture of a step is kept only when it cannot reach the local file system.
    static std::optional<QString> safeImage(const QVariant &value);
    static QStringList ids(const QVariant &value);
};

struct Source {
    QString title;
    QString link;

    static Source fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    bool operator==(const Source &) const = default;
};

struct ImageResult {
    QString imageUrl;
    QString source;
    std::optional<QString> title;

    static ImageResult fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    bool operator==(const ImageResult &) const = default;
};

struct AvatarResult {
    QString avatarId;
    QString name = QStringLiteral("Anonymous");
    std::optional<QString> imageUrl;
    std::optional<QString> description;
    std::optional<QString> userId;
    std::optional<qint64> matchScore;
    std::optional<double> distanceKm;
    std::optional<QStringList> matchingThemes;

    static AvatarResult fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    bool operator==(const AvatarResult &) const = default;
};

// ---- post drafts, record-video requests, media -----------------------------------

class PostDraftEvent final : public AnswerEngineEvent {
public:
    PostDraftEvent(QString draftId, QStringList platforms, QString caption)
        : draftId(std::move(draftId)), platforms(std::move(platforms)), caption(std::move(caption)) {}

    QString draftId;
    QStringList platforms;
    QString caption;

    // None when the map has no draft id.
    static std::optional<PostDraftEvent> fromJson(const QVariantMap &map);
    // The draft that a tool result carries: its post-draft "block", else the result itself.
    static std::optional<PostDraftEvent> fromToolJson(const QVariantMap &result);
    static QStringList platformsOf(const QVariant &value);

    QVariantMap toJson() const;
    QVariantMap toMap() const override { return toJson(); }
};

class RecordVideoEvent final : public AnswerEngineEvent {
public:
    RecordVideoEvent(QString script, QString title = {}, QString note = {}, QString scriptId = {})
        : script(std::move(script)), title(std::move(title)), note(std::move(note)), scriptId(std::move(scriptId)) {}

    QString script;
    QString title;
    QString note;
    QString scriptId;

    // None when the map is not a record-video map or has no script.
    static std::optional<RecordVideoEvent> fromJson(const QVariantMap &map);
    // Only from a tool result's record-video "block".
    static std::optional<RecordVideoEvent> fromToolJson(const QVariantMap &result);

    QVariantMap toJson() const;
    QVariantMap toMap() const override { return toJson(); }
};

// "music", "video", "image", the given kind trimmed and lower-cased, or "unknown".
QString normalizeAgentMediaKind(const std::optional<QString> &kind, const QString &url);

// The optional fields of a media event.
struct MediaEventOptions {
    std::optional<QVariantMap> context;
    std::optional<QString> coverUrl;
    std::optional<QString> description;
    std::optional<double> duration;
    std::optional<QString> executionId;
    bool expired = false;
    std::optional<QString> expiredReason;
    std::optional<qint64> height;
    bool localOnly = false;
    std::optional<QString> localPath;
    std::optional<QString> musicId;
    std::optional<QString> reviewId;
    std::optional<QString> sceneListId;
    std::optional<qint64> width;
};

class MediaGeneratedEvent final : public AnswerEngineEvent {
public:
    using Options = MediaEventOptions;

    MediaGeneratedEvent(std::optional<QString> title, QString mediaType, QString url, Options options = {});

    QString mediaType;
    QString url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> coverUrl;
    std::optional<double> duration;
    std::optional<QString> musicId;
    std::optional<QString> executionId;
    std::optional<QString> reviewId;
    std::optional<QString> sceneListId;
    std::optional<QString> localPath;
    bool localOnly = false;
    bool expired = false;
    std::optional<QString> expiredReason;
    std::optional<QVariantMap> context;
    std::optional<qint64> width;
    std::optional<qint64> height;

    bool hasMedia() const { return !url.isEmpty() || (localPath && !localPath->isEmpty()); }
    // A copy with the context replaced; everything else (the expiry too) unchanged.
    MediaGeneratedEvent withContext(const QVariantMap &newContext) const;

    // Reads a "media_generated" map; throws AnswerEventTypeError on a value of the wrong kind.
    static MediaGeneratedEvent fromMap(const QVariantMap &map);
    // Reads a stored "media_generated" map back as a turn is rebuilt. Whatever client
    // wrote it, each field is looked for in the nested "media" map first and then on the
    // event itself, under both spellings; the address may be any of "url", "result_url",
    // "media_url", "generated_image_url" and "image_url". None when it names neither an
    // address nor a local path.
    static std::optional<MediaGeneratedEvent> fromStoredMap(const QVariantMap &map);

    QVariantMap toJson() const;
    QVariantMap toMap() const override { return toJson(); }
};

// ---- flow gates ----------------------------------------------------------------

// A point where something waits on the person: a question, an approval, a standing
// permission, an ads change, a question of a card's run.
class FlowGateEvent final : public AnswerEngineEvent {
public:
    FlowGateEvent() = default;

    std::optional<QVariantMap> preview;
    QVariantList media; // of maps
    std::optional<QVariantMap> video;
    std::optional<QString> kind;
    std::optional<QString> approvalId;
    std::optional<QString> title;
    std::optional<QString> reviewFlow;
    std::optional<QString> reviewBrief;
    std::optional<QDateTime> askedAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> answeredAt;
    QString status = QStringLiteral("cancelled");
    QString flow;
    QString brief;
    std::optional<QString> error;
    std::optional<QString> aspect;
    std::optional<QString> eventId;
    std::optional<QString> activityId;
    std::optional<QString> questionId;
    std::optional<QString> editor;
    std::optional<QString> docId;
    QStringList options;
    std::optional<QString> selectedOption;
    std::optional<QString> researchNotes;

    bool isPending() const { return status == QLatin1String("pending"); }
    bool isLoading() const { return status == QLatin1String("loading"); }
    bool canAnswer() const { return (eventId && !eventId->isEmpty()) || (activityId && !activityId->isEmpty()); }
    // A copy with another status.
    FlowGateEvent withStatus(const QString &newStatus) const;

    // Reads the nested form ({"gate": {...}}) or a flat gate map. Never throws.
    static FlowGateEvent fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    QVariantMap toMap() const override { return toJson(); }
};

// ---- the kinds of the turn ---------------------------------------------------------

class StatusEvent final : public AnswerEngineEvent {
public:
    explicit StatusEvent(QString status = {}) : status(std::move(status)) {}
    QString status;
    QVariantMap toMap() const override;
};

class ChunkEvent final : public AnswerEngineEvent {
public:
    explicit ChunkEvent(QString text, bool startsBlock = false) : text(std::move(text)), startsBlock(startsBlock) {}
    QString text;
    bool startsBlock = false;
    QVariantMap toMap() const override;
};

class ReasoningChunkEvent final : public AnswerEngineEvent {
public:
    explicit ReasoningChunkEvent(QString text) : text(std::move(text)) {}
    QString text;
    QVariantMap toMap() const override;
};

class ToolCallEvent final : public AnswerEngineEvent {
public:
    ToolCallEvent(QString toolName, QString status) : toolName(std::move(toolName)), status(std::move(status)) {}

    QString toolName;
    QString status;
    std::optional<QString> resultPreview;
    std::optional<QString> executionId;
    std::optional<QVariantMap> arguments;
    std::optional<QString> error;
    std::optional<QString> image;
    std::optional<qint64> startedAt;
    std::optional<qint64> completedAt;
    std::optional<PostDraftEvent> postDraft;
    std::optional<QVariantMap> needsApproval;
    std::optional<RecordVideoEvent> recordVideo;

    static ToolCallEvent fromJson(const QVariantMap &map);
    QVariantMap toMap() const override;
};

class ThinkingStepEvent final : public AnswerEngineEvent {
public:
    explicit ThinkingStepEvent(ThinkingStep step, qint64 index = 0, qint64 total = 0)
        : step(std::move(step)), index(index), total(total) {}
    ThinkingStep step;
    qint64 index = 0;
    qint64 total = 0;

    static ThinkingStepEvent fromJson(const QVariantMap &map);
    QVariantMap toMap() const override;
};

class ThinkingStepsEvent final : public AnswerEngineEvent {
public:
    explicit ThinkingStepsEvent(std::vector<ThinkingStep> steps) : steps(std::move(steps)) {}
    std::vector<ThinkingStep> steps;

    static ThinkingStepsEvent fromJson(const QVariantMap &map);
    QVariantMap toMap() const override;
};

class SourcesEvent final : public AnswerEngineEvent {
public:
    explicit SourcesEvent(std::vector<std::vector<Source>> sources) : sources(std::move(sources)) {}
    std::vector<std::vector<Source>> sources;

    // The groups of a "sources" value.
    static std::vector<std::vector<Source>> groupsOf(const QVariant &value);
    QVariantMap toMap() const override;
};

class LinkImagesEvent final : public AnswerEngineEvent {
public:
    explicit LinkImagesEvent(std::vector<ImageResult> images) : images(std::move(images)) {}
    std::vector<ImageResult> images;
    QVariantMap toMap() const override;
};

class InnerEvent final : public AnswerEngineEvent {
public:
    InnerEvent() = default;
    QString analysis;
    QStringList dominantCenters;
    // Always exactly "coreBeliefs", "thoughtPatterns" and "behavioralLoops".
    QMap<QString, QStringList> automaticPatterns;
    QString consciousAction;
    std::vector<Link> links;

    static InnerEvent fromJson(const QVariantMap &map);
    QVariantMap toMap() const override;
};

class OuterEvent final : public AnswerEngineEvent {
public:
    OuterEvent() = default;
    QStringList practicalSteps;
    std::vector<Link> links;

    static OuterEvent fromJson(const QVariantMap &map);
    QVariantMap toMap() const override;
};

class GuidancePlanEvent final : public AnswerEngineEvent {
public:
    GuidancePlanEvent() = default;
    // Exactly "daily" and "longTerm".
    QMap<QString, QString> detachmentPractices;
    // Exactly "focus" (any value), "practices" and "milestones" (lists of text).
    QVariantMap integrationPlan;

    static GuidancePlanEvent fromJson(const QVariantMap &map);
    QVariantMap toMap() const override;
};

class AvatarResultsEvent final : public AnswerEngineEvent {
public:
    explicit AvatarResultsEvent(std::vector<AvatarResult> avatars) : avatars(std::move(avatars)) {}
    std::vector<AvatarResult> avatars;

    static AvatarResultsEvent fromJson(const QVariantMap &map);
    QVariantMap toMap() const override;
};

class FollowupEvent final : public AnswerEngineEvent {
public:
    explicit FollowupEvent(QStringList questions) : questions(std::move(questions)) {}
    QStringList questions;

    static FollowupEvent fromJson(const QVariantMap &map);
    // Repairs text decoded with the wrong character set and removes list and heading marks.
    static QString sanitizeText(const QString &text);
    QVariantMap toMap() const override;
};

class FullResponseEvent final : public AnswerEngineEvent {
public:
    explicit FullResponseEvent(QString content, bool stopped = false) : content(std::move(content)), stopped(stopped) {}
    QString content;
    std::optional<QVariantMap> brake;
    std::optional<QVariantMap> allowance;
    std::optional<QVariantMap> needsApproval;
    bool stopped = false;
    QVariantList actions; // of maps

    static FullResponseEvent fromJson(const QVariantMap &map);
    QVariantMap toMap() const override;
};

class RunStartedEvent final : public AnswerEngineEvent {
public:
    explicit RunStartedEvent(QString runId) : runId(std::move(runId)) {}
    QString runId;
    QVariantMap toMap() const override;
};

class SteeredEvent final : public AnswerEngineEvent {
public:
    explicit SteeredEvent(QString where) : where(std::move(where)) {}
    QString where;
    QVariantMap toMap() const override;
};

// The steering text that the loop took in. Its map form reads back as unknown.
class SteerDeliveredEvent final : public AnswerEngineEvent {
public:
    explicit SteerDeliveredEvent(QString text) : text(std::move(text)) {}
    QString text;
    QVariantMap toMap() const override;
};

class SteersUndeliveredEvent final : public AnswerEngineEvent {
public:
    SteersUndeliveredEvent(QStringList messages, QString reason)
        : messages(std::move(messages)), reason(std::move(reason)) {}
    QStringList messages;
    QString reason;
    bool stopped() const { return reason == QLatin1String("stopped"); }
    QVariantMap toMap() const override;
};

// The person must sign in again for a running video job. Its map form reads back as unknown.
class SignInNeededEvent final : public AnswerEngineEvent {
public:
    explicit SignInNeededEvent(QString message) : message(std::move(message)) {}
    QString message;
    QVariantMap toMap() const override;
};

class DoneEvent final : public AnswerEngineEvent {
public:
    explicit DoneEvent(bool stopped = false) : stopped(stopped) {}
    bool stopped = false;
    QVariantMap toMap() const override;
};

class ErrorEvent final : public AnswerEngineEvent {
public:
    ErrorEvent(QString message, bool isFatal, std::optional<QString> shown = std::nullopt)
        : message(std::move(message)), isFatal(isFatal), shown(std::move(shown)) {}
    QString message;
    bool isFatal = true;
    // The sentence written for the person by whoever failed (the embedded backend, the
    // model relay, the model client); none leaves the wording to the chat.
    std::optional<QString> shown;
    QVariantMap toMap() const override;
};

class UnknownEvent final : public AnswerEngineEvent {
public:
    explicit UnknownEvent(QVariantMap raw) : raw(std::move(raw)) {}
    QVariantMap raw;
    QVariantMap toMap() const override { return raw; }
};

// True when the event says that the turn was stopped.
bool isStopSignal(const AnswerEngineEvent &event);
inline bool isStopSignal(const AnswerEventPtr &event) { return event && isStopSignal(*event); }

} // namespace qm

Q_DECLARE_METATYPE(qm::AnswerEventPtr)
