#pragma once
// Pictures of the chat's cards, loaded without a word on the console (QML
// QuietImageLoader, drawn by QuietImage.qml). A picture that fails to load makes the
// loader's status Error and the card shows its failed state; nothing is printed.
//
// The loader fetches a web address (or reads a file of own storage), decodes it on a
// worker at no more than decodeWidth pixels wide and hands it to an Image through the
// "quiet" image provider. Decoded pictures are kept by address and width (about 96 MB
// of the least recently used), so a card scrolled back or a take stepped back to is
// not loaded again.

#include <QImage>
#include <QObject>
#include <QQmlParserStatus>
#include <QSize>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class QuietImageLoader : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // An address a card may load (see resolveMediaUrl); anything else is an error.
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(int decodeWidth READ decodeWidth WRITE setDecodeWidth NOTIFY addressChanged)
    // With a height too (a picture that fills its box, cut to it), the picture is decoded
    // just large enough to cover decodeWidth x coverHeight and cut to that size around
    // its middle, so drawing it copies pixels instead of scaling them on every frame.
    Q_PROPERTY(int coverHeight READ coverHeight WRITE setCoverHeight NOTIFY addressChanged)
    // "image://quiet/<n>" once the picture is decoded; "" before and after a failure.
    Q_PROPERTY(QString source READ source NOTIFY statusChanged)
    // The values of Image.Status: Null 0, Ready 1, Loading 2, Error 3.
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    // The decoded picture's size and the size it has in its file.
    Q_PROPERTY(QSize size READ size NOTIFY statusChanged)
    Q_PROPERTY(QSize originalSize READ originalSize NOTIFY statusChanged)

public:
    enum Status { Null = 0, Ready = 1, Loading = 2, Error = 3 };
    static constexpr qint64 kFetchTimeoutMs = 30'000;
    static constexpr qint64 kCacheBytes = 96ll * 1024 * 1024;

    explicit QuietImageLoader(QObject *parent = nullptr);
    ~QuietImageLoader() override;

    QString address() const { return m_address; }
    void setAddress(const QString &address);
    int decodeWidth() const { return m_decodeWidth; }
    void setDecodeWidth(int width);
    int coverHeight() const { return m_coverHeight; }
    void setCoverHeight(int height);
    QString source() const { return m_source; }
    int status() const { return m_status; }
    QSize size() const { return m_size; }
    QSize originalSize() const { return m_originalSize; }

    void classBegin() override {}
    void componentComplete() override;

    // The decoded picture of a loaded address, when the cache holds it (tests).
    static bool cached(const QString &address, int decodeWidth, int coverHeight = 0);
    // Drops every decoded picture (the logout; tests).
    static void clearCache();
    // Decodes bytes at no more than maxWidth pixels wide; the file's own size in
    // *original. A null image when the bytes are not a picture.
    static QImage decode(const QByteArray &bytes, int maxWidth, QSize *original);
    // Decodes bytes to exactly `box`: scaled (never beyond the file's own size) until it
    // covers the box, then cut around the middle; a smaller file is cut to the part of
    // the box it can fill. A null image when the bytes are not a picture.
    static QImage decodeCovering(const QByteArray &bytes, QSize box, QSize *original);

signals:
    void addressChanged();
    void statusChanged();

private:
    void restart();
    void restartNow();
    void setResult(int status, const QString &key);
    QCoro::Task<void> load(QString address, int width, int coverHeight, quint64 generation);

    QString m_address;
    int m_decodeWidth = 0;
    int m_coverHeight = 0;
    QString m_source;
    QString m_pinned;
    int m_status = Null;
    QSize m_size;
    QSize m_originalSize;
    bool m_complete = false;
    bool m_restartQueued = false;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
