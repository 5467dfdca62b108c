// Sign-in of the posting browser: noticing a platform's sign-in wall, putting back the
// saved sign-in (the platform's cookies in the account vault under
// "<platform>:#browser"), keeping it after each success, and opening sign-in pages for
// the person (raised with Target.activateTarget).

#include "services/browser/browseros/browseros_host.h"
#include "services/browser/browseros/browseros_setup.h"
#include "services/browser/posting/account_sessions.h"
#include "services/browser/social_post_browser.h"

#include "foundation/values.h"

#include <QRegularExpression>
#include <QUrl>

namespace qm {

namespace postingsignin {

struct SessionCookies {
    QStringList auth;
    QStringList domains;
};

std::optional<SessionCookies> sessionCookiesOf(const QString &platform) {
    if (platform == QLatin1String("x"))
        return SessionCookies{{QStringLiteral("auth_token")}, {QStringLiteral("x.com"), QStringLiteral("twitter.com")}};
    if (platform == QLatin1String("instagram"))
        return SessionCookies{{QStringLiteral("sessionid")}, {QStringLiteral("instagram.com")}};
    if (platform == QLatin1String("facebook"))
        return SessionCookies{{QStringLiteral("c_user")}, {QStringLiteral("facebook.com")}};
    if (platform == QLatin1String("linkedin"))
        return SessionCookies{{QStringLiteral("li_at")}, {QStringLiteral("linkedin.com")}};
    if (platform == QLatin1String("youtube"))
        return SessionCookies{
            {QStringLiteral("SID"), QStringLiteral("__Secure-1PSID"), QStringLiteral("__Secure-3PSID")},
            {QStringLiteral("youtube.com"), QStringLiteral("google.com")}};
    if (platform == QLatin1String("reddit"))
        return SessionCookies{{QStringLiteral("reddit_session")}, {QStringLiteral("reddit.com")}};
    return std::nullopt;
}

QString vaultKeyOf(const QString &platform) { return platform + QStringLiteral(":#browser"); }

const char *kSaveScript = R"JS(
const all = (await browser.cdp('Storage.getCookies', {})).cookies || [];
const belongs = c => {
  const d = String(c.domain || '').replace(/^\./, '');
  return input.domains.some(x => d === x || d.endsWith('.' + x));
};
const cookies = all.filter(belongs);
const signedIn = cookies.some(c => input.auth.includes(c.name) && c.value);
return {ok: true, signedIn, cookies};
)JS";

const char *kRestoreScript = R"JS(
const now = Date.now() / 1000;
const kept = (input.cookies || []).filter(c => c && c.name && !c.partitionKey &&
  (c.session || !(c.expires > 0) || c.expires > now));
const cookies = kept.map(c => {
  const out = {name: c.name, value: c.value, domain: c.domain, path: c.path || '/',
               secure: !!c.secure, httpOnly: !!c.httpOnly};
  for (const k of ['sameSite', 'priority', 'sourceScheme', 'sourcePort']) if (c[k] !== undefined) out[k] = c[k];
  if (!c.session && c.expires > 0) out.expires = c.expires;
  return out;
});
if (cookies.length) await browser.cdp('Storage.setCookies', {cookies});
return {ok: true, restored: cookies.length};
)JS";

const char *kOpenScript = R"JS(
const targets = (await browser.cdp('Target.getTargets', {})).targetInfos || [];
const inProfile = t => !input.contextId || t.browserContextId === input.contextId;
if (input.reuse) {
  const re = new RegExp(input.reuse);
  const hit = targets.find(t => t.type === 'page' && inProfile(t) && re.test(t.url));
  if (hit) {
    await browser.cdp('Target.activateTarget', {targetId: hit.targetId});
    return {ok: true, reused: true};
  }
}
const params = {url: input.urls[0], newWindow: true, background: false};
if (input.contextId) params.browserContextId = input.contextId;
const {targetId} = await browser.cdp('Target.createTarget', params);
const {sessionId} = await browser.cdp('Target.attachToTarget', {targetId, flatten: true});
const started = Date.now();
while (Date.now() - started < 8000) {
  const r = await browser.cdp('Runtime.evaluate', {expression: '!!document.body', returnByValue: true}, sessionId);
  if (r && r.result && r.result.value) break;
  await browser.sleep(200);
}
for (const url of input.urls.slice(1)) {
  await browser.cdp('Runtime.evaluate', {expression: 'window.open(' + JSON.stringify(url) + ', "_blank", "noopener")'},
                    sessionId);
}
await browser.cdp('Target.activateTarget', {targetId});
return {ok: true};
)JS";

} // namespace postingsignin

using namespace postingsignin;

QStringList SocialPostBrowser::platforms() {
    return {QStringLiteral("x"),        QStringLiteral("instagram"), QStringLiteral("facebook"),
            QStringLiteral("linkedin"), QStringLiteral("youtube"),   QStringLiteral("reddit")};
}

QString SocialPostBrowser::label(const QString &platform) {
    static const QHash<QString, QString> names{{QStringLiteral("x"), QStringLiteral("X")},
                                               {QStringLiteral("instagram"), QStringLiteral("Instagram")},
                                               {QStringLiteral("facebook"), QStringLiteral("Facebook")},
                                               {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
                                               {QStringLiteral("youtube"), QStringLiteral("YouTube")},
                                               {QStringLiteral("reddit"), QStringLiteral("Reddit")}};
    return names.value(platform, platform);
}

QString SocialPostBrowser::signInPage(const QString &platform) {
    if (platform == QLatin1String("x"))
        return QStringLiteral("https://x.com/i/flow/login");
    if (platform == QLatin1String("instagram"))
        return QStringLiteral("https://www.instagram.com/accounts/login/");
    if (platform == QLatin1String("facebook"))
        return QStringLiteral("https://www.facebook.com/login/");
    if (platform == QLatin1String("linkedin"))
        return QStringLiteral("https://www.linkedin.com/login");
    if (platform == QLatin1String("youtube"))
        return QStringLiteral("https://accounts.google.com/ServiceLogin?continue=") +
               QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("https://studio.youtube.com/")));
    if (platform == QLatin1String("reddit"))
        return QStringLiteral("https://www.reddit.com/login/");
    return {};
}

QString SocialPostBrowser::signInPattern(const QString &platform) {
    if (platform == QLatin1String("x"))
        return QStringLiteral("^https://(x|twitter)\\.com/(i/flow/(login|signup)|i/jf/onboarding|login|logout)");
    if (platform == QLatin1String("instagram"))
        return QStringLiteral("^https://www\\.instagram\\.com/accounts/(login|emailsignup)");
    if (platform == QLatin1String("facebook"))
        return QStringLiteral("^https://([a-z]+\\.)?facebook\\.com/(login|checkpoint|business/loginpage)");
    if (platform == QLatin1String("linkedin"))
        return QStringLiteral("^https://www\\.linkedin\\.com/(login|uas/login|authwall|checkpoint|signup)");
    if (platform == QLatin1String("youtube"))
        return QStringLiteral("^https://accounts\\.google\\.com([/?#:]|$)");
    if (platform == QLatin1String("reddit"))
        return QStringLiteral("^https://www\\.reddit\\.com/(login|account/login)");
    return {};
}

QString SocialPostBrowser::signInPlatformOf(const QString &address) {
    for (const QString &platform : platforms()) {
        const QRegularExpression pattern(signInPattern(platform));
        if (pattern.match(address).hasMatch())
            return platform;
    }
    return {};
}

bool SocialPostBrowser::signedOutText(const QString &error) {
    static const QRegularExpression signedOut(
        QStringLiteral("signed out|not signed in|sign in again|session .*expired"),
        QRegularExpression::CaseInsensitiveOption);
    return signedOut.match(error).hasMatch();
}

QCoro::Task<std::optional<QString>> SocialPostBrowser::devtoolsOf(PostingBackend backend) {
    if (!backend.isBrowserOs()) {
        if (backend.devtools.isEmpty())
            co_return std::nullopt;
        co_return backend.devtools;
    }
    auto asking = BrowserOsHost::cdpSocket();
    const std::optional<QString> socket = co_await std::move(asking);
    co_return socket;
}

QCoro::Task<void> SocialPostBrowser::saveSession(PostingBackend backend, QString platform) {
    try {
        const std::optional<SessionCookies> row = sessionCookiesOf(platform);
        if (!row)
            co_return;
        auto finding = devtoolsOf(backend);
        const std::optional<QString> socket = co_await std::move(finding);
        if (!socket)
            co_return;
        const QVariantMap input{{QStringLiteral("domains"), row->domains}, {QStringLiteral("auth"), row->auth}};
        auto running = runCdp(*socket, QString::fromUtf8(kSaveScript), QVariant(input));
        const QVariantMap result = co_await std::move(running);
        const QVariantMap value = stepValue(result);
        const QVariantList cookies = readList(value, "cookies");
        if (readBool(value, "ok") && readBool(value, "signedIn") && !cookies.isEmpty()) {
            auto storing = AccountSessions::instance().store(vaultKeyOf(platform), cookies);
            co_await std::move(storing);
        }
    } catch (const std::exception &) {
        // A sign-in that cannot be kept leaves the saved one as it was.
    }
}

QCoro::Task<bool> SocialPostBrowser::restoreSession(PostingBackend backend, QString platform) {
    try {
        auto loading = AccountSessions::instance().load(vaultKeyOf(platform));
        const std::optional<QVariantList> cookies = co_await std::move(loading);
        if (!cookies || cookies->isEmpty())
            co_return false;
        auto finding = devtoolsOf(backend);
        const std::optional<QString> socket = co_await std::move(finding);
        if (!socket)
            co_return false;
        const QVariant input(QVariantMap{{QStringLiteral("cookies"), *cookies}});
        auto running = runCdp(*socket, QString::fromUtf8(kRestoreScript), input);
        const QVariantMap result = co_await std::move(running);
        const QVariantMap value = stepValue(result);
        co_return readBool(value, "ok") && readInt(value, {"restored"}, 0) > 0;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> SocialPostBrowser::signInWall(QVariantMap value, QString platform,
                                                                  QSet<qint64> before) {
    if (readBool(value, "needsUser") && signedOutText(scalarText(value.value(QStringLiteral("error")))))
        co_return platform;
    auto listing = tabs(m_currentProfile);
    const QHash<qint64, PostingTab> open = co_await std::move(listing);
    // In the order the browser listed them: the first wall it shows is the one named.
    QList<qint64> ids = open.keys();
    std::sort(ids.begin(), ids.end(),
              [&open](qint64 a, qint64 b) { return open.value(a).position < open.value(b).position; });
    for (const qint64 id : ids) {
        if (before.contains(id) || !open.value(id).mine)
            continue;
        const QString wall = signInPlatformOf(open.value(id).url);
        if (!wall.isEmpty())
            co_return wall;
    }
    co_return std::nullopt;
}

QCoro::Task<void> SocialPostBrowser::showSignIn(PostingBackend backend, QString platform) {
    const QString page = signInPage(platform);
    if (page.isEmpty())
        co_return;
    auto opening = openForPerson(backend, {page}, m_currentProfile, false, signInPattern(platform));
    co_await std::move(opening);
}

QCoro::Task<QVariantMap> SocialPostBrowser::runOpeningScript(QString socket, QStringList urls, QString reuse,
                                                             QString contextId) {
    QVariantMap input{{QStringLiteral("urls"), urls}};
    if (!reuse.isEmpty())
        input.insert(QStringLiteral("reuse"), reuse);
    if (!contextId.isEmpty())
        input.insert(QStringLiteral("contextId"), contextId);
    auto running = runCdp(socket, QString::fromUtf8(kOpenScript), QVariant(input));
    const QVariantMap result = co_await std::move(running);
    co_return stepValue(result);
}

QCoro::Task<bool> SocialPostBrowser::openForPerson(PostingBackend backend, QStringList addresses, QString avatar,
                                                   bool front, QString reuse) {
    try {
        auto finding = devtoolsOf(backend);
        const std::optional<QString> socket = co_await std::move(finding);
        const QString name = avatar.trimmed();
        if (backend.isBrowserOs() && socket && (front || name.isEmpty())) {
            auto contexting = BrowserOsHost::instance().profileContextFor(name);
            const std::optional<QString> context = co_await std::move(contexting);
            if (context) {
                auto opening = runOpeningScript(*socket, addresses, reuse, *context);
                const QVariantMap opened = co_await std::move(opening);
                if (readBool(opened, "ok"))
                    co_return true;
            }
        }
        if (!backend.isBrowserOs() || name.isEmpty()) {
            if (socket) {
                auto opening = runOpeningScript(*socket, addresses, reuse, {});
                const QVariantMap opened = co_await std::move(opening);
                if (readBool(opened, "ok"))
                    co_return true;
            }
            if (!backend.isBrowserOs())
                co_return false;
        } else {
            auto switching = useProfile(*backend.browserOsKey, name);
            co_await std::move(switching);
        }
        for (const QString &address : addresses) {
            const QVariantMap arguments{{QStringLiteral("action"), QStringLiteral("new")},
                                        {QStringLiteral("url"), address}};
            auto opening = BrowserOsHost::instance().callTool(*backend.browserOsKey, QStringLiteral("tabs"), arguments,
                                                              laneOf(name));
            co_await std::move(opening);
        }
        co_return true;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<QVariantMap> SocialPostBrowser::openSignInPages(QString avatar) {
    auto finding = backend();
    const std::optional<PostingBackend> found = co_await std::move(finding);
    if (!found) {
        QString error = QStringLiteral("No browser found. Get BrowserOS, or install Google Chrome or Microsoft Edge.");
        if (BrowserOsHost::isInstalled())
            error = QStringLiteral("BrowserOS is turned off for Quillmere. Press \"Turn on BrowserOS\" first.");
        co_return QVariantMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    }
    if (found->isBrowserOs()) {
        auto starting = BrowserOsSetup::ensureRunning();
        const bool running = co_await std::move(starting);
        if (!running)
            co_return QVariantMap{
                {QStringLiteral("ok"), false},
                {QStringLiteral("browser"), found->name},
                {QStringLiteral("error"), QStringLiteral("BrowserOS did not open. Open it yourself, then try again.")}};
    }
    QStringList pages;
    for (const QString &platform : platforms())
        pages << signInPage(platform);
    auto opening = openForPerson(*found, pages, avatar.trimmed(), true);
    const bool opened = co_await std::move(opening);
    QVariantMap out{{QStringLiteral("ok"), opened}, {QStringLiteral("browser"), found->name}};
    if (!opened)
        out.insert(QStringLiteral("error"), QStringLiteral("Could not open ") + found->name + QStringLiteral("."));
    co_return out;
}

} // namespace qm
