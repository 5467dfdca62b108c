#pragma once
// The first frames of a composer card's videos: each video (by its id) is decoded at
// most once while the card lives, as a small JPEG (at most 300 wide, quality 60,
// given up after 8 s). `frames` maps a video id to its picture as a data address,
// or to "" once the frame could not be had; an id not in it is still loading.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class PostVideoFrames : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap frames READ frames NOTIFY framesChanged)

public:
    explicit PostVideoFrames(QObject *parent = nullptr);
    ~PostVideoFrames() override;

    QVariantMap frames() const { return m_frames; }
    // Starts the frame of the video unless it was started before.
    Q_INVOKABLE void request(const QString &videoId, const QString &url);
    // How many frames were started (each id once).
    int started() const { return int(m_started.size()); }

Q_SIGNALS:
    void framesChanged();

private:
    static QCoro::Task<void> decodeFrame(QString id, QString source, std::shared_ptr<bool> alive,
                                         QPointer<PostVideoFrames> self);
    QVariantMap m_frames;
    QHash<QString, bool> m_started;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
