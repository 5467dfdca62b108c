#pragma once
// The desktop's speech recogniser: the website's speech bridge page "/stt-bridge",
// loaded once in a hidden QtWebEngine page of the process and kept for every later
// recognition. The page runs the speech model and uses the microphone; this service
// starts and stops it with web messages ({"type": "start"}, {"type": "stop"}) and turns
// its answers ("ready", "status", "partial", "live", "transcript", "error") into the
// bridge's partial texts, transcripts and status.
//
// The page speaks the web-message protocol of an embedded browser view:
// `window.chrome.webview.postMessage(value)` to the application and "message" events
// on `window.chrome.webview` from it. QtWebEngine has no such object, so the service
// injects one into the page, carried over a QWebChannel.
//
// The page needs no window: Chromium runs its scripts and its microphone capture
// without a view, so nothing is placed in the application's window and `active` only
// says that a recognition is under way. The page may ask for the microphone only from
// the website's own origin; every other permission, origin, pop-up and navigation away
// from the website is refused.
//
// Built as the module "qm_speech_bridge" (the web engine comes with it), which hands out
// the one service through qm_speech_bridge_instance().

#include "services/local/dictation/voice_stt.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

class QWebChannel;
class QWebEngineProfile;

namespace qm {

class BridgePage;

// What the page sees as `chrome.webview`'s other end.
class SttPageChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // A message from the page: a JSON text or an object value.
    Q_INVOKABLE void receive(const QJsonValue &message) { Q_EMIT fromPage(message); }

Q_SIGNALS:
    // A JSON text for the page, delivered as a "message" event.
    void toPage(const QString &json);
    void fromPage(const QJsonValue &message);
};

class DesktopSttService : public SttBridge {
    Q_OBJECT
public:
    static constexpr int kReadyProbes = 75;
    static constexpr qint64 kProbeGapMs = 200;
    static constexpr qint64 kInitPollMs = 100;
    static constexpr qint64 kStopWaitMs = 30'000;
    static constexpr qint64 kLoadLimitMs = 30'000;

    static DesktopSttService &instance();
    ~DesktopSttService() override;

    // The page's address: the website followed by "/stt-bridge".
    static QUrl pageUrl();

    // Creates the page and loads the bridge once; whether it is loaded.
    QCoro::Task<bool> initialize();
    QCoro::Task<bool> start() override;
    // The transcript of the recognition being stopped ("" when none ran).
    QCoro::Task<QString> stop() override;
    QString status() const override { return m_status; }

    bool isLoaded() const { return m_loaded; }
    bool isListening() const { return m_listening; }
    bool isActive() const { return m_active; }
    QString lastPartial() const { return m_lastPartial; }
    bool livePartials() const { return m_livePartials; }

    // Handles one message of the page (a JSON text or an object).
    void onWebMessage(const QJsonValue &message);
    // Whether the page may have a permission it asks for: the microphone, from the
    // website's own origin.
    static bool allows(const QUrl &origin, int feature);

    // Tests: drop the page and start again from nothing.
    void resetForTests();

Q_SIGNALS:
    void activeChanged(bool active);
    // A message posted to the page (its JSON text).
    void posted(const QString &json);

private:
    DesktopSttService();
    QCoro::Task<bool> load();
    QCoro::Task<bool> pageReady();
    void post(const QVariantMap &message);
    void setStatus(const QString &status);
    void setActive(bool active);
    // Now, or on the next turn of the loop (from inside a signal of the page).
    void dropPage(bool now);

    QPointer<QWebEngineProfile> m_profile;
    QPointer<BridgePage> m_page;
    QPointer<QWebChannel> m_channel;
    QPointer<SttPageChannel> m_pageChannel;
    bool m_initialising = false;
    bool m_loaded = false;
    bool m_listening = false;
    bool m_active = false;
    bool m_livePartials = false;
    QString m_lastPartial;
    QString m_status = QStringLiteral("idle");
};

} // namespace qm
