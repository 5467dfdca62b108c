#pragma once
// Where a track's square artwork comes from, in this order: the picture bytes the
// track carries, the picture already read from its audio file (memory or disk cache
// only), its artwork address, and last, once per set of inputs, the picture read from
// the audio file itself (at most 15 s). Without an audio address a track stands in for
// that last step: the current avatar's first track with the same artwork address, else
// the track playing in the app-wide player. The picture is decoded at the size it is
// shown (HeroPalette::artworkDecodeEdge).
//
// The enhanced form (the trim dialog's larger tile) resolves once when first shown,
// has no stand-in, and reads the audio file's picture without a limit of its own (the
// music service's download limits apply); its picture is decoded at its natural size.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MusicArtworkState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString artworkUrl READ artworkUrl WRITE setArtworkUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString fileUrl READ fileUrl WRITE setFileUrl NOTIFY inputsChanged)
    Q_PROPERTY(QByteArray embeddedArt READ embeddedArt WRITE setEmbeddedArt NOTIFY inputsChanged)
    Q_PROPERTY(double edge READ edge WRITE setEdge NOTIFY inputsChanged)
    Q_PROPERTY(QString source READ source NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int decodeEdge READ decodeEdge NOTIFY inputsChanged)
    Q_PROPERTY(bool enhanced READ enhanced WRITE setEnhanced NOTIFY inputsChanged)

public:
    static constexpr qint64 kEmbeddedFetchLimitMs = 15'000;

    explicit MusicArtworkState(QObject *parent = nullptr);
    ~MusicArtworkState() override;

    QString artworkUrl() const { return m_artworkUrl; }
    void setArtworkUrl(const QString &url);
    QString fileUrl() const { return m_fileUrl; }
    void setFileUrl(const QString &url);
    QByteArray embeddedArt() const { return m_embedded; }
    void setEmbeddedArt(const QByteArray &bytes);
    double edge() const { return m_edge; }
    void setEdge(double edge);
    QString source() const { return m_source; }
    bool loading() const { return m_loading; }
    int decodeEdge() const;
    bool enhanced() const { return m_enhanced; }
    void setEnhanced(bool enhanced);
    bool embeddedFetchTried() const { return m_fetchTried; }

    static QString dataUrl(const QByteArray &bytes);

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    void restart();
    QCoro::Task<void> resolve(int generation);
    QCoro::Task<void> fetchEmbedded(int generation);
    void finish(int generation, const QString &source);

    QString m_artworkUrl;
    QString m_fileUrl;
    QByteArray m_embedded;
    double m_edge = 48;
    QString m_source;
    bool m_loading = false;
    bool m_fetchTried = false;
    bool m_enhanced = false;
    // The enhanced form has started its one resolution.
    bool m_resolvedOnce = false;
    bool m_scheduled = false;
    int m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
