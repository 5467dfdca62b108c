#pragma once
// The older main-backend client of the journal: an entry sent for analysis, the soul
// state, and the refresh of the backend's current-avatar cache. It holds no state;
// callers make one where they need it.
//
// Success is a status from 200 to 299. processJournal waits at most 90 s (on the
// process clock) and fails (JournalApiError) with the body's "detail" text when the
// backend gives one, else with "Journal API Error: <status>".

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

class JournalApiError : public std::runtime_error {
public:
    explicit JournalApiError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class QuillmereApiService {
public:
    static constexpr qint64 kJournalTimeoutMs = 90'000;
    static constexpr qint64 kSoulTimeoutMs = 15'000;
    static constexpr const char *kTimedOut =
        "Analysis is taking longer than expected. Your entry is saved \u2014 try again in a moment.";

    struct JournalRequest {
        QString accountId;
        std::optional<QString> avatarId;
        std::optional<QString> avatarName;
        QString entryId;
        QString entryText;
        QString language = QStringLiteral("en");
        QVariantList pastEntries;
        QVariantMap preferences;
        std::optional<QString> location;
        std::optional<QString> imageUrl;
        std::optional<QString> videoUrl;
    };

    // The body of POST /journal, keys in the backend's order; sentAt is the time of sending.
    static QVariantMap journalBody(const JournalRequest &request, const QString &combinedUserId,
                                   const QDateTime &sentAt);
    // The reply object: an object as it is, a list's first object as {"analysis": it}.
    // Throws JournalApiError.
    static QVariantMap journalReply(int status, const QByteArray &body);

    // Throws JournalApiError (the backend's refusal, a time-out, a network failure).
    QCoro::Task<QVariantMap> processJournal(JournalRequest request);
    // The soul state of an avatar, or none (no id, 404, any failure, 15 s).
    QCoro::Task<std::optional<QVariantMap>> getConsciousnessState(QString avatarId, QString accountId);
    // Never fails; a refusal is only logged.
    QCoro::Task<void> updateCurrentAvatarCache(QString avatarId, QString accountId);

    // ---- characters and scenes drawn from the journal (the model answers through the
    // backend; 180 s each). kind is "character" or "scenario". Throw JournalApiError
    // with the body's "detail", else "<Kind> Topics API Error: <status>" and the like.
    static constexpr qint64 kGenerationTimeoutMs = 180'000;
    static constexpr int kJournalItemsSent = 10;
    // {"user_id", "journal_entries" (the first 10), "entry_count" 10, "user_preferences"
    // only when not empty}; a description body adds "selected_topic".
    static QVariantMap topicsBody(const QString &combinedUserId, const QVariantList &entries,
                                  const QString &preferences, const std::optional<QString> &selectedTopic = {});
    QCoro::Task<QVariantMap> generateTopicsFromJournal(QString kind, QVariantList entries, QString accountId,
                                                       QString preferences);
    QCoro::Task<QVariantMap> generateCharacterTopicsFromJournal(QVariantList entries, QString accountId,
                                                                QString preferences);
    QCoro::Task<QVariantMap> generateScenarioTopicsFromJournal(QVariantList entries, QString accountId,
                                                               QString preferences);
    QCoro::Task<QVariantMap> generateFromJournalAndTopic(QString kind, QVariantList entries, QString topic,
                                                         QString accountId, QString preferences);
    QCoro::Task<QVariantMap> generateCharacterFromJournalAndTopic(QVariantList entries, QString topic,
                                                                  QString accountId, QString preferences);
    QCoro::Task<QVariantMap> generateScenarioFromJournalAndTopic(QVariantList entries, QString topic, QString accountId,
                                                                 QString preferences);
    // {"description", "creator_id", "isPublic" false, "picture_url" only when given};
    // throws JournalApiError with the "detail" or "API Error: <status>".
    QCoro::Task<QVariantMap> createStory(QString kind, QString creatorId, QString description,
                                         std::optional<QString> pictureUrl);
    QCoro::Task<QVariantMap> createCharacter(QString creatorId, QString description, std::optional<QString> pictureUrl);
    QCoro::Task<QVariantMap> createScenario(QString creatorId, QString description, std::optional<QString> pictureUrl);
    // The body of POST /avatars/generate-image ("requested_style" trimmed, only when not blank).
    static QVariantMap avatarImageRequestBody(const QString &avatarName, const QString &description,
                                              const QString &referenceImageUrl, const QString &accountId,
                                              const std::optional<QString> &requestedStyle);
    // Never throws: the reply, or {"success": false, "error": ...}. 30 s.
    QCoro::Task<QVariantMap> generateAvatarImage(QString avatarName, QString description, QString referenceImageUrl,
                                                 QString accountId, std::optional<QString> requestedStyle);
    // Never throws: {"success": true}, or {"success": false, "error": ...}.
    QCoro::Task<QVariantMap> deleteAvatar(QString avatarId, QString accountId);

    // "<account>_<avatar>" from the "currentAvatar" map of the user document, else
    // "<account>_noavatar" (a pointer that is not a map, an id that is not text or a
    // failed read is logged). Never fails.
    static QCoro::Task<QString> combinedUserId(QString accountId);
};

} // namespace qm
