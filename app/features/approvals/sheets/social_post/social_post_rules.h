#pragma once
// The fixed rules of the social post sheet, without state: which titles are kept, what
// kind of post an item is, the caption's limit per platform (counted in characters as
// a person sees them: grapheme clusters) and its meter, the bar's closed line, what
// blocks a post draft from going out, the time rules of "Post now" and of a picked time,
// and which addresses count as network or audio addresses.

#include "models/publishing/action_required_item.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace qm {

// The meter under the caption for the strictest chosen platform.
struct CaptionMeter {
    bool shown = false; // a chosen platform has a limit
    QString key;        // the lower-case platform key of the limit
    int limit = 0;
    int count = 0;       // grapheme clusters of the caption as typed
    int over = 0;        // count - limit, at least 0
    QString message;     // "3 characters over the Bluesky limit — trim to publish", or empty
    QString countLine;   // "301 of 300 · "
    QString label;       // "Bluesky"
    bool amber = false;  // within the limit but above 90 % of it
    int overflowAt = -1; // UTF-16 offset where the characters beyond the limit begin, -1 when none
};

// What the sheet needs to know to decide whether a post draft may go out.
struct PostBlockerInput {
    QStringList chosen;      // the chosen platforms in their order
    bool viaBrowser = false; // the draft goes out through this computer's browser
    QString placement;       // the draft's placement ("story" …)
    QVariantMap socialHandles;
    QString avatarName;
    QString subreddit; // the subreddit field as typed
};

class SocialPostRules {
public:
    // A "Post now" tap waits this long for its second tap.
    static constexpr qint64 kPostNowConfirmMs = 4000;
    // A planned or picked time must lie further ahead than this.
    static constexpr qint64 kFutureMarginMs = 60'000;
    // Edits are saved this long after the last change.
    static constexpr qint64 kAutosaveMs = 800;
    // A picked day lies at most this many days ahead.
    static constexpr int kPickDaysAhead = 365;

    // Empty, "review post", "action required", or beginning "video by ", "post by ",
    // "approval required" (trimmed, any case).
    static bool isGenericPostTitle(const QString &title);
    // A title of at least 12 normalised characters with which the caption begins.
    static bool isCaptionStart(const QString &title, const QString &caption);
    // The caption an item opens with: its description, else its body.
    static QString startingCaption(const ActionRequiredItem &item);
    // The title an item opens with: trimmed, empty when generic or the caption's start.
    static QString startingTitle(const ActionRequiredItem &item);
    // The kind of post: an interaction's type, the content type, or from the media.
    static QString inferContentType(const ActionRequiredItem &item);

    // The caption's limit of a platform key (any case); none for platforms without one.
    static std::optional<int> characterLimit(const QString &key);
    // The first chosen platform with the smallest limit, as its lower-case key.
    static std::optional<std::pair<QString, int>> activeLimit(const QStringList &chosen);
    // "X", "LinkedIn", "YouTube" …; another key with its first character upper-cased.
    static QString platformLabel(const QString &key);
    // The name of a platform in the platforms section ("Quillmere", "YouTube", "WhatsApp",
    // "X" …, compared in lower case); another key exactly as it came.
    static QString sectionLabel(const QString &key);
    // The colour of a platform in the platforms section, for the light or the dark theme;
    // another key has the neutral colour (#6B6B6B, or white at 70 % when dark).
    static QColor sectionColor(const QString &key, bool light);
    // The platforms that take a title: youtube, yt, reddit, pinterest.
    static bool usesTitle(const QStringList &chosen);
    // Grapheme clusters of a text.
    static int graphemeCount(const QString &text);
    // The UTF-16 offset after the first `count` grapheme clusters (the text's length
    // when it has no more).
    static int graphemeOffset(const QString &text, int count);
    // The limit in the count line is written in the person's locale (its thousands
    // separator), the count without one.
    static CaptionMeter meter(const QString &caption, const QStringList &chosen, const QLocale &locale = QLocale());

    // The line that replaces the decision bar of an item already answered or ended;
    // empty for an open item.
    static QString closedLine(const QString &status);
    // The first reason a post draft cannot go out yet; empty when nothing blocks.
    static QString blocker(const PostBlockerInput &input);
    // The account line of a platform for the avatar, none when it has no account there.
    static std::optional<QString> accountFor(const QString &platform, const QVariantMap &socialHandles,
                                             const QString &avatarName, const QString &subreddit);
    // A planned time counts only when it lies more than 60 s after now.
    static bool isFutureTime(const std::optional<QDateTime> &time, const QDateTime &now);

    // A trimmed text that parses as an http or https address with a host.
    static bool isValidNetworkUrl(const QString &text);
    // What "Download" may open: an http or https address with a host and no user
    // name or password in it, or a file of our own storage; none for anything else.
    static std::optional<QUrl> downloadTarget(const QString &address);
    // An address whose path ends in an audio extension or holds "/audio/" or "/music/".
    static bool isAudioUrl(const QString &address);
    // "Rendering your video…", "Composing your track…", "Painting your images…",
    // "Painting your image…".
    static QString placeholderLabel(const QString &kind);
    // The width-to-height ratio a video is shown at: its own, held between 0.5 and 2.0;
    // 16:9 while its size is not known.
    static double videoAspect(double width, double height);
};

} // namespace qm
