#pragma once
// Starts the post picture workflow behind the main backend (a picture for one post of
// a post list) and holds the JSON-safe conversion that the workflow requests pass
// through; the journal music workflow has its client in services/music
// (JournalMusicWorkflow). Only the start is asked for; the results arrive later
// through the documents the backend writes.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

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
    static constexpr const char *kPostImagePath = "/n8n/execute/post-image";

    // The decoded answer when the workflow started (status 200 with a JSON object);
    // none otherwise. Never throws.
    static QCoro::Task<std::optional<QVariantMap>> triggerPostImageWorkflow(PostImageRequest request);

    // Times as ISO-8601 text, maps and lists converted in turn, other values by their
    // text form; null, texts, numbers and booleans as they are.
    static QVariant toJsonSafe(const QVariant &value);
    // The body of the post image request.
    static QVariantMap postImageBody(const QString &uid, const PostImageRequest &request, const QString &now);
};

} // namespace qm
