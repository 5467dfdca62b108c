#pragma once
// The media of a run's review in the run sheet: artwork pictures and audio takes the
// person plays in place. `elementsOf` gives what is shown of the review's list (only
// maps whose address begins "https://"); ReviewTakes holds the one audio player of
// the view, made on the first play and released with it, and at most one take plays.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class QMediaPlayer;
class QAudioOutput;

namespace qm {

class ReviewTakes : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QVariantList media READ media WRITE setMedia NOTIFY mediaChanged)
    Q_PROPERTY(QVariantList elements READ elements NOTIFY mediaChanged)
    Q_PROPERTY(QString current READ current NOTIFY changed)
    Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool atEnd READ atEnd NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(double lengthMs READ lengthMs NOTIFY changed)

public:
    static constexpr const char *kArtworkFailed = "Artwork could not load. Open the editor to review it.";
    static constexpr const char *kPlayFailed = "Could not play this take. Try again or open the editor.";
    static constexpr const char *kLoadFailed = "Could not load this take. Try again or open the editor.";

    explicit ReviewTakes(QObject *parent = nullptr);
    ~ReviewTakes() override;

    // The shown elements, in order: {kind ("image", "audio" or the kind as given),
    // url, label (its own, else "Artwork" / "Audio take"), hint ("Play " and the label,
    // or "take" without one)}.
    static QVariantList elementsOf(const QVariantList &media);

    QVariantList media() const { return m_media; }
    void setMedia(const QVariantList &media);
    QVariantList elements() const { return m_elements; }
    QString current() const { return m_current; }
    bool hasPlayer() const { return m_player != nullptr; }
    bool playing() const;
    bool atEnd() const;
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    double positionMs() const;
    double lengthMs() const;

    // Plays the take, pauses it while it plays, or starts it over once it has ended.
    // Busy from the press until a new take's load has ended and it has started.
    Q_INVOKABLE void toggle(const QString &url);
    Q_INVOKABLE void seek(double ms);

signals:
    void mediaChanged();
    void changed();

private:
    void makePlayer();
    void fail(const char *words);
    void loadEnded(bool loaded);
    void playOrPause();
    static bool isLoaded(int status);

    QVariantList m_media;
    QVariantList m_elements;
    QString m_current;
    bool m_busy = false;
    bool m_loading = false;
    QString m_error;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};

} // namespace qm
