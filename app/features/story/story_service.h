#pragma once
// A story thread's stored messages (written by the backend under
// users/{uid}/Conversations/{id}/Messages, only read here), the thread cache and the
// thread index in the preferences store, the threads of a character or scene, a
// thread's settings, and the backend calls that change who can play a story, save a
// story's edits and upload its picture.
//
// Preferences keys (every one carries the signed-in uid):
//   "story_thread_v1_<uid>_<conversation>"  {"messages": [cached], "hasOlder": bool}
//   "story_threads_v1_<uid>"                {id: {"k", "e", "p" (120 characters), "at"}}, 200 at most
//   "local_chats_<uid>"                     the older local chat store, read only
// A thread's cache goes with its index entry when the index drops it, so caches of
// forgotten threads never pile up.
//
// Signed out, every function gives its empty result and writes nothing.

#include "features/story/story_records.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::story {

class StoryService {
public:
    static constexpr int kCacheLimit = 150;
    static constexpr int kIndexLimit = 200;
    static constexpr int kPreviewLimit = 120;
    static constexpr int kPageSize = 30;
    static constexpr int kNewerLimit = 60;
    static constexpr int kCloudThreadLimit = 50;
    static constexpr qint64 kCloudThreadWaitMs = 6'000;

    static QString cacheKey(const QString &uid, const QString &conversationId);
    static QString indexKey(const QString &uid);

    // ---- stored messages (store failures reach the caller) ----
    static QCoro::Task<QList<StoryMessage>> newest(QString conversationId, int limit = kPageSize);
    static QCoro::Task<QList<StoryMessage>> olderThan(QString conversationId, QDateTime time);
    static QCoro::Task<QList<StoryMessage>> newerThan(QString conversationId, QDateTime time);
    static QCoro::Task<QList<StoryMessage>> answerTo(QString conversationId, QString messageId);

    // ---- thread cache and index ----
    static std::optional<CachedThread> readCache(const QString &conversationId);
    static void writeCache(const QString &conversationId, const QList<StoryMessage> &messages, bool hasOlder);
    static void rememberThread(const QString &conversationId, const QString &entityId, StoryKind kind,
                               const QString &preview);
    static QCoro::Task<QList<StoryThreadEntry>> threadsFor(StoryKind kind, QString entityId);
    static QCoro::Task<std::optional<QString>> latestThreadFor(StoryKind kind, QString entityId);
    static QString newConversationId();
    static QList<StoryMessage> legacyLocal(const QString &conversationId);

    // ---- settings ----
    static QCoro::Task<StorySettings> loadSettings(QString conversationId);
    static QCoro::Task<std::optional<StorySettings>> saveSettings(QString conversationId, StorySettings settings);

    // ---- backend calls of the editors and the create sheet ----
    static QCoro::Task<VisibilityOutcome> setVisibility(StoryKind kind, QString entityId, bool isPublic,
                                                        bool confirmPeople = false);
    static QCoro::Task<void> updateEntity(StoryKind kind, QString entityId, bool confirmPeople, QVariantMap fields,
                                          std::optional<QString> pictureUrl = std::nullopt);
    static QCoro::Task<QString> uploadPicture(QString filePath);
    // Asks the backend to draw a new picture; done once it has accepted (the picture
    // itself comes later). A refusal raises StoryEditError.
    static QCoro::Task<void> redrawPicture(StoryKind kind, QString entityId);
    // The detail text of an answer's body, or fallback.
    static QString detail(const QByteArray &body, const QString &fallback);
    // "This names A", "This names A and B", "This names A, B and C".
    static QString peopleTitle(const QStringList &people);
    static QString peopleText(const QStringList &people, bool editing);
};

} // namespace qm::story
