#pragma once
// Asks the main backend to write posts from the person's journal: a fresh text for one
// post of a post list. Requests name the account by the combined id of account and
// current avatar.

#include "foundation/ordered_map.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SocialPostError : public std::runtime_error {
public:
    explicit SocialPostError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

struct JournalVideoRequest {
    QString aspectRatio;
    std::optional<QVariantMap> avatarData;
    QString customContext;
    std::optional<QString> mood;
    QString narrationMode;
    int partDurationSeconds = 30;
    QString storyStyle;
};

class SocialPostService {
public:
    static constexpr const char *kRegeneratePath = "/social/regenerate-post-text";
    static constexpr const char *kJournalVideoPath = "/video/generate-journal-multipart";
    static constexpr int kJournalEntries = 25;

    // The scene plan of a story video from recent journal entries: {"success": true,
    // "stored_scene_list_ids", "total_parts", "series_title", "all_parts", "scenes"}.
    // Throws SocialPostError with the backend's "detail" or a fixed text.
    static QCoro::Task<QVariantMap> generateJournalVideoScenes(JournalVideoRequest request);
    // The body of that request.
    static OrderedMap journalVideoBody(const QString &userId, const JournalVideoRequest &request,
                                       const QVariantList &entries);
    // Starts a post's picture; the workflow's execution id. Throws SocialPostError.
    static QCoro::Task<QString> generatePostImage(std::optional<QVariantMap> avatarData,
                                                  std::optional<QString> imageDescription,
                                                  std::optional<QString> postListId, int postNumber, QString postText,
                                                  std::optional<QVariantList> referenceImages, bool useReferenceImages);

    // The new text of post postNumber. A 502 keeps the old text (trimmed, "Post draft."
    // when empty). Throws SocialPostError with the backend's "detail" or a fixed text.
    static QCoro::Task<QString> regeneratePostText(std::optional<QVariantMap> avatarData, QString existingPostText,
                                                   std::optional<QStringList> otherPostTexts, int postNumber);

    // "<account>_<avatar>" when an avatar is current, else the account id (also when the
    // account document cannot be read, which is logged).
    static QCoro::Task<QString> getCombinedUserId(QString accountId);

    // Decodes the thirteen entities generated texts carry (&#x27; &#39; &apos; &quot;
    // &#x22; &amp; &lt; &gt; &#x2F; &ndash; &mdash; &hellip; &nbsp;) in one pass: what a
    // replacement yields is never read again, so "&amp;lt;" gives "&lt;".
    static QString decodeHtmlEntities(const QString &text);
};

} // namespace qm
