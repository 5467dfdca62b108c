#pragma once
// The trim dialog of a music video: the clip of one track that the video is made
// from, chosen on a bar with two handles, a box that moves the whole clip and five
// length presets, with a creative brief. The dialog plays the track through an audio
// engine of its own (never the app-wide player), over and over within the clip.
//
// The clip is kept as fractions of the track: it opens on the first 30 s (the whole
// track when shorter) and is never shorter than 10 s on a track of 10 s or more. Its
// bounds in milliseconds are the fractions times the duration, fraction dropped.
//
//   MusicTrimState { id: trim }   trim.open(musicId)  ...  trim.result()  // the four-key map

#include "models/music_track.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class PlayerEngine;

class MusicTrimState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString trackTitle READ trackTitle NOTIFY openChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY openChanged)
    Q_PROPERTY(QString artworkUrl READ artworkUrl NOTIFY openChanged)
    Q_PROPERTY(QString fileUrl READ fileUrl NOTIFY openChanged)
    Q_PROPERTY(QByteArray embeddedArt READ embeddedArt NOTIFY openChanged)
    Q_PROPERTY(QString musicId READ musicId NOTIFY openChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(double startRatio READ startRatio NOTIFY changed)
    Q_PROPERTY(double endRatio READ endRatio NOTIFY changed)
    Q_PROPERTY(double playheadRatio READ playheadRatio NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)
    Q_PROPERTY(QString endLabel READ endLabel NOTIFY changed)
    Q_PROPERTY(QString durationLabel READ durationLabel NOTIFY changed)
    Q_PROPERTY(QVariantList presets READ presets NOTIFY changed)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY changed)
    Q_PROPERTY(QString brief READ brief WRITE setBrief NOTIFY changed)

public:
    static constexpr qint64 kMinTrimMs = 10'000;
    static constexpr qint64 kDefaultClipMs = 30'000;
    static constexpr qint64 kSkipMs = 10'000;
    static constexpr int kBriefLimit = 500;
    // Waiting for the engine to name the duration once the file is open.
    static constexpr qint64 kDurationWaitMs = 5'000;

    using EngineFactory = std::function<std::unique_ptr<PlayerEngine>()>;

    explicit MusicTrimState(QObject *parent = nullptr);
    ~MusicTrimState() override;

    // The engine the next open() plays with (tests give a scripted one).
    void setEngineFactory(EngineFactory factory) { m_factory = std::move(factory); }

    // Opens the dialog on one of the library's tracks (false when none has the id).
    Q_INVOKABLE bool open(const QString &musicId);
    void openTrack(const MusicTrack &track);
    // Closes the dialog whatever the way; its engine is released.
    Q_INVOKABLE void close();
    // The clip and the brief ("start_ms", "end_ms", "duration_ms", "creative_brief");
    // an empty map unless the clip is long enough.
    Q_INVOKABLE QVariantMap result() const;

    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void skipBack();
    Q_INVOKABLE void skipForward();
    // Drags: dx of the bar's width.
    Q_INVOKABLE void dragStart(double dx, double width);
    Q_INVOKABLE void dragEnd(double dx, double width);
    Q_INVOKABLE void dragBox(double dx, double width);
    Q_INVOKABLE void setDurationPreset(int seconds);
    void updateStartTrim(double ratio);
    void updateEndTrim(double ratio);

    bool isOpen() const { return m_open; }
    QString trackTitle() const;
    QString artist() const;
    QString artworkUrl() const { return m_track.artworkUrl.value_or(QString()); }
    QString fileUrl() const { return m_track.url; }
    QByteArray embeddedArt() const { return m_track.embeddedArt.value_or(QByteArray()); }
    QString musicId() const { return m_track.musicId.value_or(QString()); }
    bool loading() const { return m_loading; }
    bool playing() const { return m_playing; }
    QString error() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    double startRatio() const { return m_startRatio; }
    double endRatio() const { return m_endRatio; }
    double minTrimRatio() const { return m_minTrimRatio; }
    qint64 durationMs() const { return m_durationMs; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 startMs() const;
    qint64 endMs() const;
    qint64 selectedMs() const { return endMs() - startMs(); }
    double playheadRatio() const;
    QString startLabel() const { return formatDuration(startMs()); }
    QString endLabel() const { return formatDuration(endMs()); }
    QString durationLabel() const { return QStringLiteral("Duration: ") + formatDuration(selectedMs()); }
    QVariantList presets() const;
    bool canGenerate() const { return selectedMs() >= kMinTrimMs; }
    QString brief() const { return m_brief; }
    void setBrief(const QString &brief);
    PlayerEngine *engine() const { return m_engine.get(); }

    // "m:ss" below an hour, else "h:mm:ss".
    static QString formatDuration(qint64 ms);

Q_SIGNALS:
    void changed();
    void openChanged();

private:
    QCoro::Task<void> initAudio();
    void onPosition(qint64 positionMs);
    void onState();
    void release();

    EngineFactory m_factory;
    std::unique_ptr<PlayerEngine> m_engine;
    MusicTrack m_track;
    bool m_open = false;
    int m_generation = 0;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    double m_startRatio = 0.0;
    double m_endRatio = 1.0;
    double m_minTrimRatio = 0.0;
    bool m_loading = true;
    bool m_playing = false;
    std::optional<QString> m_error;
    QString m_brief;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
