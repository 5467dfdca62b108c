#pragma once
// A compact player for one audio file kept in the object storage: it finds the
// file's download address, loads it into a player of its own and offers play and
// pause, a seek bar, back and forward by 10 seconds and four speeds.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class PlayerEngine;

class AudioPlayerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString audioUrl READ audioUrl WRITE setAudioUrl NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    // {"value", "label"} for 0.5x, 1.0x, 1.5x and 2.0x.
    Q_PROPERTY(QVariantList speeds READ speeds CONSTANT)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(QString downloadUrl READ downloadUrl NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)

public:
    static constexpr qint64 kSkipMs = 10'000;

    explicit AudioPlayerController(QObject *parent = nullptr);
    ~AudioPlayerController() override;

    QString audioUrl() const { return m_audioUrl; }
    // The first address given starts the loading.
    void setAudioUrl(const QString &url);
    bool isLoading() const { return m_isLoading; }
    bool isPlaying() const { return m_isPlaying; }
    double speed() const { return m_speed; }
    QVariantList speeds() const;
    double positionMs() const { return static_cast<double>(m_positionMs); }
    double durationMs() const { return static_cast<double>(m_durationMs); }
    QString positionText() const;
    QString durationText() const;
    QString downloadUrl() const { return m_downloadUrl; }
    QString lastError() const { return m_lastError; }
    PlayerEngine *engine() const { return m_audioPlayer.get(); }

    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seek(double positionMs);
    Q_INVOKABLE void back();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void setSpeed(double speed);

    // The download address of a stored file's address: a storage download address of
    // this program's storage as it is, a "gs://bucket/path" or a cloud download
    // address through the storage; none when no object can be found.
    static QCoro::Task<std::optional<QString>> resolve(QString audioUrl);
    // Resolves and opens the file; a failure is logged and told on a red snack bar.
    QCoro::Task<void> initAudioPlayer();
    static constexpr QRgb kLoadFailedRed = 0xFFF44336;

Q_SIGNALS:
    void changed();

private:
    void follow();

    QString m_audioUrl;
    bool m_isLoading = true;
    bool m_isPlaying = false;
    double m_speed = 1.0;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    QString m_downloadUrl;
    QString m_lastError;
    bool m_started = false;
    std::unique_ptr<PlayerEngine> m_audioPlayer;
    bool m_closing = false;
};

} // namespace qm
