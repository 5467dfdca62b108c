#pragma once
// The browser_use device tool: a web task, given as a goal in plain words, handed to the
// local browser worker (BrowserRuntime), which drives the agent's own browser step by
// step and streams what it does. Each step becomes a progress report and an entry of the
// step list, with its screenshot saved in the run's folder; the worker's requests for
// approval become approval cards on the person's devices, and the answers go back to the
// worker while its stream keeps flowing; a stop of the tool step asks the worker to stop.
//
// Every request but the health check carries the worker's shared secret in the header
// "X-Worker-Auth"; it is never logged or shown. Every task sent ends with a fixed
// sentence that keeps secrets and payment details for the person, and a goal that holds
// them is refused before the worker is asked (BrowserSecretGuard::checkTask).

#include "foundation/run_context.h"
#include "services/device/approvals/approval_policy.h"
#include "services/device/device_tools.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class BrowserUseTool {
public:
    static constexpr int kDefaultMaxSteps = 20;
    static constexpr qint64 kDecideTimeoutMs = 10'000;
    static constexpr qint64 kStopTimeoutMs = 5'000;
    // How long a stopped run waits for the worker to end its stream before it stops
    // reading and answers itself (the finished result once the final text came, else
    // the stopped one).
    static constexpr qint64 kStopGraceMs = 10'000;

    // The sentence after every goal sent to the worker.
    static const QString &taskRules();
    // The note of a run the person stopped.
    static const QString &stoppedNote();

    // Whether a browser worker can be used from here: a worker program is found, an
    // address of one is configured (BROWSER_WORKER_URL), or a worker of this user's
    // listens on the default port. available answers at once, the port as a worker last
    // saw it (BrowserRuntime::knownPeer; not offered before the first look, which it
    // starts); availableSoon looks at the port again on a worker first.
    static bool available();
    static QCoro::Task<bool> availableSoon();

    // One browser task: "task" (required), "start_url", "max_steps" (20 when absent) and
    // "attended". The result map, or throws std::runtime_error with the sentence for the
    // agent. A stop of ctx's tool step asks the worker to stop the run. While it runs,
    // every request of the agent's browser is held to the hosts of approval's
    // conversation (the network gate's list and cards; after outside words every new
    // host asks).
    QCoro::Task<QVariantMap> run(QVariantMap args, DeviceToolProgress onProgress, RunContext ctx = {},
                                 ApprovalRun approval = {});

    // The sentence of a run whose browser's requests could not be held.
    static const QString &notHeldText();
    // The sentence of a run after outside words without the agent's browser (the worker
    // would drive a browser of its own, which is not held).
    static const QString &noHeldBrowserText();

    // Sends the person's decision on an approval; true only when the worker took it.
    static QCoro::Task<bool> decide(QString approvalId, bool approved);
    // Asks the worker to stop a run; never throws.
    static QCoro::Task<void> stop(QString runId);

    // The wording pieces of a run.
    static QString actionLabel(const QString &action);
    static QString approvalSentence(const QString &action, const QString &detail, const QString &address);
    static QString hostOf(const QString &address);
    static QString friendlyError(const QString &error);
    // Saves a step's screenshot (base64 PNG, bare or as a data address) as
    // step_<nn>.png of the run; the path relative to the product folder, or none.
    static std::optional<QString> saveScreenshot(const QString &image, const QString &runId, int step);

private:
    struct RunControl;
    QCoro::Task<QVariantMap> drive(QString task, QVariantMap args, QString runId, DeviceToolProgress onProgress,
                                   std::shared_ptr<RunControl> control, ApprovalRun approval, RunContext ctx);
};

} // namespace qm
