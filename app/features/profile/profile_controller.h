#pragma once
// The avatar profile's state: which avatar and owner are shown (the person's own
// current avatar when no argument is given), what is read for them and in which order,
// the counts and engagement totals, the private rule, the halo behind the portrait, the
// cover's luminance that chooses the header's foreground, and the own profile's
// snapshot that paints the page before anything is read. A newer load stops every
// older one at its next step, and so does a change of the signed-in person.
//
// It also carries the header's actions: follow (one request per avatar at a time),
// share, report, block and starting a chat.

#include "features/profile/profile_values.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {
class ListenerRegistration;
}

namespace qm {

class FollowStatusWatch;

class ProfileController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY argumentsChanged)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY argumentsChanged)
    Q_PROPERTY(QString targetAvatarId READ targetAvatarId NOTIFY changed)
    Q_PROPERTY(QString targetUserId READ targetUserId NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName NOTIFY changed)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl NOTIFY changed)
    Q_PROPERTY(QString coverImageUrl READ coverImageUrl NOTIFY changed)
    Q_PROPERTY(QString avatarDescription READ avatarDescription NOTIFY changed)
    Q_PROPERTY(int followers READ followers NOTIFY changed)
    Q_PROPERTY(int following READ following NOTIFY changed)
    Q_PROPERTY(int totalSongs READ totalSongs NOTIFY changed)
    Q_PROPERTY(int totalPlays READ totalPlays NOTIFY changed)
    Q_PROPERTY(int totalLikes READ totalLikes NOTIFY changed)
    Q_PROPERTY(int publishedSongs READ publishedSongs NOTIFY changed)
    Q_PROPERTY(int publishedLoops READ publishedLoops NOTIFY changed)
    Q_PROPERTY(int unpublishedSongs READ unpublishedSongs NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(bool privateProfileHidden READ privateProfileHidden NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool hasHalo READ hasHalo NOTIFY changed)
    Q_PROPERTY(QColor haloFirst READ haloFirst NOTIFY changed)
    Q_PROPERTY(QColor haloSecond READ haloSecond NOTIFY changed)
    Q_PROPERTY(bool hasCoverHeader READ hasCoverHeader NOTIFY changed)
    Q_PROPERTY(bool coverPrefersDarkForeground READ coverPrefersDarkForeground NOTIFY changed)
    // The followers column: the avatar document's live counter, else followers.
    Q_PROPERTY(int liveFollowers READ liveFollowers NOTIFY changed)
    Q_PROPERTY(bool isFollowing READ isFollowing NOTIFY followChanged)
    Q_PROPERTY(bool followBusy READ followBusy NOTIFY followChanged)
    Q_PROPERTY(int loadGeneration READ loadGeneration NOTIFY changed)

public:
    explicit ProfileController(QObject *parent = nullptr);
    ~ProfileController() override;

    void classBegin() override {}
    void componentComplete() override;

    QString userId() const { return m_userIdArg; }
    void setUserId(const QString &id);
    QString avatarId() const { return m_avatarIdArg; }
    void setAvatarId(const QString &id);

    QString targetAvatarId() const { return m_targetAvatarId; }
    QString targetUserId() const { return m_targetUserId; }
    QString avatarName() const { return m_avatarName; }
    QString avatarImageUrl() const { return m_avatarImageUrl; }
    QString coverImageUrl() const { return m_coverImageUrl; }
    QString avatarDescription() const { return m_avatarDescription; }
    int followers() const { return int(m_followers); }
    int following() const { return int(m_following); }
    int totalSongs() const { return int(m_totalSongs); }
    int totalPlays() const { return int(m_totalPlays); }
    int totalLikes() const { return int(m_totalLikes); }
    int publishedSongs() const { return int(m_publishedSongs); }
    int publishedLoops() const { return int(m_publishedLoops); }
    int unpublishedSongs() const { return int(m_unpublishedSongs); }
    bool isLoading() const { return m_isLoading; }
    bool isGuest() const { return m_isGuest; }
    bool privateProfileHidden() const { return m_privateProfileHidden; }
    bool signedIn() const;
    bool hasHalo() const { return m_halo.has_value(); }
    QColor haloFirst() const { return m_halo ? m_halo->first : QColor(); }
    QColor haloSecond() const { return m_halo ? m_halo->second : QColor(); }
    bool hasCoverHeader() const { return !m_coverImageUrl.isEmpty(); }
    bool coverPrefersDarkForeground() const {
        return profile::prefersDarkForeground(m_coverImageUrl, m_coverLuminance);
    }
    std::optional<double> coverLuminance() const { return m_coverLuminance; }
    int liveFollowers() const;
    bool isFollowing() const { return m_isFollowing; }
    bool followBusy() const { return m_followBusy; }
    int loadGeneration() const { return m_loadGeneration; }

    Q_INVOKABLE static QString formatCount(qint64 n) { return profile::formatCount(n); }
    // Where an entry of the shared top menu leads from the profile: the journal's feed
    // tab in the profile's place, else the entry's page pushed over it.
    Q_INVOKABLE static QVariantMap menuDestination(int item);
    Q_INVOKABLE void reload();
    // The follow button: follow or unfollow by the status; a tap while a request for
    // this avatar runs is dropped.
    Q_INVOKABLE void toggleFollow();
    // Copies "Check out <name> on Quillmere! <link>" and says so.
    Q_INVOKABLE QString shareProfile();
    Q_INVOKABLE QVariantList reportReasons() const;
    Q_INVOKABLE void report(const QString &reason);
    Q_INVOKABLE void block();
    Q_INVOKABLE void startChat();
    // The owner's Edit: the avatar's stored fields over what the header shows, then
    // editorReady; a failed read opens nothing.
    Q_INVOKABLE void openEditor();
    QCoro::Task<std::optional<QVariantMap>> editableAvatar();

    // The whole load; ends when it has finished or given up.
    QCoro::Task<void> loadProfileData();
    QCoro::Task<bool> follow();
    QCoro::Task<bool> unfollow();
    QCoro::Task<bool> reportProfile(QString reason);
    QCoro::Task<bool> blockProfile();
    QCoro::Task<QVariantMap> startChatWithAvatar();

Q_SIGNALS:
    void argumentsChanged();
    void changed();
    void followChanged();
    // Routes the view follows: a chat opened with an avatar card map, the profile closed.
    void chatReady(const QVariantMap &arguments);
    void closeRequested();
    void editorReady(const QVariantMap &avatar);
    void message(const QString &text);

private:
    // Follow (on) or unfollow the avatar shown, one request at a time; the count
    // moves only when it was done and the same avatar is still shown.
    QCoro::Task<bool> changeFollow(bool on);
    struct LoadScope;
    bool current(const LoadScope &scope) const;
    void seedFromCache();
    void writeCache();
    QString cacheKey() const;
    QCoro::Task<void> loadAvatarDoc(QString avatarId, std::shared_ptr<LoadScope> scope,
                                    std::optional<QVariantMap> myAvatar);
    QCoro::Task<void> loadPublishedCounts(std::shared_ptr<LoadScope> scope);
    QCoro::Task<void> loadUnpublishedCounts(QString uid, std::shared_ptr<LoadScope> scope);
    QCoro::Task<void> calculateEngagementStats(QString avatarId, std::shared_ptr<LoadScope> scope);
    QCoro::Task<void> generateProfileGradient();
    QCoro::Task<void> analyzeCoverContrast();
    QCoro::Task<bool> privateProfileHiddenFromMe(QString avatarId, QString viewer);
    void watchTarget();
    void setFollowing(bool value);

    QString m_userIdArg;
    QString m_avatarIdArg;
    bool m_complete = false;

    QString m_targetAvatarId;
    QString m_targetUserId;
    QString m_avatarName;
    QString m_avatarImageUrl;
    QString m_coverImageUrl;
    QString m_avatarDescription;
    qint64 m_followers = 0;
    qint64 m_following = 0;
    qint64 m_totalSongs = 0;
    qint64 m_totalPlays = 0;
    qint64 m_totalLikes = 0;
    qint64 m_publishedSongs = 0;
    qint64 m_publishedLoops = 0;
    qint64 m_unpublishedSongs = 0;
    qint64 m_unpublishedLoops = 0;
    bool m_isLoading = true;
    std::optional<profile::Halo> m_halo;
    std::optional<double> m_coverLuminance;
    bool m_isGuest = false;
    bool m_privateProfileHidden = false;
    int m_loadGeneration = 0;

    // The live avatar documents (followers counter) by id, one listener each.
    QHash<QString, std::shared_ptr<platform::ListenerRegistration>> m_avatarStreams;
    QHash<QString, std::optional<QVariant>> m_liveFollowers;
    std::unique_ptr<FollowStatusWatch> m_followWatch;
    QString m_followWatchId;
    bool m_isFollowing = false;
    bool m_followBusy = false;
    QMetaObject::Connection m_homeConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
