#pragma once
// The chat's card for a song the agent made (QML AgentMusicCardState): its takes and
// the one shown, playing on the app-wide player, the progress and seeking, another
// take, publishing through the music library, sharing and the web music editor.
//
// The readers below take a media item as the chat records it and give the card's
// inputs; the per-take lists are index-aligned with the takes, a blank entry meaning
// "no such value for that take".

#include "models/agent/media_attachment.h"
#include "models/music_track.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SearchAgentController;

// ---- reading a song item ----
// The context text under key, trimmed, when it is a text that is not blank.
std::optional<QString> musicCtxString(const MediaAttachment &item, const QString &key);
// The context list under key with every entry that is not a text made "" (positions
// kept); an empty list when it is no list.
QStringList musicCtxStrings(const MediaAttachment &item, const QString &key);
QStringList musicTakesOf(const MediaAttachment &item);
// Whole seconds per take of musicTakesOf (none where unknown).
QList<std::optional<qint64>> musicDurationsOf(const MediaAttachment &item);
int musicTakeIndexOf(const MediaAttachment &item);
std::optional<QString> musicIdOf(const MediaAttachment &item);
std::optional<QString> musicExecutionIdOf(const MediaAttachment &item);
bool musicPublishedOf(const MediaAttachment &item);

// Whole minutes, ":" and two digits of seconds (185 s reads 3:05; below 0 reads 0:00).
QString musicClock(qint64 seconds);
// The track number within its generation a music id names ("…_track_3" gives 2); else index.
int musicTrackIndexInGeneration(const QString &musicId, int index);
// The website's music editor for a generation; "" for an empty id.
QString musicEditorAddress(const QString &executionId);

// The lengths of takes learned by any card, by address (at most 201: remembering one
// more while it holds over 200 empties it first).
class MusicTakeDurations {
public:
    static void remember(const QString &url, qint64 ms);
    static std::optional<qint64> known(const QString &url);
    static qsizetype size();
    static void clear();
};

// What the card needs of the music library (the library's controller, or a test's).
struct MusicCardLibrary {
    std::function<QCoro::Task<void>(MusicTrack)> play;
    // Publishes (true) or unpublishes a track of the library and reports whether that
    // was done; none where publishing is not wired here yet, and the card then offers
    // no Publish.
    std::function<QCoro::Task<bool>(MusicTrack, bool)> publish;
    std::function<QCoro::Task<std::optional<MusicTrack>>(std::optional<QString>, std::optional<QString>, int)> resolve;
    // How a take's length is measured when nothing knows it (at most 15 s).
    std::function<QCoro::Task<std::optional<qint64>>(QString)> probe;
};

class AgentMusicCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap attachment READ attachment WRITE setAttachment NOTIFY changed)
    Q_PROPERTY(QObject *chat READ chat WRITE setChat NOTIFY changed)
    Q_PROPERTY(bool pending READ pending WRITE setPending NOTIFY changed)

    Q_PROPERTY(int takeCount READ takeCount NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QString cover READ cover NOTIFY changed)
    Q_PROPERTY(QString barTitle READ barTitle NOTIFY changed)
    Q_PROPERTY(QString chip READ chip NOTIFY changed)
    Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool regenerateRunning READ regenerateRunning NOTIFY changed)
    Q_PROPERTY(bool canRegenerate READ canRegenerate NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY changed)
    Q_PROPERTY(bool publishReady READ publishReady NOTIFY changed)
    Q_PROPERTY(bool published READ published NOTIFY changed)
    Q_PROPERTY(bool publishing READ publishing NOTIFY changed)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString composingLine READ composingLine NOTIFY changed)
    Q_PROPERTY(QString downloadName READ downloadName NOTIFY changed)
    // The player, for this take only.
    Q_PROPERTY(bool isThisTake READ isThisTake NOTIFY playerChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playerChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY playerChanged)
    Q_PROPERTY(double totalMs READ totalMs NOTIFY playerChanged)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY playerChanged)
    Q_PROPERTY(double fill READ fill NOTIFY playerChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY playerChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY playerChanged)

public:
    static constexpr const char *kStillSaving = "Still saving to your library \u2014 try again in a moment.";
    // "Could not play this track." and kStillSaving stay this long.
    static constexpr int kShortNoticeMs = 4000;

    explicit AgentMusicCardState(QObject *parent = nullptr);
    ~AgentMusicCardState() override;

    // The library the cards use (tests give their own; the default plays, publishes and
    // unpublishes through the music library's controller).
    static void setLibrary(MusicCardLibrary library);
    static void setPublisher(std::function<QCoro::Task<bool>(MusicTrack, bool)> publish);
    static void resetLibrary();

    QVariantMap attachment() const { return m_attachment.toJson(); }
    void setAttachment(const QVariantMap &attachment);
    QObject *chat() const;
    void setChat(QObject *chat);
    bool pending() const { return m_pending; }
    void setPending(bool pending);

    QStringList takes() const;
    int takeCount() const { return int(takes().size()); }
    int index() const;
    QString url() const;
    QString shownMusicId() const;
    QString shownExecId() const;
    QString cover() const;
    QString barTitle() const;
    QString chip() const;
    QString displayTitle() const;
    std::optional<qint64> durationSec() const;
    bool regenerating() const;
    bool busy() const { return m_pending || regenerateRunning(); }
    bool regenerateRunning() const { return regenerating() || m_regeneratingHere; }
    bool canRegenerate() const;
    bool canDownload() const { return url().startsWith(QLatin1String("http")); }
    bool canEdit() const { return !shownExecId().trimmed().isEmpty(); }
    bool canPublish() const;
    bool publishReady() const;
    bool published() const;
    bool publishing() const { return m_publishing; }
    bool starting() const { return m_starting > 0; }
    QString error() const { return m_error; }
    QString composingLine() const;
    QString downloadName() const;

    bool isThisTake() const;
    bool playing() const;
    bool loading() const;
    double totalMs() const;
    double positionMs() const;
    double fill() const;
    QString positionText() const { return musicClock(qint64(positionMs() / 1000)); }
    QString totalText() const { return musicClock(qint64(totalMs() / 1000)); }

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void pick(int index);
    // Seeks to that share (0 to 1) of the take, when it is the player's current track.
    Q_INVOKABLE void seekTo(double fraction);
    Q_INVOKABLE void regenerate(const QString &title, const QString &style, const QString &lyrics);
    Q_INVOKABLE void setPublished(bool publish);
    Q_INVOKABLE void share();
    // Whether the tray's fields must be filled again (another take, or another number of
    // takes, since they were last filled); the values to fill them with.
    Q_INVOKABLE bool seedFields();
    Q_INVOKABLE QString seedTitle() const;
    Q_INVOKABLE QString seedStyle() const;
    Q_INVOKABLE QString seedLyrics() const;
    Q_INVOKABLE void openMusicInWebEditor();
    // The track handed to the player for the shown take.
    MusicTrack trackForPlayer() const;
    QSet<QString> publishedSet() const;

signals:
    void changed();
    void playerChanged();
    // A short message for the person (an error when isError).
    // A short message on the chat's notice; ms 0: its usual time.
    void notice(const QString &text, bool isError, int ms);

private:
    QStringList strings(const QString &key, const QStringList &fallback) const;
    std::optional<QString> at(const QStringList &list) const;
    QStringList songIds() const;
    void leaveShownTake();
    void learnShownDuration();
    QCoro::Task<void> play(MusicTrack track);
    QCoro::Task<void> runRegenerate(QString title, QString style, QString lyrics);
    QCoro::Task<void> runPublished(bool publish);
    QCoro::Task<void> runShare();

    MediaAttachment m_attachment;
    QPointer<SearchAgentController> m_chat;
    bool m_pending = false;
    std::optional<int> m_chosen;
    int m_starting = 0; // hand-offs to the player under way
    std::optional<QSet<QString>> m_publishedOverride;
    QString m_seedKey;
    bool m_regeneratingHere = false;
    bool m_publishing = false;
    QString m_error;
    std::optional<QVariantMap> m_override;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
