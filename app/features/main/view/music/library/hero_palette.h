#pragma once
// The library hero's two background colours, taken from the featured track's
// picture: the picture is scaled to 100 x 100, its pixels quantised into at most six
// colours (median cut over RGB), and the most common one is the dominant colour; the
// accent is the most common vibrant colour (saturated, neither dark nor pale), else
// the most common muted one. Pairs are kept for the life of the process by image key
// (the artwork address, else the audio address); only complete pairs are kept.
//
// The artwork's decode size is here too: the edge in pixels is the edge length times
// the device pixel ratio (3 when no window is known), rounded, kept within 48 to 1024.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct HeroColours {
    std::optional<QColor> dominant;
    std::optional<QColor> vibrant;
    std::optional<QColor> muted;
    std::optional<QColor> accent() const { return vibrant ? vibrant : muted; }
};

class HeroPalette {
public:
    static constexpr int kSampleEdge = 100;
    static constexpr int kMaxColours = 6;
    // Works on a copy scaled to 100 x 100; a null image gives no colours.
    static HeroColours extract(const QImage &image);
    // The colours with their pixel counts, most common first (at most six).
    static QList<std::pair<QColor, int>> quantise(const QImage &sample, int maxColours);
    static int artworkDecodeEdge(double edge, std::optional<double> devicePixelRatio);

    static std::optional<std::pair<QColor, QColor>> cached(const QString &key);
    static void remember(const QString &key, const QColor &dominant, const QColor &accent);
    static void clearCacheForTests();
};

// The hero's palette step for QML: give the featured track's addresses (and its
// embedded picture, when it has one); resolved turns true when the step for the
// current key has ended, and the colours stay as they were until new ones are known.
class HeroPaletteState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString artworkUrl READ artworkUrl WRITE setArtworkUrl NOTIFY inputsChanged)
    Q_PROPERTY(QString fileUrl READ fileUrl WRITE setFileUrl NOTIFY inputsChanged)
    Q_PROPERTY(QByteArray embeddedArt READ embeddedArt WRITE setEmbeddedArt NOTIFY inputsChanged)
    Q_PROPERTY(QColor dominant READ dominant NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(bool hasDominant READ hasDominant NOTIFY changed)
    Q_PROPERTY(bool hasAccent READ hasAccent NOTIFY changed)
    Q_PROPERTY(bool resolved READ resolved NOTIFY changed)

public:
    explicit HeroPaletteState(QObject *parent = nullptr);
    ~HeroPaletteState() override;

    QString artworkUrl() const { return m_artworkUrl; }
    void setArtworkUrl(const QString &url);
    QString fileUrl() const { return m_fileUrl; }
    void setFileUrl(const QString &url);
    QByteArray embeddedArt() const { return m_embedded; }
    void setEmbeddedArt(const QByteArray &bytes);
    QColor dominant() const { return m_dominant.value_or(QColor()); }
    QColor accent() const { return m_accent.value_or(QColor()); }
    bool hasDominant() const { return m_dominant.has_value(); }
    bool hasAccent() const { return m_accent.has_value(); }
    bool resolved() const { return m_resolved; }
    QString imageKey() const { return m_key; }

Q_SIGNALS:
    void inputsChanged();
    void changed();

private:
    void schedule();
    QCoro::Task<void> extractPalette();

    QString m_artworkUrl;
    QString m_fileUrl;
    QByteArray m_embedded;
    QString m_key;
    std::optional<QColor> m_dominant;
    std::optional<QColor> m_accent;
    bool m_resolved = false;
    bool m_scheduled = false;
    int m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
