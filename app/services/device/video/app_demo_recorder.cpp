#include "services/device/video/app_demo_recorder.h"

#include "core/api_client.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/browser/agent_chrome.h"
#include "services/device/video/demo_session.h"
#include "services/shell/child_process.h"

#include <cmath>

namespace qm {

namespace {

QVariantMap failure(const QString &error) { return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}}; }

int defaultPort(const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); }

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme() == b.scheme() && a.host().toLower() == b.host().toLower() && defaultPort(a) == defaultPort(b);
}

} // namespace

AppDemoRecorder::AppDemoRecorder() : m_hooks(defaultHooks()) {}

AppDemoRecorder &AppDemoRecorder::instance() { return StaticService<AppDemoRecorder>::instance(); }

AppDemoRecorder::Hooks AppDemoRecorder::defaultHooks() {
    Hooks h;
    h.browserAddress = [] { return AgentChrome::instance().ensureRunning(); };
    h.uid = [] {
        const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
        return user ? user->uid : QString();
    };
    h.websites = [] {
        QStringList sites{EnvConfig::websiteBaseUrl()};
        if (EnvConfig::publicWebsiteUrl() != sites.first())
            sites << EnvConfig::publicWebsiteUrl();
        return sites;
    };
    h.ffmpeg = [] { return findProgram(QStringLiteral("ffmpeg")); };
    return h;
}

bool AppDemoRecorder::available() {
    if (findProgram(QStringLiteral("ffmpeg")).isEmpty())
        return false;
    if (!qEnvironmentVariableIsEmpty("QUILLMERE_AGENT_CHROME"))
        return true;
    for (const char *name : {"google-chrome", "chromium", "microsoft-edge", "brave-browser"}) {
        if (!findProgram(QString::fromLatin1(name)).isEmpty())
            return true;
    }
    return false;
}

std::optional<QUrl> AppDemoRecorder::allowedUrl(const QString &text, const QStringList &websites) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || websites.isEmpty())
        return std::nullopt;
    QUrl address;
    if (trimmed.startsWith(QLatin1Char('/'))) {
        const QUrl site(websites.first());
        if (!site.isValid() || site.host().isEmpty())
            return std::nullopt;
        address = QUrl(site.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                     QUrl::RemoveUserInfo | QUrl::StripTrailingSlash) +
                       trimmed);
    } else {
        address = QUrl(trimmed, QUrl::StrictMode);
    }
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty())
        return std::nullopt;
    if (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http"))
        return std::nullopt;
    for (const QString &website : websites) {
        if (sameOrigin(address, QUrl(website)))
            return address;
    }
    return std::nullopt;
}

std::optional<QUrl> AppDemoRecorder::allowedUrl(const QString &text) const {
    return allowedUrl(text, m_hooks.websites());
}

DemoFrame AppDemoRecorder::frameFor(const QString &aspect, const QVariant &uiScale) {
    DemoFrame frame;
    double fallback = 1.2;
    if (aspect == QLatin1String("9:16")) {
        frame.width = 1080;
        frame.height = 1920;
        fallback = 2.5;
    } else if (aspect == QLatin1String("1:1")) {
        frame.width = 1080;
        frame.height = 1080;
        fallback = 1.25;
    }
    double scale = fallback;
    if (isNumber(uiScale)) {
        if (std::isfinite(uiScale.toDouble()))
            scale = std::clamp(uiScale.toDouble(), 1.0, 3.0);
    } else if (!isNull(uiScale)) {
        throw DemoError(QStringLiteral("uiScale must be a number"));
    }
    frame.scale = scale;
    frame.viewportWidth = static_cast<int>(std::llround(frame.width / scale));
    frame.viewportHeight = static_cast<int>(std::llround(frame.height / scale));
    return frame;
}

QCoro::Task<QVariantMap> AppDemoRecorder::record(QVariantMap args, DeviceToolProgress onProgress) {
    if (m_busy)
        co_return failure(QStringLiteral("A recording is already running on this computer. Wait for it to finish."));
    const QString uid = m_hooks.uid();
    if (uid.isEmpty())
        co_return failure(QStringLiteral("not signed in — cannot file the recording"));
    const std::optional<QUrl> address = allowedUrl(textForm(args.value(QStringLiteral("url"))));
    if (!address) {
        const QUrl site(m_hooks.websites().value(0));
        co_return failure(
            QStringLiteral("record_app_demo only opens the Quillmere app (a path like \"/ai/video\" or a ") +
            site.host() + QStringLiteral(" URL). To browse other sites use browser_use."));
    }
    QVariantList steps;
    for (const QVariant &entry : listOf(args.value(QStringLiteral("steps")))) {
        if (isMap(entry))
            steps.append(mapOf(entry));
    }
    if (steps.size() > kMaxSteps)
        co_return failure(QStringLiteral("at most 60 steps per recording — split it into shots"));
    m_busy = true;
    struct Idle {
        bool &busy;
        ~Idle() { busy = false; }
    } idle{m_busy};
    auto starting = m_hooks.browserAddress();
    const std::optional<QString> browser = co_await std::move(starting);
    if (!browser || browser->isEmpty())
        co_return failure(
            QStringLiteral("Chrome could not be started on this computer, so there is nothing to record."));
    auto session = std::make_unique<DemoSession>(*browser, onProgress);
    QVariantMap result;
    try {
        auto running = session->run(uid, *address, steps, args);
        result = co_await std::move(running);
    } catch (const std::exception &error) {
        result = failure(QStringLiteral("recording failed: ") + QString::fromUtf8(error.what()));
    }
    auto disposing = session->dispose();
    co_await std::move(disposing);
    co_return result;
}

} // namespace qm
