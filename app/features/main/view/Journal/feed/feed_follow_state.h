#pragma once
// The follow pill of a post's author on the post page. It follows the live follow
// status of the author's avatar: nothing is offered before the first answer, nor while
// the person follows the avatar, nor with nobody signed in; "Follow" while the person
// does not follow it. A tap follows through the feed controller; the live status then
// turns and the pill goes. There is no unfollow here.

#include <QObject>
#include <QString>
#include <QtQmlIntegration>

#include <memory>

namespace qm {

class FollowStatusWatch;

class FeedFollowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY changed)
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
public:
    explicit FeedFollowState(QObject *parent = nullptr);
    ~FeedFollowState() override;

    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    // "Follow" is shown: someone is signed in, the status is known and not following.
    bool offered() const { return m_signedIn && m_known && !m_following; }

    Q_INVOKABLE void follow();

Q_SIGNALS:
    void changed();

private:
    QString m_avatarId;
    bool m_signedIn = false;
    bool m_known = false;
    bool m_following = false;
    std::unique_ptr<FollowStatusWatch> m_watch;
};

} // namespace qm
