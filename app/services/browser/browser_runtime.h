#pragma once
// The browser worker on this computer: a separate program of the product that drives a
// real browser step by step for the browser_use tool and speaks a small HTTP protocol on
// the loopback address. This finds it, tells whether it answers, and starts it once when
// nothing listens on its port; once started it is detached and outlives the program, so
// a later start finds it healthy. The program never stops it.
//
// The worker's port is a fixed loopback port (8090 unless BROWSER_WORKER_URL names
// another address), so any local account could hold it first and collect the worker's
// shared secret, the tasks and the agent browser's DevTools address. Nothing that carries
// them is sent to a loopback port unless every socket listening on it belongs to this
// user (platform::portOwner, read from the kernel's TCP tables).

#include "platform/host/local_peers.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class BrowserRuntime {
public:
    static constexpr quint16 kDefaultPort = 8090;
    static constexpr int kStartProbes = 60;
    static constexpr qint64 kProbeEveryMs = 1000;
    static constexpr qint64 kHealthTimeoutMs = 2000;
    // The worker program's file name.
    static constexpr const char *kProgramName = "quillmere-browser-worker";
    // The path on the server base through which the worker makes its model calls.
    static constexpr const char *kModelPath = "/api/agent/browser/llm";

    static BrowserRuntime &instance();

    // The worker's base address: BROWSER_WORKER_URL when set, else http://127.0.0.1:8090.
    static QUrl baseUrl();
    // Whether the worker's address may be sent secrets: a loopback port held by this user
    // alone, or an address the person configured that is not on this computer. A loopback
    // port is looked up in the kernel's TCP tables, which takes milliseconds on a busy
    // machine: peerNow reads them where it is called (on a worker only), peerSoon reads
    // them on a worker and keeps the answer, which knownPeer then gives at once. Before
    // the first answer knownPeer gives none and starts a look on a worker (one at a time).
    enum class Peer { nobody, own, foreign };
    static Peer peerNow();
    static QCoro::Task<Peer> peerSoon();
    static std::optional<Peer> knownPeer();
    // The sentence for a worker port that another account holds.
    static QString foreignPortText();

    // Whether the worker answers healthy, starting it when nothing listens. Callers at the
    // same time share one start; when it completes the next call starts afresh.
    QCoro::Task<bool> ensureRunning();
    // GET /health within 2 s: healthy only on 200 with a JSON object whose "browser_use"
    // is true, from a port this user holds.
    static QCoro::Task<bool> healthy();
    // Whether a worker program is found.
    static bool isInstalled() { return !locateWorker().isEmpty(); }
    // The worker program: QUILLMERE_BROWSER_WORKER when it names a file, else
    // data/browser_worker/, browser_worker/ or the folder of the running program.
    static QString locateWorker();
    // QUILLMERE_SERVER_BASE_URL when set, else the main backend.
    static QString serverBase();
    // The environment the worker starts with: this program's without its secrets, plus
    // the worker's port, model base, ID token, shared secret and log path.
    static QProcessEnvironment workerEnvironment(const QString &idToken);

private:
    QCoro::Task<bool> ensure();

    struct Start;
    std::shared_ptr<Start> m_start;
    std::optional<Peer> m_knownPeer;
    bool m_looking = false;
};

} // namespace qm
