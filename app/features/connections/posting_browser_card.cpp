#include "features/connections/posting_browser_card.h"

#include "core/account_scope.h"
#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/browseros/browseros_setup.h"
#include "services/browser/social_post_browser.h"
#include "services/editor/editor_launcher.h"

#include <QColor>

#include <algorithm>

namespace qm {

namespace {

const QString kBrowserCardGet = QStringLiteral("get");
const QString kBrowserCardOn = QStringLiteral("on");
const QString kBrowserCardSignIn = QStringLiteral("signin");
const QString kBrowserCardSignInPrefix = QStringLiteral("signin:");
const QString kBrowserCardAddPrefix = QStringLiteral("add:");

QVariantMap cardButton(const QString &key, const QString &label, bool busy) {
    return {{QStringLiteral("key"), key},
            {QStringLiteral("label"), busy ? QStringLiteral("Opening...") : label},
            {QStringLiteral("busy"), busy}};
}

QCoro::Task<bool> cardOpenThroughLauncher(QUrl url) {
    auto opening = EditorLauncher::open(url.toString());
    const bool opened = co_await std::move(opening);
    co_return opened;
}

QCoro::Task<void> cardEnsureConnected() {
    auto connecting = BrowserOsSetup::ensureConnected();
    co_await std::move(connecting);
}

QCoro::Task<bool> cardIsInstalled() { co_return BrowserOsHost::isInstalled(); }

QCoro::Task<std::optional<PostingBrowserInfo>> cardPostingBrowser() {
    auto asking = SocialPostBrowser::instance().postingBrowser();
    const std::optional<PostingBrowserKind> kind = co_await std::move(asking);
    if (!kind)
        co_return std::nullopt;
    co_return PostingBrowserInfo{kind->kind, kind->label};
}

QCoro::Task<void> cardTurnOn() {
    auto turning = BrowserOsSetup::turnOn();
    co_await std::move(turning);
}

QCoro::Task<QVariantMap> cardOpenSignInPages(QString avatarName) {
    auto opening = SocialPostBrowser::instance().openSignInPages(std::move(avatarName));
    const QVariantMap answer = co_await std::move(opening);
    co_return answer;
}

QCoro::Task<std::optional<QSet<QString>>> cardProfileNames() {
    auto reading = BrowserOsProfiles::names();
    const std::optional<QSet<QString>> names = co_await std::move(reading);
    co_return names;
}

int cardMatchingProfiles(const QString &avatarName, const QSet<QString> &profileNames) {
    const BrowserOsHost::ProfileMatch match = BrowserOsProfiles::match(avatarName, profileNames);
    if (!match.clash.isEmpty())
        return int(std::max<qsizetype>(match.clash.size(), 2));
    return match.name ? 1 : 0;
}

QCoro::Task<QVariantMap> cardCreateProfile(QString avatarName) {
    auto creating = BrowserOsProfiles::create(std::move(avatarName));
    const QVariantMap answer = co_await std::move(creating);
    co_return answer;
}

} // namespace

PostingBrowserCardHooks PostingBrowserCardModel::programHooks() {
    PostingBrowserCardHooks hooks;
    hooks.ensureConnected = &cardEnsureConnected;
    hooks.isInstalled = &cardIsInstalled;
    hooks.postingBrowser = &cardPostingBrowser;
    hooks.turnOn = &cardTurnOn;
    hooks.openSignInPages = &cardOpenSignInPages;
    hooks.profileNames = &cardProfileNames;
    hooks.matchingProfiles = &cardMatchingProfiles;
    hooks.createProfile = &cardCreateProfile;
    hooks.avatarNames = &PostingBrowserCardModel::readAvatarNames;
    hooks.openExternal = &cardOpenThroughLauncher;
    return hooks;
}

PostingBrowserCardModel::PostingBrowserCardModel(PostingBrowserCardHooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)) {
    // What the caller leaves out is the program's own browser work.
    const PostingBrowserCardHooks program = programHooks();
    if (!m_hooks.ensureConnected)
        m_hooks.ensureConnected = program.ensureConnected;
    if (!m_hooks.isInstalled)
        m_hooks.isInstalled = program.isInstalled;
    if (!m_hooks.postingBrowser)
        m_hooks.postingBrowser = program.postingBrowser;
    if (!m_hooks.turnOn)
        m_hooks.turnOn = program.turnOn;
    if (!m_hooks.openSignInPages)
        m_hooks.openSignInPages = program.openSignInPages;
    if (!m_hooks.profileNames)
        m_hooks.profileNames = program.profileNames;
    if (!m_hooks.matchingProfiles)
        m_hooks.matchingProfiles = program.matchingProfiles;
    if (!m_hooks.createProfile)
        m_hooks.createProfile = program.createProfile;
    if (!m_hooks.avatarNames)
        m_hooks.avatarNames = &PostingBrowserCardModel::readAvatarNames;
    if (!m_hooks.openExternal)
        m_hooks.openExternal = &cardOpenThroughLauncher;
    m_installWatch = new Timer(this);
    connect(m_installWatch, &Timer::timeout, this, [this] { spawn(checkInstalled()); });
}

PostingBrowserCardModel::~PostingBrowserCardModel() = default;

bool PostingBrowserCardModel::accentIcon() const {
    return kind() == QLatin1String("browseros") || kind() == QLatin1String("chrome");
}

QString PostingBrowserCardModel::statusLine() const {
    if (!m_loaded)
        return QStringLiteral("Checking...");
    if (kind() == QLatin1String("browseros"))
        return QStringLiteral("Posting and the agent use BrowserOS (stays signed in).");
    if (kind() == QLatin1String("browseros-off"))
        return QStringLiteral("BrowserOS is installed but turned off for Quillmere.");
    QString line = m_downloadOpened
                       ? QStringLiteral("Install BrowserOS, then come back here: Quillmere connects it by itself.")
                       : QStringLiteral("Posting and the agent use BrowserOS. Get it and install it, and Quillmere "
                                        "connects it by itself.");
    if (m_browser) {
        const QString label =
            m_browser->label == QLatin1String("Google Chrome") ? QStringLiteral("Chrome") : m_browser->label;
        line += QStringLiteral(" Until then, posting uses Quillmere's own ") + label + QStringLiteral(" window.");
    }
    return line;
}

QVariantList PostingBrowserCardModel::actions() const {
    QVariantList list;
    if (!m_loaded)
        return list;
    if (kind() == QLatin1String("browseros")) {
        list.append(
            cardButton(kBrowserCardSignIn, QStringLiteral("Sign in to your accounts"), isBusy(kBrowserCardSignIn)));
    } else if (kind() == QLatin1String("browseros-off")) {
        list.append(cardButton(kBrowserCardOn, QStringLiteral("Turn on BrowserOS"), isBusy(kBrowserCardOn)));
    } else {
        if (!m_installed)
            list.append(cardButton(kBrowserCardGet, QStringLiteral("Get BrowserOS"), false));
        if (kind() == QLatin1String("chrome"))
            list.append(
                cardButton(kBrowserCardSignIn, QStringLiteral("Sign in to your accounts"), isBusy(kBrowserCardSignIn)));
    }
    return list;
}

bool PostingBrowserCardModel::showAvatarRows() const {
    return kind() == QLatin1String("browseros") && m_profileNames.has_value() && !m_avatarNames.isEmpty();
}

QVariantList PostingBrowserCardModel::avatarRows() const {
    QVariantList rows;
    if (!showAvatarRows())
        return rows;
    for (const QString &name : m_avatarNames) {
        const int matches = m_hooks.matchingProfiles ? m_hooks.matchingProfiles(name, *m_profileNames) : 0;
        QString status;
        QString key;
        QString label;
        if (matches == 1) {
            status = QStringLiteral("Its own profile");
            key = kBrowserCardSignInPrefix + name;
            label = QStringLiteral("Sign in");
        } else if (matches > 1) {
            status = QStringLiteral("Two profiles look like its own: rename one in BrowserOS");
        } else {
            status = QStringLiteral("Uses your default profile");
            key = kBrowserCardAddPrefix + name;
            label = QStringLiteral("Add profile");
        }
        const bool busy = !key.isEmpty() && isBusy(key);
        rows.append(QVariantMap{{QStringLiteral("name"), name},
                                {QStringLiteral("status"), status},
                                {QStringLiteral("buttonKey"), key},
                                {QStringLiteral("buttonLabel"), busy ? QStringLiteral("Opening...") : label},
                                {QStringLiteral("busy"), busy}});
    }
    return rows;
}

bool PostingBrowserCardModel::watchingForInstall() const { return m_installWatch->isActive(); }

void PostingBrowserCardModel::press(const QString &key) {
    if (m_gone || isBusy(key))
        return;
    if (key == kBrowserCardGet)
        spawn(getBrowserOs());
    else if (key == kBrowserCardOn)
        spawn(turnOn());
    else if (key == kBrowserCardSignIn)
        spawn(signIn(QString()));
    else if (key.startsWith(kBrowserCardSignInPrefix))
        spawn(signIn(key.mid(kBrowserCardSignInPrefix.size())));
    else if (key.startsWith(kBrowserCardAddPrefix))
        spawn(addProfile(key.mid(kBrowserCardAddPrefix.size())));
}

void PostingBrowserCardModel::shown() {
    m_gone = false;
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    spawn(load());
}

void PostingBrowserCardModel::hidden() {
    m_gone = true;
    m_installWatch->stop();
}

bool PostingBrowserCardModel::claim(const QString &key) {
    if (m_busy.contains(key))
        return false;
    m_busy.insert(key);
    Q_EMIT changed();
    return true;
}

void PostingBrowserCardModel::release(const QString &key) {
    if (m_busy.remove(key))
        Q_EMIT changed();
}

void PostingBrowserCardModel::say(const QString &message) { screens::showSnackbar(message, QString(), QColor()); }

QCoro::Task<void> PostingBrowserCardModel::load() {
    QPointer<PostingBrowserCardModel> self(this);
    if (m_hooks.ensureConnected) {
        auto connecting = m_hooks.ensureConnected();
        co_await std::move(connecting);
    }
    bool installed = false;
    if (self && self->m_hooks.isInstalled) {
        auto asking = self->m_hooks.isInstalled();
        installed = co_await std::move(asking);
    }
    std::optional<PostingBrowserInfo> browser;
    if (self && self->m_hooks.postingBrowser) {
        auto asking = self->m_hooks.postingBrowser();
        browser = co_await std::move(asking);
    }
    if (!self || self->m_gone)
        co_return;
    self->m_installed = installed;
    self->m_browser = browser;
    self->m_loaded = true;
    Q_EMIT self->changed();
    self->watchForChanges();
    if (self->kind() == QLatin1String("browseros"))
        spawn(self->loadAvatars());
}

QCoro::Task<std::optional<QStringList>> PostingBrowserCardModel::readAvatarNames() {
    const QString uid = currentAccountId();
    if (uid.isEmpty())
        co_return std::optional<QStringList>(QStringList());
    try {
        const platform::CollectionReference avatars =
            platform::DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/avatars"));
        auto reading = platform::Platform::instance().documents().query(avatars);
        const platform::QuerySnapshot found = co_await std::move(reading);
        QStringList names;
        for (const platform::DocumentSnapshot &doc : found.documents) {
            if (doc.data.isEmpty())
                co_return std::nullopt;
            const QVariant name = doc.data.value(QStringLiteral("name"));
            if (!name.isValid())
                continue;
            if (name.typeId() != QMetaType::QString)
                co_return std::nullopt;
            names.append(name.toString());
        }
        co_return names;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QStringList PostingBrowserCardModel::sortedNames(const QStringList &names) {
    QStringList cleaned;
    for (const QString &name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            cleaned.append(trimmed);
    }
    std::stable_sort(cleaned.begin(), cleaned.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return cleaned;
}

QCoro::Task<void> PostingBrowserCardModel::loadAvatars() {
    QPointer<PostingBrowserCardModel> self(this);
    auto readingNames = m_hooks.avatarNames();
    const std::optional<QStringList> names = co_await std::move(readingNames);
    std::optional<QSet<QString>> profiles;
    if (self && self->m_hooks.profileNames) {
        auto readingProfiles = self->m_hooks.profileNames();
        profiles = co_await std::move(readingProfiles);
    }
    if (!self || self->m_gone)
        co_return;
    self->m_avatarNames = sortedNames(names.value_or(QStringList()));
    self->m_profileNames = profiles;
    Q_EMIT self->changed();
}

void PostingBrowserCardModel::watchForChanges() {
    m_installWatch->stop();
    if (m_installed || m_gone)
        return;
    m_installWatch->startPeriodic(kInstallWatchMs);
}

QCoro::Task<void> PostingBrowserCardModel::checkInstalled() {
    // One question at a time, however slowly it is answered.
    if (m_checkingInstall || m_gone || !m_hooks.isInstalled)
        co_return;
    QPointer<PostingBrowserCardModel> self(this);
    m_checkingInstall = true;
    auto asking = m_hooks.isInstalled();
    const bool installed = co_await std::move(asking);
    if (!self)
        co_return;
    self->m_checkingInstall = false;
    if (!installed || self->m_gone)
        co_return;
    self->m_installWatch->stop();
    self->m_downloadOpened = false;
    Q_EMIT self->changed();
    spawn(self->load());
}

QCoro::Task<void> PostingBrowserCardModel::getBrowserOs() {
    QPointer<PostingBrowserCardModel> self(this);
    m_downloadOpened = true;
    Q_EMIT changed();
    const QUrl page(QString::fromLatin1(kDownloadPage));
    auto opening = m_hooks.openExternal(page);
    const bool opened = co_await std::move(opening);
    if (!opened)
        say(QStringLiteral("Open %1 in your browser to get BrowserOS.").arg(page.toString()));
    if (self)
        self->watchForChanges();
}

QCoro::Task<void> PostingBrowserCardModel::turnOn() {
    if (!claim(kBrowserCardOn))
        co_return;
    QPointer<PostingBrowserCardModel> self(this);
    if (m_hooks.turnOn) {
        auto turning = m_hooks.turnOn();
        co_await std::move(turning);
    }
    if (!self)
        co_return;
    self->release(kBrowserCardOn);
    if (self->m_gone)
        co_return;
    spawn(self->load());
}

QCoro::Task<std::optional<QVariantMap>> PostingBrowserCardModel::askBrowser(QString key, ProfileStep step,
                                                                            QString avatarName) {
    if (!claim(key))
        co_return std::nullopt;
    QPointer<PostingBrowserCardModel> self(this);
    QVariantMap answer;
    if (step) {
        auto asking = step(avatarName);
        answer = co_await std::move(asking);
    }
    if (!self)
        co_return std::nullopt;
    self->release(key);
    if (self->m_gone)
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<void> PostingBrowserCardModel::signIn(QString avatarName) {
    const QString key = avatarName.isEmpty() ? kBrowserCardSignIn : kBrowserCardSignInPrefix + avatarName;
    auto opening = askBrowser(key, m_hooks.openSignInPages, avatarName);
    const std::optional<QVariantMap> answer = co_await std::move(opening);
    if (!answer)
        co_return;
    if (answer->value(QStringLiteral("ok")).toBool() != true) {
        const QString error = answer->value(QStringLiteral("error")).toString().trimmed();
        say(error.isEmpty() ? QStringLiteral("Could not open the browser.") : error);
    }
}

QCoro::Task<void> PostingBrowserCardModel::addProfile(QString avatarName) {
    auto creating = askBrowser(kBrowserCardAddPrefix + avatarName, m_hooks.createProfile, avatarName);
    const std::optional<QVariantMap> created = co_await std::move(creating);
    if (!created)
        co_return;
    const QVariantMap answer = *created;
    const QString error = answer.value(QStringLiteral("error")).toString().trimmed();
    if (answer.value(QStringLiteral("ok")).toBool() != true) {
        say(error.isEmpty() ? QStringLiteral("Could not add the profile.") : error);
        co_return;
    }
    if (answer.value(QStringLiteral("renamed")).toBool())
        spawn(signIn(avatarName));
    else
        say(error.isEmpty()
                ? QStringLiteral("BrowserOS opened a new profile. Name it \"%1\" in BrowserOS.").arg(avatarName)
                : error);
    spawn(loadAvatars());
}

} // namespace qm
