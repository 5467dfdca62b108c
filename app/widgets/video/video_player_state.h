#pragma once
// The state behind the inline video player (VideoPlayerWidget): it opens the
// source (a web address when it starts with "http://" or "https://", written in
// lower case, else a file path), initialises the player, sets its looping, starts
// it when autoplay is on, and tells the view whether it is loading, playing or
// failed, with the position and duration for the progress strip.
//
// A new source releases the old player at once and loads the new one; a late
// outcome of a replaced player is ignored. Autoplay and looping are read when a
// source is loaded: changing them alone changes nothing until the next source.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "widgets/video/video_backend.h"

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class VideoPlayerState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool autoplay READ autoplay WRITE setAutoplay NOTIFY settingsChanged)
    Q_PROPERTY(bool looping READ looping WRITE setLooping NOTIFY settingsChanged)
    Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)

    Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY stateChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)

    Q_PROPERTY(bool playing READ playing NOTIFY valueChanged)
    // Milliseconds, shown to QML as numbers (double): Qt 6.4's QML tooling has no
    // type for 64-bit integer properties.
    Q_PROPERTY(double positionMs READ positionMs NOTIFY valueChanged)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY valueChanged)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY valueChanged)
    // position / duration in whole milliseconds, 0 while the duration is under 1 ms.
    Q_PROPERTY(double progress READ progress NOTIFY valueChanged)

public:
    explicit VideoPlayerState(QObject *parent = nullptr);
    ~VideoPlayerState() override;

    // Tests: how players are made (nullptr: Qt Multimedia again).
    static void setBackendFactory(VideoBackendFactory factory);
    // Whether a source is opened as a web address.
    static bool isNetworkSource(const QString &source);
    // position / duration, or 0 when the duration is under one millisecond.
    static double progressFraction(qint64 positionMs, qint64 durationMs);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    bool autoplay() const { return m_autoplay; }
    void setAutoplay(bool autoplay);
    bool looping() const { return m_looping; }
    void setLooping(bool looping);
    QObject *videoOutput() const { return m_videoOutput; }
    void setVideoOutput(QObject *output);

    bool hasPlayer() const { return m_backend != nullptr; }
    bool initialized() const { return m_initialized; }
    bool failed() const { return m_failed; }
    QString errorText() const { return m_errorText; }

    bool playing() const { return m_value.playing; }
    qint64 positionMs() const { return m_value.positionMs; }
    qint64 durationMs() const { return m_value.durationMs; }
    double aspectRatio() const { return m_value.aspectRatio; }
    double progress() const { return progressFraction(m_value.positionMs, m_value.durationMs); }

    VideoBackend *backend() const { return m_backend.get(); }

    // A tap on the video: pause when playing, else play.
    Q_INVOKABLE void togglePlayPause();
    // Moves to that share (0 to 1, clamped) of the duration, in whole milliseconds;
    // nothing before the video is ready or while its duration is unknown.
    Q_INVOKABLE void seekTo(double fraction);
    // The position seekTo(fraction) asks for: fraction × duration, rounded.
    static qint64 seekTarget(double fraction, qint64 durationMs);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void sourceChanged();
    void settingsChanged();
    void videoOutputChanged();
    void stateChanged();
    void valueChanged();

private:
    void load();
    void release();
    void refreshValue();
    QCoro::Task<void> initializeVideo(quint64 generation, QString source);

    QString m_source;
    bool m_autoplay = true;
    bool m_looping = false;
    QPointer<QObject> m_videoOutput;
    bool m_complete = true;

    std::unique_ptr<VideoBackend> m_backend;
    quint64 m_generation = 0;
    bool m_initialized = false;
    bool m_failed = false;
    QString m_errorText;
    VideoValue m_value;
};

} // namespace qm
