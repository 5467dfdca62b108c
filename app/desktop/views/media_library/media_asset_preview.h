#pragma once
// The full-size preview of one media library asset over the page: a picture to zoom
// and pan, a video that plays (directly when the service says it can, else from the
// smooth-playback copy it prepares, asked for every 2 s up to 300 s, each player
// prepared within 12 s), a sound with its position, or the file's name. The person
// steps through the page's list with the arrows. Every load carries a number: a load
// that is no longer the one on show changes nothing, and a player it prepared late is
// released at once.

#include "services/local/media/media_library.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// One player of the overlay: prepared for an address (false when it could not be),
// then played, paused and released.
class PreviewPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<bool> prepare(QString url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stopped: paused and back at the start.
    virtual void stop() { pause(); }
    virtual void seek(qint64 ms) = 0;
    virtual bool playing() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 lengthMs() const = 0;
    // Why the last prepare failed, in the player's words (empty when it does not say).
    virtual QString failureText() const { return {}; }
    // Where a video draws (a QML VideoOutput); nothing for sound.
    virtual void setVideoOutput(QObject *output) { Q_UNUSED(output); }

Q_SIGNALS:
    void stateChanged();
};

class MediaAssetPreviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the media library page")

    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString facts READ facts NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString fileUrl READ fileUrl NOTIFY changed)
    Q_PROPERTY(QString thumbUrl READ thumbUrl NOTIFY changed)
    Q_PROPERTY(bool isImage READ isImage NOTIFY changed)
    Q_PROPERTY(bool videoReady READ videoReady NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool hasAudioPlayer READ hasAudioPlayer NOTIFY changed)
    Q_PROPERTY(double sliderMax READ sliderMax NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(QString clock READ clock NOTIFY changed)
    Q_PROPERTY(double videoProgress READ videoProgress NOTIFY changed)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY changed)

public:
    static constexpr qint64 kPrepareMs = 12'000;

    // The neighbour of an asset one step away (+1, -1), or none.
    using Step = std::function<std::optional<LocalAsset>(const QString &id, int step)>;
    using PlayerMaker = std::function<PreviewPlayer *(QObject *parent, bool video)>;

    MediaAssetPreviewModel(LocalAsset asset, Step step, QObject *parent = nullptr);
    ~MediaAssetPreviewModel() override;

    // The players of the previews made after this (empty: the media players).
    static void setPlayerMakerForTests(PlayerMaker maker);

    Q_INVOKABLE void start();
    // Next (+1) or previous (-1).
    Q_INVOKABLE void go(int step);
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seek(double ms);
    // Seeks the video to a fraction (0..1) of its length.
    Q_INVOKABLE void seekVideo(double fraction);
    Q_INVOKABLE void resetZoom() { setZoom(1.0); }
    Q_INVOKABLE void reveal();
    // A key press: Escape, the arrows and Space act (true), others pass (false).
    Q_INVOKABLE bool key(int qtKey, bool repeat);
    Q_INVOKABLE void close();
    // The video's drawing surface, from the view.
    Q_INVOKABLE void attachVideoOutput(QObject *output);

    QCoro::Task<void> load();
    QCoro::Task<void> goNow(int step);

    // Formats: "0:05", "62:05".
    static QString clockText(qint64 ms);
    static QString factsOf(const LocalAsset &asset);

    QString name() const { return m_asset.name; }
    QString facts() const { return factsOf(m_asset); }
    QString assetId() const { return m_asset.id; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error.value_or(QString()); }
    bool preparing() const { return m_preparing; }
    // "loading", "error", "none", "image", "video", "audio", "file".
    QString stage() const;
    QString fileUrl() const { return m_info && m_info->fileUrl ? *m_info->fileUrl : QString(); }
    QString thumbUrl() const { return m_info && m_info->thumbUrl ? *m_info->thumbUrl : QString(); }
    bool isImage() const { return m_info && m_info->preview == QStringLiteral("image"); }
    bool isVideo() const { return m_info && m_info->preview == QStringLiteral("video"); }
    bool isAudio() const;
    bool videoReady() const { return m_video != nullptr; }
    bool playing() const;
    bool hasAudioPlayer() const { return m_audio != nullptr; }
    double sliderMax() const;
    double sliderValue() const;
    QString clock() const;
    // The played part of the video, 0..1 (0 without a length).
    double videoProgress() const;
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // The address the video player plays, for tests.
    QString playingUrl() const { return m_playingUrl; }

Q_SIGNALS:
    void changed();
    void closed();
    // The view takes the keyboard after its next frame when its focus lacks it: on
    // opening, once the info is in, once a video plays and after moving on.
    void claimKeyboard();

private:
    QCoro::Task<void> teardownPlayers();
    QCoro::Task<void> openVideo(quint64 serial);
    QCoro::Task<void> playViaProxy(quint64 serial);
    QCoro::Task<bool> tryPlay(QString url, quint64 serial);
    bool current(quint64 serial) const { return !m_closed && serial == m_serial; }
    PreviewPlayer *makePlayer(bool video);

    LocalAsset m_asset;
    Step m_step;
    PlayerMaker m_maker;
    quint64 m_serial = 0;
    std::optional<PreviewInfo> m_info;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_preparing = false;
    bool m_closed = false;
    bool m_started = false;
    QPointer<PreviewPlayer> m_video;
    QPointer<PreviewPlayer> m_audio;
    QPointer<QObject> m_videoOutput;
    QString m_playingUrl;
    double m_zoom = 1.0;
};

} // namespace qm
