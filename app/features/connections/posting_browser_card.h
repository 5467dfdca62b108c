#pragma once
// The connections page's first card: which browser the agent and the posting routines
// use on this computer, the way to BrowserOS (get it, turn it on), and once BrowserOS
// posts, one BrowserOS profile per avatar with its sign-in pages.
//
// The browser work itself (connecting and driving BrowserOS, its profiles, the sign-in
// pages) is reached through PostingBrowserCardHooks, so the card can be shown against
// any implementation of it.
//
// Each button has its own busy key ("on", "signin", "signin:<avatar>", "add:<avatar>"):
// a button whose work is running reads "Opening..." and refuses a second press, while
// every other button stays usable. Work in flight when the card goes away finishes
// without touching it.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

struct PostingBrowserInfo {
    QString kind; // "browseros", "browseros-off" or "chrome"
    QString label;
};

struct PostingBrowserCardHooks {
    // Connects an installed BrowserOS to the program; its answer is not used.
    std::function<QCoro::Task<void>()> ensureConnected;
    std::function<QCoro::Task<bool>()> isInstalled;
    // None when there is no browser to post from.
    std::function<QCoro::Task<std::optional<PostingBrowserInfo>>()> postingBrowser;
    std::function<QCoro::Task<void>()> turnOn;
    // Opens the platforms' sign-in pages, in the avatar's own profile when one is named:
    // {"ok": bool, "error": text}.
    std::function<QCoro::Task<QVariantMap>(QString avatarName)> openSignInPages;
    // BrowserOS's profile names in lower case; none when the list cannot be read.
    std::function<QCoro::Task<std::optional<QSet<QString>>>()> profileNames;
    // How many of the profiles look like the avatar's own.
    std::function<int(const QString &avatarName, const QSet<QString> &profileNames)> matchingProfiles;
    // {"ok": bool, "renamed": bool, "error": text}.
    std::function<QCoro::Task<QVariantMap>(QString avatarName)> createProfile;
    // The person's avatars' names as stored; none when they cannot be read. The default
    // reads users/{uid}/avatars.
    std::function<QCoro::Task<std::optional<QStringList>>()> avatarNames;
    // Opens an address outside the program; true when it was opened. The default goes
    // through the editor launcher (the person's default browser for this address).
    std::function<QCoro::Task<bool>(QUrl url)> openExternal;
};

class PostingBrowserCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the connections page")

    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(bool accentIcon READ accentIcon NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // Each {"key", "label", "busy"}; "key" is the busy key, or "get" for "Get BrowserOS".
    Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
    Q_PROPERTY(bool showAvatarRows READ showAvatarRows NOTIFY changed)
    // Each {"name", "status", "buttonKey" (empty for none), "buttonLabel", "busy"}.
    Q_PROPERTY(QVariantList avatarRows READ avatarRows NOTIFY changed)

public:
    static constexpr const char *kView = "features/connections/PostingBrowserCard.qml";
    static constexpr const char *kDownloadPage = "https://www.browseros.com/agents";
    static constexpr qint64 kInstallWatchMs = 4000;

    // Hooks left empty are the program's own browser work (programHooks).
    explicit PostingBrowserCardModel(PostingBrowserCardHooks hooks = {}, QObject *parent = nullptr);
    ~PostingBrowserCardModel() override;

    bool loaded() const { return m_loaded; }
    QString kind() const { return m_browser ? m_browser->kind : QString(); }
    bool accentIcon() const;
    QString statusLine() const;
    QVariantList actions() const;
    bool showAvatarRows() const;
    QVariantList avatarRows() const;
    bool isBusy(const QString &key) const { return m_busy.contains(key); }
    QStringList avatarNames() const { return m_avatarNames; }
    bool watchingForInstall() const;

    // The button of that key ("get", "on", "signin", "signin:<name>", "add:<name>").
    Q_INVOKABLE void press(const QString &key);
    // First shown: loads once; again after turning on or an install.
    Q_INVOKABLE void shown();
    // The page closed: the install watch stops; work in flight no longer touches the card.
    Q_INVOKABLE void hidden();

    QCoro::Task<void> load();
    QCoro::Task<void> loadAvatars();
    QCoro::Task<void> getBrowserOs();
    QCoro::Task<void> turnOn();
    QCoro::Task<void> signIn(QString avatarName);
    QCoro::Task<void> addProfile(QString avatarName);

    // The program's browser work: BrowserOS's setup, host and profiles, and the posting
    // browser with its sign-in pages.
    static PostingBrowserCardHooks programHooks();

    // The avatars' names trimmed, without empty ones, ordered by their lower-case form.
    static QStringList sortedNames(const QStringList &names);

Q_SIGNALS:
    void changed();

private:
    using ProfileStep = std::function<QCoro::Task<QVariantMap>(QString avatarName)>;
    // A step of the browser for an avatar, under key (a press while the card waits on key
    // does nothing): its answer, none when the press was refused or the card went meanwhile.
    QCoro::Task<std::optional<QVariantMap>> askBrowser(QString key, ProfileStep step, QString avatarName);
    bool claim(const QString &key);
    void release(const QString &key);
    void watchForChanges();
    QCoro::Task<void> checkInstalled();
    static QCoro::Task<std::optional<QStringList>> readAvatarNames();
    static void say(const QString &message);

    PostingBrowserCardHooks m_hooks;
    bool m_loaded = false;
    bool m_gone = false;
    bool m_loadStarted = false;
    std::optional<PostingBrowserInfo> m_browser;
    bool m_installed = false;
    bool m_downloadOpened = false;
    bool m_checkingInstall = false;
    QSet<QString> m_busy;
    QStringList m_avatarNames;
    std::optional<QSet<QString>> m_profileNames;
    Timer *m_installWatch = nullptr;
};

} // namespace qm
