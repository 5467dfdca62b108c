#pragma once
// One event that waits on the person in the action-required queue: a post to approve,
// an idea to shape, a song to review, a question of the agent, an interaction to
// allow. The backend writes it (users/{uid}/action_required_events/{eventId}); the
// chat, the activity board and the approval sheets read it, every one through
// ActionRequiredItem::fromJson. Its input-control configuration ("widgetConfig") says
// what the person answers with and what the card shows: the options, the media to
// review and its thumbnail, the post's words, and the generations it still waits for.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

// A present value of the wrong kind in an event map (a configuration that is not a
// map, a list key that holds no list, a maximum that is not a whole number). Callers
// decide: a list read skips the one event.
class ActionRequiredFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The input control the person answers with.
enum class ActionWidgetType {
    approval,            // approve or reject; also every type not listed here
    contentSuggestion,   // an idea or a finished piece to review
    buttons,             // one button per option
    mcq,                 // a choice among options
    textInput,           // free text
    rating,              // a number up to the maximum rating
    mediaPreview,        // media shown for approval
    info,                // information only
    interactionApproval, // a like, follow, comment or message to allow
};

// The control type of a wire text, lower-cased (not trimmed): "content_suggestion",
// "text_input", "media_preview", "interaction_approval" (also without the "_"),
// "buttons", "mcq", "rating", "info"; anything else, and no text, is approval.
ActionWidgetType parseWidgetType(const std::optional<QString> &text);

// Whether an address may be shown as a picture: an https address with a host and no
// user-info, or a file of the program's own object storage (links resolved). Any
// other text (a caption, a relative name, http, a file elsewhere) is not a picture.
bool isPictureAddress(const QString &address);

// One choice of a control.
struct ActionWidgetOption {
    QString label;
    QString value;
    bool operator==(const ActionWidgetOption &) const = default;

    static ActionWidgetOption fromJson(const QVariantMap &map);
};

// The configuration of the control, read from the event's "widgetConfig". Where
// several keys are named the first present one wins.
struct ActionWidgetConfig {
    QList<ActionWidgetOption> options;
    bool allowMultiple = false;
    std::optional<QString> placeholder;
    qint64 maxLength = 500;
    qint64 maxRating = 5;
    std::optional<QString> mediaUrl;
    std::optional<QString> mediaType;
    QStringList mediaUrls;
    std::optional<QString> contentType;
    // The first picture address found in the configuration (isPictureAddress).
    std::optional<QString> thumbnailUrl;
    std::optional<QString> interactionType;
    std::optional<QString> interactionPlatform;
    std::optional<QString> targetAvatarId;
    std::optional<QString> targetAvatarName;
    std::optional<QString> postId;
    std::optional<QString> postContentPreview;
    std::optional<QString> targetPostUrl;
    std::optional<QString> interactionConversationId;
    std::optional<QString> interactionReason;
    std::optional<QString> format;
    std::optional<QString> hook;
    std::optional<QString> angle;
    std::optional<QString> caption;
    QStringList hashtags;
    QStringList platforms; // lower case
    std::optional<qint64> slides;
    std::optional<QString> stage;
    std::optional<QString> lastError;
    std::optional<QString> trackTitle;
    std::optional<QString> coverUrl;
    std::optional<qint64> regenSlot;
    std::optional<QString> userNotes;
    QStringList referenceImages;
    std::optional<QString> contentTitle;
    std::optional<QString> script;
    std::optional<qint64> durationSeconds;
    QStringList slideScripts;
    std::optional<QString> lyricsSample;
    std::optional<QString> musicStyle;
    bool instrumental = false;
    std::optional<QString> projectId;
    std::optional<QString> editorUrl;
    std::optional<QString> conversationId;
    std::optional<QString> agentId;
    std::optional<QString> approvalKind;
    std::optional<QString> text;
    std::optional<QString> tool;
    std::optional<QString> draftText;
    // The execution ids of media generations the event still waits for, found up to
    // six levels deep; none when the event has no configuration at all.
    std::optional<QStringList> pendingExecutionIds;

    // From a map, or none (an absent or null configuration). Throws
    // ActionRequiredFormatError when a list key holds no list or a maximum is not a
    // whole number.
    static ActionWidgetConfig fromJson(const QVariant &value);
    // The thumbnail search over any value (the configuration map at the top).
    static std::optional<QString> extractThumbnailUrlFromAny(const QVariant &value);
    // The pending execution ids over any value, in first-seen order without repeats.
    static QStringList extractPendingExecutionIdsFromAny(const QVariant &value);
};

struct ActionRequiredItem {
    QString eventId;
    QString sourceAgent;
    QString reviewId; // names the thing reviewed: a post draft, a gate, a story
    QString avatarId;
    QString avatarName;
    QString title = QStringLiteral("Action Required");
    QString body;
    QString description;
    QStringList selectedPlatforms;
    QString status = QStringLiteral("pending");
    std::optional<QDateTime> createdAt;
    ActionWidgetType widgetType = ActionWidgetType::approval;
    // The configuration as read, and the map it was read from (the cards read more of it).
    ActionWidgetConfig config;
    QVariantMap widgetConfig;
    QString lastError;
    // The map the item was read from, kept for the cards that read more of it.
    QVariantMap raw;

    // The media to review: the first non-blank of the configuration's media keys.
    QString mediaUrl() const;
    // The first picture address found in the configuration.
    QString thumbnailUrl() const;
    // The generations the event waits for, found up to six levels deep.
    QStringList pendingExecutionIds() const;
    // Whether the item asks the person for a decision of the agent: a review id
    // beginning "gate-" (any case), an approval kind (even empty), or a control that
    // asks (buttons, mcq, text input, rating, info).
    bool isAgentDecision() const;

    // Always an item: absent keys read as their defaults (no "eventId" gives an empty
    // id). Throws ActionRequiredFormatError when "widgetConfig" is present but no map,
    // when "selectedPlatforms" is present but no list, or when the configuration is
    // malformed.
    static std::optional<ActionRequiredItem> fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    // The row the chat's list model shows.
    QVariantMap toRow() const;
};

// Mends text that was decoded with the wrong character set: "𝕏" becomes "X", UTF-8
// punctuation read one byte per character becomes the mark, replacement characters
// go, typographic quotes and the ellipsis become ASCII, and C1 control characters go.
QString sanitizeText(const QString &text);

} // namespace qm
