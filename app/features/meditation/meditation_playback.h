#pragma once
// One open meditation on the meditation screen: its player, started from a cached
// file or from a MeditationAudioSource while the audio still downloads (served to the
// engine through a loopback MeditationStreamBridge), the word being spoken, the
// controls, the move from the stream onto the finished file, and the end of a
// session, which adds the time listened to the person's meditation hours.
//
// The hours are added as increments on the user document's
// "currentAvatar.meditation_hours" and the avatar's own "meditation_hours" together,
// so neither a second session ending at the same time nor the avatar switch's rewrite
// of "currentAvatar" from the avatar document loses time.

#include "services/meditation/meditation_records.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MeditationAudioSource;
class MeditationService;
class MeditationStreamBridge;
class PlayerEngine;

class MeditationPlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the meditation screen's controller")
    Q_PROPERTY(bool inSession READ inSession NOTIFY stateChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool awaitingStream READ awaitingStream NOTIFY stateChanged)
    Q_PROPERTY(bool endDialogShowing READ endDialogShowing NOTIFY stateChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY stateChanged)
    // The media tag of the source playing: the stream's while it plays from the stream,
    // empty on a file.
    Q_PROPERTY(QString sourceTag READ sourceTag NOTIFY stateChanged)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY positionChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    Q_PROPERTY(int currentWordIndex READ currentWordIndex NOTIFY currentWordChanged)
    Q_PROPERTY(QVariantList words READ words NOTIFY wordsChanged)
    Q_PROPERTY(bool hasWords READ hasWords NOTIFY wordsChanged)
public:
    static constexpr qint64 kReadyWaitMs = 60'000;
    static constexpr qint64 kSkipMs = 10'000;
    static constexpr qint64 kRealEndMarginMs = 5'000;
    static constexpr qint64 kSwapSettleMs = 250;

    using EngineFactory = std::function<std::unique_ptr<PlayerEngine>()>;
    // Tests: the engine the next playback creates (libmpv's by default).
    static void setEngineFactory(EngineFactory factory);

    explicit MeditationPlayback(std::shared_ptr<MeditationService> service, QObject *parent = nullptr);
    ~MeditationPlayback() override;

    bool inSession() const { return m_inSession; }
    bool isPlaying() const { return m_isPlaying; }
    bool awaitingStream() const { return m_awaitingStream; }
    bool endDialogShowing() const { return m_endDialogShowing; }
    QString statusLine() const;
    QString sourceTag() const;
    qint64 positionMs() const { return m_positionMs; }
    qint64 durationMs() const { return m_durationMs; }
    QString positionText() const { return formatDuration(m_positionMs); }
    int currentWordIndex() const { return m_currentWordIndex; }
    QVariantList words() const { return m_words; }
    bool hasWords() const { return !m_words.isEmpty(); }
    PlayerEngine *engine() const { return m_player.get(); }
    // The words as centred running text with word current: those before it in
    // highlight at 40% over background, it in full and larger, the rest at 20%; a
    // pause is an empty line. wordOffset gives where a word begins in that text.
    Q_INVOKABLE QString wordsHtml(const QColor &highlight, const QColor &background, int current) const;
    Q_INVOKABLE int wordOffset(int index) const;
    std::shared_ptr<MeditationAudioSource> audioSource() const { return m_audioSource; }

    // MM:SS (75 s read 01:15).
    static QString formatDuration(qint64 ms);

    // The player view is shown (a session opens, before its audio is ready).
    void setInSession(bool on);
    void setAwaitingStream(bool on);
    // The stream source of a new generation; the one before it is disposed.
    void adoptSource(std::shared_ptr<MeditationAudioSource> source);

    // Opens the session and starts playing, from its cached file or from source. Never
    // fails: what went wrong is reported through failed().
    QCoro::Task<void> loadSession(MeditationSession session, std::shared_ptr<MeditationAudioSource> source = {});
    // Moves the player from the stream onto the finished cache file, at the same
    // position, playing unless the person paused.
    QCoro::Task<void> swapToCachedFile();

    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void skipBack();
    Q_INVOKABLE void skipForward();
    // The back arrow: asks whether to end, counting the position reached; with no
    // session open any more it asks the screen to close (leaveAsked).
    Q_INVOKABLE void requestEnd();
    void showEndSessionDialog(std::optional<qint64> creditedMs = std::nullopt);
    // The end-session dialog's answer: true is "End Session", false "Continue" (or a
    // dismissal).
    Q_INVOKABLE void answerEndDialog(bool endSession);
    // Adds ms (whole seconds) to the meditation hours; failures change nothing.
    QCoro::Task<void> updateMeditationHours(qint64 ms);

Q_SIGNALS:
    void stateChanged();
    void positionChanged();
    void currentWordChanged();
    void wordsChanged();
    // The opening is over (played or failed): the screen leaves its loading view.
    void loadingFinished();
    // For the error snack bar.
    void failed(const QString &message);
    // The back arrow was tapped with no session open: the screen closes.
    void leaveAsked();
    // "End Session" was chosen: back to the dashboard.
    void sessionEnded();
    // The hours of an ended session were written (or left alone); tests wait for it.
    void hoursSettled();

private:
    void ensurePlayer();
    void onPlayerState();
    void onPlayerPosition(qint64 ms);
    void onPlayerDuration();
    void endCheck();
    void updateCurrentWord();
    void refreshWords();
    void setPosition(qint64 ms);
    void seekTo(qint64 ms);
    void log(const QString &line) const;

    std::shared_ptr<MeditationService> m_service;
    std::unique_ptr<PlayerEngine> m_player;
    std::shared_ptr<MeditationAudioSource> m_audioSource;
    std::unique_ptr<MeditationStreamBridge> m_bridge;
    bool m_isPlaying = false;
    bool m_inSession = false;
    bool m_endDialogShowing = false;
    bool m_completionHandled = false;
    bool m_awaitingStream = false;
    bool m_isSwappingSource = false;
    bool m_userPaused = false;
    bool m_inEndCheck = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    int m_currentWordIndex = -1;
    qint64 m_countedMs = 0;
    QVariantList m_words;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
