#pragma once
// StoryController holds one story thread while the story screen shows it: it opens
// the thread from the local cache, catches up with the stored messages, runs turns
// over the turn stream and applies their events as they arrive, keeps the person's
// messages that are on their way or failed, finds the answer of a cut-off turn in the
// store (12 looks: after 2 s, then every 5 s), pages older messages in and keeps the
// thread's settings. The screen creates one per thread, calls open() and dispose().
//
// QML reads messages (a list of maps: id, isUser, content, time, status
// "sending"/"sent"/"failed", chosen, result, choices), liveText, live, awaitingMoves,
// moves, notice, opening, loadingOlder, settings and canAct.

#include "features/story/story_records.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {
class CancellationToken;
}

namespace qm::story {

struct TurnRequest;

class StoryController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList messages READ messagesForView NOTIFY messagesChanged)
    Q_PROPERTY(QString liveText READ liveText NOTIFY liveChanged)
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    Q_PROPERTY(bool awaitingMoves READ awaitingMoves NOTIFY liveChanged)
    Q_PROPERTY(QVariantList moves READ movesForView NOTIFY movesChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
    Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY loadingOlderChanged)
    Q_PROPERTY(QVariantMap settings READ settingsForView NOTIFY settingsChanged)
    Q_PROPERTY(bool canAct READ canAct NOTIFY canActChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY openingChanged)
    Q_PROPERTY(QString conversationId READ conversationId NOTIFY openingChanged)

public:
    static constexpr const char *kNoAvatar = "Pick an avatar first \u2014 stories are played as your avatar.";
    static constexpr int kLooks = 12;
    static constexpr qint64 kFirstLookMs = 2'000;
    static constexpr qint64 kLookMs = 5'000;
    static constexpr qint64 kSameContentMs = 120'000;

    using TurnRunner = std::function<QCoro::Task<void>(TurnRequest, std::function<void(const QVariantMap &)>,
                                                       std::shared_ptr<CancellationToken>)>;
    using AvatarSource = std::function<QCoro::Task<std::optional<QString>>()>;

    StoryController(StoryKind kind, QString entityId, std::optional<QString> threadId = std::nullopt,
                    bool fresh = false, QObject *parent = nullptr);
    ~StoryController() override;

    // Seams for tests; empty restores the real ones.
    static void setTurnRunner(TurnRunner runner);
    static void setAvatarSource(AvatarSource source);

    QCoro::Task<void> open();
    QCoro::Task<void> send(QString text, std::optional<StoryMove> move = std::nullopt);
    QCoro::Task<void> retry(QString messageId);
    QCoro::Task<void> letItUnfold();
    QCoro::Task<void> loadOlder();
    QCoro::Task<bool> updateSettings(StorySettings settings);
    QCoro::Task<void> loadSettings();
    void dispose();

    // The same, started from QML without waiting.
    Q_INVOKABLE void start();
    Q_INVOKABLE void sendText(const QString &text);
    Q_INVOKABLE void pickMove(int index);
    Q_INVOKABLE void retryMessage(const QString &messageId);
    Q_INVOKABLE void unfold();
    Q_INVOKABLE void fetchOlder();
    Q_INVOKABLE void clearNotice();

    // Merges incoming messages into current (same id, else same content within 120 s
    // or with a "legacy-" id), sorted by time.
    static QList<StoryMessage> merged(const QList<StoryMessage> &current, const QList<StoryMessage> &incoming);
    static QVariantMap viewOf(const StoryMessage &message);

    const QList<StoryMessage> &messages() const { return m_messages; }
    QVariantList messagesForView() const;
    QString liveText() const { return m_liveText; }
    bool live() const { return m_live; }
    bool awaitingMoves() const { return m_awaitingMoves; }
    const QList<StoryMove> &moves() const { return m_moves; }
    QVariantList movesForView() const;
    std::optional<QString> notice() const { return m_notice; }
    QString noticeText() const { return m_notice.value_or(QString()); }
    bool opening() const { return m_opening; }
    bool loadingOlder() const { return m_loadingOlder; }
    const StorySettings &settings() const { return m_settings; }
    QVariantMap settingsForView() const { return m_settings.toMap(); }
    bool canAct() const { return !m_live && !m_opening; }
    bool ready() const { return m_ready; }
    bool hasOlder() const { return m_hasOlder; }
    bool settingsSaved() const { return m_settingsSaved; }
    QString conversationId() const { return m_conversationId; }
    bool disposed() const { return m_disposed; }

Q_SIGNALS:
    void messagesChanged();
    void liveChanged();
    void movesChanged();
    void noticeChanged();
    void openingChanged();
    void loadingOlderChanged();
    void settingsChanged();
    void canActChanged();

private:
    QCoro::Task<void> runTurn(std::optional<StoryMessage> message);
    QCoro::Task<void> catchUp();
    QCoro::Task<bool> recover(std::optional<StoryMessage> message);
    QCoro::Task<void> awaitInFlight(std::optional<QDateTime> since);
    QCoro::Task<bool> backfill(std::optional<QDateTime> since);
    void complete(const std::optional<StoryMessage> &message, const QVariantMap &event);
    void fail(const std::optional<StoryMessage> &message, const QString &text);
    void markSettingsSaved();
    void showMovesFromLast();
    void saveCache();
    void remember(const QString &preview);
    void setMessages(QList<StoryMessage> messages);
    void setLive(bool live, bool awaiting);
    void setMoves(QList<StoryMove> moves);
    void setNotice(std::optional<QString> notice);
    void setOpening(bool opening);
    void replaceMessage(const QString &id, const StoryMessage &with);
    bool hasStoryteller() const;
    std::optional<QDateTime> lastSettledTime() const;
    bool gone(const std::weak_ptr<int> &guard) const { return guard.expired() || m_disposed; }

    StoryKind m_kind;
    QString m_entityId;
    std::optional<QString> m_requestedThread;
    bool m_fresh = false;

    QList<StoryMessage> m_messages;
    QString m_liveText;
    bool m_live = false;
    bool m_awaitingMoves = false;
    QList<StoryMove> m_moves;
    std::optional<QString> m_notice;
    bool m_opening = true;
    bool m_loadingOlder = false;
    StorySettings m_settings;
    QString m_conversationId;
    std::optional<QString> m_avatarId;
    bool m_hasOlder = false;
    bool m_settingsSaved = false;
    bool m_settingsPending = false;
    bool m_ready = false;
    bool m_disposed = false;
    std::shared_ptr<CancellationToken> m_turnCancel;
    std::shared_ptr<int> m_guard = std::make_shared<int>(0);
};

} // namespace qm::story
