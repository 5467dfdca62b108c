#pragma once
// The follow pill of a reel's audio row: whether the person follows the reel's
// creator avatar, live from the follow status stream (false until its first value),
// and the tap that follows or unfollows. One request per avatar at a time: a tap
// while one runs is ignored, so a quick second tap never counts a follower twice.
// The pill changes only when the stream reports the new state.

#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {
class FollowStatusWatch;
}

namespace qm::reels {

class ReelFollowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY avatarIdChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit ReelFollowState(QObject *parent = nullptr);
    ~ReelFollowState() override;

    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    bool following() const { return m_following; }
    bool busy() const;

    Q_INVOKABLE void toggle();
    // Follows or unfollows as the pill shows; false when a request for the avatar was
    // already running (nothing is sent).
    QCoro::Task<bool> toggleNow();
    // Whether a request for the avatar runs (from any pill).
    static bool requestRunning(const QString &avatarId);

Q_SIGNALS:
    void avatarIdChanged();
    void followingChanged();
    void busyChanged();

private:
    static QSet<QString> &running();
    QString m_avatarId;
    bool m_following = false;
    std::unique_ptr<FollowStatusWatch> m_watch;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm::reels
