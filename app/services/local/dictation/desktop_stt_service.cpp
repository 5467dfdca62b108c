#include "services/local/dictation/desktop_stt_service.h"

#include "core/api_client.h"
#include "core/log_redaction.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <unistd.h>

namespace qm {

namespace {

QString originOf(const QUrl &url) {
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

bool sameOrigin(const QUrl &a, const QUrl &b) { return a.isValid() && b.isValid() && originOf(a) == originOf(b); }

// `chrome.webview` over the web channel: messages posted before the channel is up are
// kept and sent once it is.
const char *kWebviewShim = R"JS(
(function () {
  if (window.chrome && window.chrome.webview) return;
  var listeners = [];
  var pending = [];
  var bridge = null;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function (message) { if (bridge) bridge.receive(message); else pending.push(message); },
    addEventListener: function (type, listener) { if (type === 'message') listeners.push(listener); },
    removeEventListener: function (type, listener) {
      var i = listeners.indexOf(listener);
      if (i >= 0) listeners.splice(i, 1);
    }
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.quillmereSttChannel;
    bridge.toPage.connect(function (text) {
      var data;
      try { data = JSON.parse(text); } catch (e) { data = text; }
      listeners.slice().forEach(function (listener) { listener({ data: data }); });
    });
    while (pending.length) bridge.receive(pending.shift());
  });
})();
)JS";

QString injectedScript() {
    QFile channelJs(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString source;
    if (channelJs.open(QIODevice::ReadOnly))
        source = QString::fromUtf8(channelJs.readAll());
    return source + QLatin1Char('\n') + QString::fromUtf8(kWebviewShim);
}

QString valueText(const QJsonValue &value) {
    if (value.isString())
        return value.toString();
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("null");
    return textForm(value.toVariant());
}

QList<QPointer<DesktopSttService>> &livingServices() {
    static QList<QPointer<DesktopSttService>> services;
    return services;
}

} // namespace

// The bridge page: stays on the website, opens no windows, and lets only the website
// have the microphone.
class BridgePage : public QWebEnginePage {
public:
    BridgePage(QWebEngineProfile *profile, QUrl site, QObject *parent)
        : QWebEnginePage(profile, parent), m_site(std::move(site)) {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                    const bool allowed = DesktopSttService::allows(origin, feature);
                    log::debug(QStringLiteral("[stt] permission ") + QString::number(int(feature)) +
                               (allowed ? QStringLiteral(" allowed for ") : QStringLiteral(" denied for ")) +
                               addressForLog(origin));
                    setFeaturePermission(origin, feature,
                                         allowed ? QWebEnginePage::PermissionGrantedByUser
                                                 : QWebEnginePage::PermissionDeniedByUser);
                });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame || sameOrigin(url, m_site))
            return true;
        log::debug(QStringLiteral("[stt] navigation refused: ") + addressForLog(url));
        return false;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
    QUrl m_site;
};

DesktopSttService &DesktopSttService::instance() {
    return StaticService<DesktopSttService>::instance([] { return neverDeleted(new DesktopSttService()); });
}

DesktopSttService::DesktopSttService() {
    // Chromium refuses to start its sandbox for the root account; a program run as
    // root (a container, a CI machine) runs the page without it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The page runs Chromium's threads: it goes before the application object does.
    livingServices().append(this);
    static bool routine = false;
    if (!routine) {
        routine = true;
        qAddPostRoutine([] {
            for (const QPointer<DesktopSttService> &service : livingServices())
                if (service)
                    service->dropPage(true);
        });
    }
}

DesktopSttService::~DesktopSttService() { dropPage(true); }

QUrl DesktopSttService::pageUrl() {
    QString base = EnvConfig::websiteBaseUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/stt-bridge"));
}

bool DesktopSttService::allows(const QUrl &origin, int feature) {
    return feature == QWebEnginePage::MediaAudioCapture && sameOrigin(origin, pageUrl());
}

void DesktopSttService::dropPage(bool now) {
    // A page that failed may still be inside its own signal: it goes on the next turn,
    // before its profile.
    QObject *parts[] = {m_page.data(), m_channel.data(), m_pageChannel.data(), m_profile.data()};
    m_page = nullptr;
    m_channel = nullptr;
    m_pageChannel = nullptr;
    m_profile = nullptr;
    for (QObject *part : parts) {
        if (!part)
            continue;
        if (now)
            delete part;
        else
            part->deleteLater();
    }
}

void DesktopSttService::resetForTests() {
    dropPage(true);
    m_initialising = false;
    m_loaded = false;
    m_listening = false;
    m_livePartials = false;
    m_lastPartial.clear();
    m_active = false;
    m_status = QStringLiteral("idle");
}

QCoro::Task<bool> DesktopSttService::load() {
    dropPage(false);
    const QUrl url = pageUrl();
    m_profile = new QWebEngineProfile(this); // off the record: nothing kept on disk
    m_page = new BridgePage(m_profile, url, this);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_pageChannel = new SttPageChannel(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("quillmereSttChannel"), m_pageChannel);
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    connect(m_pageChannel, &SttPageChannel::fromPage, this, &DesktopSttService::onWebMessage);

    QWebEngineScript shim;
    shim.setName(QStringLiteral("quillmere-webview"));
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(injectedScript());
    m_page->scripts().insert(shim);

    Completer<bool> loaded;
    QPointer<BridgePage> page = m_page;
    const auto finished =
        connect(page, &QWebEnginePage::loadFinished, this, [loaded](bool ok) mutable { loaded.complete(ok); });
    Timer limit;
    connect(&limit, &Timer::timeout, this, [loaded]() mutable { loaded.complete(false); });
    limit.start(kLoadLimitMs);
    page->load(url);
    const bool ok = co_await loaded;
    disconnect(finished);
    if (!ok || !page)
        throw std::runtime_error(("the page " + addressForLog(url) + " did not load").toStdString());
    co_return true;
}

QCoro::Task<bool> DesktopSttService::initialize() {
    if (m_loaded)
        co_return true;
    if (m_initialising) {
        while (m_initialising) {
            auto waiting = delay(kInitPollMs);
            co_await std::move(waiting);
        }
        const bool loaded = m_loaded;
        co_return loaded;
    }
    m_initialising = true;
    try {
        auto loading = load();
        co_await std::move(loading);
        m_loaded = true;
        log::debug(QStringLiteral("[stt] WebView2 bridge loaded: ") + addressForLog(pageUrl()));
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[stt] WebView2 init failed: ") + QString::fromUtf8(e.what()));
        dropPage(false);
        setStatus(QStringLiteral("unavailable"));
    }
    m_initialising = false;
    const bool loaded = m_loaded;
    co_return loaded;
}

QCoro::Task<bool> DesktopSttService::pageReady() {
    Completer<bool> answer;
    QPointer<BridgePage> page = m_page;
    if (!page)
        throw std::runtime_error("the voice input page is gone");
    page->runJavaScript(QStringLiteral("Boolean(window.quillmereStt)"), [answer](const QVariant &result) mutable {
        answer.complete(result.toString() == QLatin1String("true"));
    });
    // A page that goes away mid-probe never answers.
    const auto gone = connect(page, &QObject::destroyed, this, [answer]() mutable { answer.complete(false); });
    const bool ready = co_await answer;
    disconnect(gone);
    co_return ready;
}

QCoro::Task<bool> DesktopSttService::start() {
    auto initialising = initialize();
    const bool loaded = co_await std::move(initialising);
    if (!loaded)
        co_return false;
    if (m_listening)
        co_return true;
    setActive(true);
    try {
        bool ready = false;
        for (int probe = 0; probe < kReadyProbes && !ready; ++probe) {
            auto probing = pageReady();
            ready = co_await std::move(probing);
            if (!ready) {
                auto waiting = delay(kProbeGapMs);
                co_await std::move(waiting);
            }
        }
        if (!ready)
            throw std::runtime_error("The voice input page did not become ready.");
        m_listening = true;
        m_lastPartial.clear();
        post({{QStringLiteral("type"), QStringLiteral("start")}});
        co_return true;
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[stt] start failed: ") + QString::fromUtf8(e.what()));
    }
    m_listening = false;
    setActive(false);
    co_return false;
}

QCoro::Task<QString> DesktopSttService::stop() {
    if (!m_loaded || !m_listening)
        co_return QString();
    Completer<std::optional<QString>> answer;
    const auto heard =
        connect(this, &SttBridge::transcript, this, [answer](const QString &text) mutable { answer.complete(text); });
    Timer limit;
    connect(&limit, &Timer::timeout, this, [answer]() mutable { answer.complete(std::nullopt); });
    limit.start(kStopWaitMs);
    post({{QStringLiteral("type"), QStringLiteral("stop")}});
    const std::optional<QString> transcript = co_await answer;
    disconnect(heard);
    QString text = transcript.value_or(m_lastPartial);
    if (!transcript) {
        m_listening = false;
        Q_EMIT this->transcript(text);
    }
    setActive(false);
    co_return text;
}

void DesktopSttService::post(const QVariantMap &message) {
    const QString text = QString::fromUtf8(json::encode(message));
    Q_EMIT posted(text);
    if (m_pageChannel)
        Q_EMIT m_pageChannel->toPage(text);
}

void DesktopSttService::setStatus(const QString &status) {
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

void DesktopSttService::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged(active);
}

void DesktopSttService::onWebMessage(const QJsonValue &message) {
    QJsonObject object;
    if (message.isString()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(message.toString().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            log::debug(QStringLiteral("[stt] bad message from bridge: ") + (error.error != QJsonParseError::NoError
                                                                                ? error.errorString()
                                                                                : QStringLiteral("not a JSON object")));
            return;
        }
        object = document.object();
    } else if (message.isObject()) {
        object = message.toObject();
    } else {
        log::debug(QStringLiteral("[stt] bad message from bridge: neither a text nor an object"));
        return;
    }
    const QString type = object.value(QStringLiteral("type")).toString();
    const auto text = [&](const char *key) {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isUndefined() || value.isNull() ? QString() : valueText(value);
    };
    if (type == QLatin1String("ready")) {
        setStatus(QStringLiteral("idle"));
        log::debug(QStringLiteral("[stt] whisper ready (cached=") + valueText(object.value(QStringLiteral("cached"))) +
                   QLatin1Char(')'));
    } else if (type == QLatin1String("status")) {
        setStatus(text("status"));
    } else if (type == QLatin1String("partial")) {
        m_lastPartial = text("text");
        Q_EMIT partial(m_lastPartial);
    } else if (type == QLatin1String("live")) {
        m_livePartials = object.value(QStringLiteral("enabled")) == QJsonValue(true);
        log::debug(QStringLiteral("[stt] live partials ") +
                   (m_livePartials ? QStringLiteral("on (WebGPU)") : QStringLiteral("off (WASM fallback)")));
    } else if (type == QLatin1String("transcript")) {
        m_listening = false;
        setActive(false);
        Q_EMIT transcript(text("text"));
    } else if (type == QLatin1String("error")) {
        m_listening = false;
        setActive(false);
        log::debug(QStringLiteral("[stt] bridge error: ") + valueText(object.value(QStringLiteral("error"))));
        setStatus(QStringLiteral("error"));
    }
}

} // namespace qm

extern "C" Q_DECL_EXPORT void *qm_speech_bridge_instance() {
    return static_cast<qm::SttBridge *>(&qm::DesktopSttService::instance());
}
