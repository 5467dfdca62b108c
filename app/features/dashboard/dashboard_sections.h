#pragma once
// The explore dashboard's rows that follow the current avatar: nearby avatars, AI
// characters and scenes. Each shows its snapshot at once ("dash:nearby_avatars:",
// "dash:characters:", "dash:scenarios:" + the avatar id, per account), then loads once
// from the backend's recommendations; a fresh non-empty list replaces the row and the
// snapshot, an empty one never does. Characters and scenes fall back to the newest
// public ones when the recommendations cannot be had.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

struct MusicTrack;
class HomeController;

namespace dashboard {
inline const QString kNearbyPrefix = QStringLiteral("dash:nearby_avatars:");
inline const QString kCharactersPrefix = QStringLiteral("dash:characters:");
inline const QString kScenariosPrefix = QStringLiteral("dash:scenarios:");
inline constexpr int kNearbyLimit = 20;
inline constexpr int kCardsLimit = 10;
inline constexpr int kFallbackRead = 50;

// A description whose UTF-8 bytes were read one byte per character, put right. Text
// that holds a character above U+00FF, or whose units are not valid UTF-8 as bytes
// (correctly stored accented text), is returned unchanged.
QString decodeEmotions(const QString &text);
// "<prefix><avatar id>", the id "null" when none is known.
QString sectionKey(const QString &prefix, const QString &avatarId);
// The track a music link plays, from the fields of its music/{id} document. Throws
// std::invalid_argument when a field has the wrong kind.
MusicTrack deepLinkTrack(const QString &id, const QVariantMap &data);
// The audio address of a track document: "musicUrl", else "audioUrl", else "url"
// (the next key only when the one before is absent).
QString deepLinkAudio(const QVariantMap &data);
} // namespace dashboard

class DashboardSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "nearby", "characters" or "scenarios".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY avatarIdChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString cacheKey READ cacheKey NOTIFY changed)

public:
    explicit DashboardSection(QObject *parent = nullptr);

    QString kind() const { return m_kind; }
    void setKind(const QString &kind);
    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    QVariantList items() const { return m_items; }
    bool isLoading() const { return m_isLoading; }
    QString cacheKey() const { return m_cacheKey; }

    // Seeds from the snapshot, then loads; a new avatar id starts the section over.
    Q_INVOKABLE void start();
    // A like stored in the detail drawer: the row's card of that item takes the count.
    Q_INVOKABLE void cardLikesChanged(const QString &id, int likes);
    QCoro::Task<void> load();

Q_SIGNALS:
    void kindChanged();
    void avatarIdChanged();
    void changed();

private:
    void seedFromCache();
    void publish(const QVariantList &items, const QVariantList &cacheEntries);
    QCoro::Task<void> loadNearby(int generation);
    QCoro::Task<void> loadCards(int generation);
    QCoro::Task<void> loadNewestCards(int generation);

    QString m_kind = QStringLiteral("nearby");
    QString m_avatarId;
    QString m_cacheKey;
    bool m_started = false;
    int m_generation = 0;
    QVariantList m_items;
    bool m_isLoading = true;
};

// The dashboard's view of the person's current avatar: its id as the home controller
// holds it, taken again at each of its changes; the rows are keyed by it (empty while
// no avatar is cached yet, their snapshots then under "null"). Without a home
// controller, the id is read from the person's user document.
class DashboardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString currentAvatarId READ currentAvatarId NOTIFY currentAvatarChanged)
    Q_PROPERTY(bool resolved READ resolved NOTIFY currentAvatarChanged)

public:
    explicit DashboardController(QObject *parent = nullptr);
    QString currentAvatarId() const { return m_currentAvatarId; }
    bool resolved() const { return m_resolved; }
    Q_INVOKABLE void start();
    // The home controller's id at once when there is one, else the stored one.
    QCoro::Task<void> resolve();
    // An argument map of an app link: a character or scene drawer to open, a published
    // track to play (and the full-screen player). Other keys, and flags that are not
    // exactly true, are ignored.
    Q_INVOKABLE void handleDeepLinkArguments(const QVariantMap &arguments);
    QCoro::Task<void> handleMusicDeepLink(QString id, bool fullScreen);
    // Where an entry of the shared top menu leads from the dashboard: the journal's feed
    // tab (taken by the tab shell, or the journal in the page's place without one), else
    // the entry's page pushed over the dashboard.
    Q_INVOKABLE static QVariantMap menuDestination(int item);

Q_SIGNALS:
    void currentAvatarChanged();
    void characterDrawerRequested(const QVariantMap &character);
    void scenarioDrawerRequested(const QVariantMap &scenario);

private:
    // The tab shell's dashboard intent was sent: its payload is handled as an argument map.
    void onDashboardIntent();
    void takeHomeAvatar(const HomeController &home);

    QString m_currentAvatarId;
    bool m_resolved = false;
    bool m_started = false;
};

} // namespace qm
