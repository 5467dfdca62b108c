#pragma once
// Starts the two long generation workflows behind the main backend: music made from
// the person's journal and a picture for one post of a post list. Only the start is
// asked for; the results arrive later through the documents the backend writes.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct JournalMusicRequest {
    QString customContext;
    QString mood;
    QString musicStyle;
    std::optional<QString> title;
    bool instrumental = false;
    std::optional<QString> vocalGender;
};

struct PostImageRequest {
    std::optional<QVariantMap> avatarData;
    std::optional<QString> imageDescription;
    std::optional<QString> postListId;
    int postNumber = 0;
    QString postText;
    std::optional<QVariantList> referenceImages;
    bool useReferenceImages = false;
};

class N8nWorkflowService {
public:
    static constexpr const char *kJournalMusicPath = "/n8n/execute/journal-music";
    static constexpr const char *kPostImagePath = "/n8n/execute/post-image";

    // The decoded answer when the workflow started (status 200 with a JSON object);
    // none otherwise. Never throws.
    static QCoro::Task<std::optional<QVariantMap>> triggerJournalMusicWorkflow(JournalMusicRequest request);
    static QCoro::Task<std::optional<QVariantMap>> triggerPostImageWorkflow(PostImageRequest request);

    // Times as ISO-8601 text, maps and lists converted in turn, other values by their
    // text form; null, texts, numbers and booleans as they are.
    static QVariant toJsonSafe(const QVariant &value);
    // "Music Style: …, Mood: …, Instrumental: Yes|No[, Vocal Gender: …]".
    static QString userPreferences(const JournalMusicRequest &request);
    // The avatar part of the journal music request from the three documents; none when
    // the private document is missing.
    static QVariantMap avatarData(const QString &id, const QVariantMap &privateDoc, const QVariantMap &publicDoc);
    // The body of the post image request.
    static QVariantMap postImageBody(const QString &uid, const PostImageRequest &request, const QString &now);
};

} // namespace qm
