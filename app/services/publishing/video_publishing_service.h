#pragma once
// Publishes a short video made in the application (a "loop") to the public short-video
// feed: the still picture and the video go to storage first, then the public document
// videos/{id}, then the main backend is asked for its recommendation index. A failure
// before the document exists removes what was stored; a failed index never fails a
// publish. Also deletes a published video with its files and its index entry.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class VideoPublishError : public std::runtime_error {
public:
    explicit VideoPublishError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class VideoPublishingService {
public:
    static constexpr const char *kEmbeddingPath = "/videos/embedding/generate";
    static constexpr const char *kVideoPrefix = "/videos/";

    // The new document's id. Throws VideoPublishError with the words for the person.
    static QCoro::Task<QString> publishLoop(QString caption, QString sceneText, std::optional<QString> thumbnailFile,
                                            QString videoFile);
    // Each gives the stored object's address. Throw std::runtime_error.
    static QCoro::Task<QString> uploadThumbnailToStorage(QString file);
    static QCoro::Task<QString> uploadVideoToStorage(QString file);
    static QCoro::Task<QString> createLoopDocument(QString caption, QString sceneText,
                                                   std::optional<QString> thumbnailUrl, QString videoUrl);
    // True when the backend accepted it; never throws.
    static QCoro::Task<bool> generateEmbedding(QString creatorId, QString documentId, QString sceneText,
                                               std::optional<QString> thumbnailUrl, QString videoUrl);
    // The document first; the files and the index entry after it, each on a best-effort
    // basis. Throws VideoPublishError when the document cannot be deleted.
    static QCoro::Task<void> deleteLoop(QString documentId, QString videoUrl, QString thumbnailUrl);
    // Removes one stored object of our own storage by its address; never fails.
    static QCoro::Task<void> deleteOrphanedVideo(QString address);

    // The words a publish failure reaches the person with.
    static QString failureMessage(const QString &error);
};

} // namespace qm
