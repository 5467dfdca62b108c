#include "services/browser/browser_use_tool.h"

#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/line_reader.h"
#include "foundation/values.h"
#include "services/browser/agent_chrome.h"
#include "services/browser/browser_runtime.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/device/browser_secret_guard.h"
#include "services/device/tool_cancel.h"
#include "services/local/quillmere_paths.h"
#include "services/sandbox/net_hosts.h"
#include "utils/code_points.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkRequest>
#include <QUrl>

#include <limits>
#include <stdexcept>

namespace qm {

namespace {

const QString kTaskRules = QStringLiteral(
    "Never type a password, a card number, a CVV, an expiry date, a UPI PIN or a sign-in or verification code, never "
    "solve a captcha, and never use saved cards or saved passwords. When a page asks for any of these, stop there and "
    "report which page it is and what it asks for: the person will do that step.");

const QString kStoppedNote =
    QStringLiteral("The user stopped the browser. Summarise what was seen so far; do not restart it unless asked.");

const QString kNotIncluded = QStringLiteral(
    "This build of Quillmere does not include the browser helper for Linux, so it cannot drive a browser "
    "on this computer. Another of your devices may be able to.");

const QString kNotHeld =
    QStringLiteral("The agent's browser could not be held to the hosts you allowed, so the browser was not used.");

const QString kNoHeldBrowser = QStringLiteral(
    "The agent's browser could not be started, and after reading text from outside Quillmere the browser helper may "
    "only drive a browser held to the hosts you allowed, so it was not used.");

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

QVariantMap report(const QString &summary, const QString &detail, const QString &status) {
    return {
        {QStringLiteral("summary"), summary}, {QStringLiteral("detail"), detail}, {QStringLiteral("status"), status}};
}

QString cut(const QString &text, int limit) { return firstCodePoints(text, limit); }

QString eventText(const QVariantMap &event, const char *key) {
    const QVariant value = event.value(QString::fromLatin1(key));
    return isNull(value) ? QString() : textForm(value);
}

// A request to the worker carrying its shared secret.
QNetworkRequest workerRequest(const QString &path, const QString &token) {
    QUrl url = BrowserRuntime::baseUrl();
    url.setPath(url.path() + path);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("X-Worker-Auth", token.toUtf8());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The secret never follows a redirect to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// Posts a small request to a worker port this user holds; the status, or none when it
// was not sent or not answered in time.
QCoro::Task<std::optional<int>> postToWorker(QString path, QVariantMap body, qint64 timeoutMs) {
    auto looking = BrowserRuntime::peerSoon();
    const BrowserRuntime::Peer peer = co_await std::move(looking);
    if (peer != BrowserRuntime::Peer::own)
        co_return std::nullopt;
    const QNetworkRequest request = workerRequest(path, QuillmerePaths::browserWorkerAuthToken());
    net::ReplyWait wait(net::manager().post(request, json::encode(body)));
    auto waiting = wait.wait(timeoutMs);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *reply = wait.reply();
    if (end != net::WaitEnd::Finished || !reply || !net::answeredWithStatus(*reply))
        co_return std::nullopt;
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QCoro::Task<void> pruneRuns() {
    try {
        auto pruning = runOnWorker([] { QuillmerePaths::pruneBrowserRuns(); });
        co_await std::move(pruning);
    } catch (const std::exception &) {
        // Old screenshots are only housekeeping.
    }
}

QCoro::Task<void> raiseQuietly(BrowserApprovalService::DecidedCallback onDecided, QString action, QString approvalId,
                               bool attended, QString detail, QString runId, QString url) {
    try {
        auto raising =
            BrowserApprovalService::instance().raise(action, approvalId, attended, detail, onDecided, runId, url);
        co_await std::move(raising);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[browser-worker] the approval card could not be raised: ") +
                   QString::fromUtf8(e.what()));
    }
}

// The person decided on an approval the worker asked for.
QCoro::Task<void> decided(QString approvalId, bool approved, DeviceToolProgress onProgress) {
    auto sending = BrowserUseTool::decide(approvalId, approved);
    co_await std::move(sending);
    auto settling = BrowserApprovalService::instance().settle(approvalId);
    co_await std::move(settling);
    if (approved)
        onProgress(
            report(QStringLiteral("You approved it"), QStringLiteral("Continuing."), QStringLiteral("completed")));
    else
        onProgress(report(QStringLiteral("You refused it"),
                          QStringLiteral("The browser will not do that and will not try another way."),
                          QStringLiteral("failed")));
}

QCoro::Task<void> stopQuietly(QString runId) {
    auto stopping = BrowserUseTool::stop(runId);
    co_await std::move(stopping);
}

} // namespace

// What a run shares with its stop hook.
struct BrowserUseTool::RunControl {
    bool stopAsked = false;
    // Ends the reading of the stream while it runs; empty otherwise.
    std::function<void()> interrupt;
    Clock::TimerId graceTimer = 0;
};

namespace {

// An event carries at most one screenshot.
constexpr qsizetype kLongestEvent = 64 * 1024 * 1024;

// Each line of the answer that begins "data: " holds one whole event.
constexpr QByteArrayView kDataPrefix("data: ");

// The reading of one run's event stream.
struct Reading {
    QString runId;
    bool attended = true;
    DeviceToolProgress onProgress;
    LineReader lines{kLongestEvent};
    bool firstLine = true;
    QVariantList steps;
    QString result;
    bool doneCame = false;
    std::optional<QString> errorText; // an error event ended the run
    std::optional<QString> failure;   // the stream could not be read
    bool over = false;

    // One line of the answer; false once the reading is over.
    bool line(QByteArrayView text);
    void event(QByteArrayView data);
    void step(const QVariantMap &event);
    void approval(const QVariantMap &event);
};

bool Reading::line(QByteArrayView text) {
    // The answer is UTF-8 text; a byte order mark before its first line is not part of it.
    if (firstLine) {
        firstLine = false;
        if (text.startsWith(QByteArrayView("\xEF\xBB\xBF")))
            text = text.sliced(3);
    }
    if (over || !text.startsWith(kDataPrefix))
        return !over;
    try {
        event(text.sliced(kDataPrefix.size()));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        over = true;
    }
    return !over;
}

void Reading::event(QByteArrayView data) {
    const std::optional<QVariant> decoded = json::decode(data.toByteArray());
    if (!decoded)
        return;
    if (!isMap(*decoded)) {
        failure = QStringLiteral("The browser helper sent an event that is not a JSON object.");
        over = true;
        return;
    }
    const QVariantMap event = decoded->toMap();
    const QString type = eventText(event, "type");
    if (type == QLatin1String("step")) {
        step(event);
    } else if (type == QLatin1String("approval_required")) {
        approval(event);
    } else if (type == QLatin1String("approval_timeout")) {
        onProgress(report(QStringLiteral("Approval timed out"),
                          QStringLiteral("Nobody approved that step, so the browser stopped there. Nothing was bought "
                                         "or sent."),
                          QStringLiteral("failed")));
    } else if (type == QLatin1String("done")) {
        result = eventText(event, "result");
        doneCame = true;
    } else if (type == QLatin1String("error")) {
        const QString said = eventText(event, "error");
        errorText = said.isEmpty() ? QStringLiteral("Browser run failed") : said;
        over = true;
    }
}

void Reading::step(const QVariantMap &event) {
    const int n = static_cast<int>(steps.size()) + 1;
    const QString label = BrowserUseTool::actionLabel(eventText(event, "action").trimmed());
    const QString title = eventText(event, "title").trimmed();
    const QString url = eventText(event, "url");
    const QString subject = !title.isEmpty() ? title : url;
    QString detail = cut(eventText(event, "detail"), 200);
    if (!subject.isEmpty() && !detail.contains(subject))
        detail = detail.isEmpty() ? subject : subject + QStringLiteral(" \u2014 ") + detail;
    const std::optional<QString> image = BrowserUseTool::saveScreenshot(eventText(event, "image"), runId, n);
    const QString error = eventText(event, "error").trimmed();

    QVariantMap entry{{QStringLiteral("n"), n},
                      {QStringLiteral("action"), label},
                      {QStringLiteral("detail"), detail},
                      {QStringLiteral("url"), url}};
    if (!error.isEmpty())
        entry.insert(QStringLiteral("error"), error);
    if (image)
        entry.insert(QStringLiteral("image"), *image);
    steps << entry;

    QVariantMap progress =
        report(QStringLiteral("Step %1: ").arg(n) + label + (error.isEmpty() ? QString() : QStringLiteral(" failed")),
               error.isEmpty() ? detail : BrowserUseTool::friendlyError(error),
               error.isEmpty() ? QStringLiteral("completed") : QStringLiteral("failed"));
    if (image)
        progress.insert(QStringLiteral("image"), *image);
    onProgress(progress);
}

void Reading::approval(const QVariantMap &event) {
    const QString approvalId = eventText(event, "approval_id").trimmed();
    if (approvalId.isEmpty())
        return;
    const QVariant givenAction = event.value(QStringLiteral("action"));
    const QString action = isNull(givenAction) ? QStringLiteral("action") : textForm(givenAction).trimmed();
    const QString detail = eventText(event, "detail").trimmed();
    const QString url = eventText(event, "url").trimmed();

    const DeviceToolProgress progress = onProgress;
    // A plain lambda handing its values to a coroutine: the service may drop the callback
    // while the decision is still being sent.
    BrowserApprovalService::DecidedCallback onDecided = [approvalId, progress](bool approved) {
        return decided(approvalId, approved, progress);
    };
    spawn(raiseQuietly(onDecided, action, approvalId, attended, detail, runId, url));

    const int n = static_cast<int>(steps.size()) + 1;
    steps << QVariantMap{{QStringLiteral("n"), n},
                         {QStringLiteral("action"), QStringLiteral("Waiting for your approval")},
                         {QStringLiteral("detail"), detail},
                         {QStringLiteral("url"), url},
                         {QStringLiteral("approval_id"), approvalId}};
    QVariantMap asked =
        report(QStringLiteral("Needs your approval"), BrowserUseTool::approvalSentence(action, detail, url),
               QStringLiteral("approval_required"));
    asked.insert(QStringLiteral("approval_id"), approvalId);
    asked.insert(QStringLiteral("approval_action"), action);
    asked.insert(QStringLiteral("approval_detail"), detail);
    asked.insert(QStringLiteral("approval_url"), url);
    asked.insert(QStringLiteral("run_id"), runId);
    onProgress(asked);
}

QVariantMap finished(const Reading &reading) {
    return {{QStringLiteral("result"), reading.result},
            {QStringLiteral("steps_taken"), reading.steps.size()},
            {QStringLiteral("steps"), reading.steps}};
}

QVariantMap stoppedResult(const Reading &reading) {
    return {{QStringLiteral("stopped_by_user"), true},
            {QStringLiteral("result"), QString()},
            {QStringLiteral("steps_taken"), reading.steps.size()},
            {QStringLiteral("steps"), reading.steps},
            {QStringLiteral("note"), kStoppedNote}};
}

const QString kLineTooLongText = QStringLiteral("The browser helper sent a line too long to read.");

enum class Sent { notConnected, read };
enum class Try { first, last };

// Sends the run request and reads its stream into reading. On the first try
// notConnected when no connection was made (nothing listens); the last try raises that
// failure as the network tells it. Throws for another status than 200 and for other
// sending failures.
QCoro::Task<Sent> sendRun(QByteArray body, QString token, std::shared_ptr<Reading> reading,
                          std::shared_ptr<std::function<void()>> interrupt, Try attempt) {
    auto looking = BrowserRuntime::peerSoon();
    const BrowserRuntime::Peer peer = co_await std::move(looking);
    if (peer == BrowserRuntime::Peer::foreign)
        fail(BrowserRuntime::foreignPortText());
    if (peer == BrowserRuntime::Peer::nobody && attempt == Try::first)
        co_return Sent::notConnected;

    QNetworkRequest request = workerRequest(QStringLiteral("/run"), token);
    request.setRawHeader("Accept", "text/event-stream");
    // The stream stays open as long as the run goes on.
    request.setTransferTimeout(0);
    QNetworkReply *reply = net::manager().post(request, body);
    net::ReplyWait wait(reply);
    net::ReplyWait *waiting = &wait;
    const auto readLines = [reply, reading, waiting] {
        if (reading->over || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        const auto take = [reading](QByteArrayView line) { return reading->line(line); };
        // An event carries at most one screenshot; a longer line is not read on.
        if (reading->lines.feed(reply->readAll(), take) == LineReader::Result::TooLong) {
            reading->failure = kLineTooLongText;
            reading->over = true;
        }
        if (reading->over)
            waiting->interrupt();
    };
    wait.track(QObject::connect(reply, &QNetworkReply::readyRead, reply, readLines));
    *interrupt = [waiting] { waiting->interrupt(); };
    auto streaming = wait.wait(std::numeric_limits<int>::max());
    const net::WaitEnd end = co_await std::move(streaming);
    *interrupt = nullptr;
    QNetworkReply *done = wait.reply();
    if (end == net::WaitEnd::Interrupted) {
        // The reply's own size limit can stop the stream before the line reader sees
        // the long line: that is the same failure, never an empty success.
        if (wait.bodyTooLarge() && !reading->over) {
            reading->failure = kLineTooLongText;
            reading->over = true;
        }
        co_return Sent::read;
    }
    if (!done)
        fail(QStringLiteral("The browser helper's answer was lost."));
    if (!net::answeredWithStatus(*done)) {
        if (done->error() == QNetworkReply::ConnectionRefusedError && attempt == Try::first)
            co_return Sent::notConnected;
        fail(done->errorString());
    }
    const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        const QString answer = QString::fromUtf8(done->readAll());
        fail(QStringLiteral("Browser helper error %1: ").arg(status) + cut(answer, 200));
    }
    readLines();
    // The last line may come without its line break.
    if (!reading->over) {
        const QByteArray last = reading->lines.takeRest();
        if (!last.isEmpty())
            reading->line(last);
    }
    co_return Sent::read;
}

} // namespace

const QString &BrowserUseTool::taskRules() { return kTaskRules; }

const QString &BrowserUseTool::stoppedNote() { return kStoppedNote; }

const QString &BrowserUseTool::notHeldText() { return kNotHeld; }

const QString &BrowserUseTool::noHeldBrowserText() { return kNoHeldBrowser; }

namespace {

bool workerConfiguredOrInstalled() {
    return BrowserRuntime::isInstalled() || !qEnvironmentVariable("BROWSER_WORKER_URL").trimmed().isEmpty();
}

} // namespace

bool BrowserUseTool::available() {
    if (workerConfiguredOrInstalled())
        return true;
    // The port as a worker last saw it. Before the first look nothing is known: one starts
    // and the tool is not offered until its answer is in.
    return BrowserRuntime::knownPeer() == BrowserRuntime::Peer::own;
}

QCoro::Task<bool> BrowserUseTool::availableSoon() {
    if (workerConfiguredOrInstalled())
        co_return true;
    auto looking = BrowserRuntime::peerSoon();
    const BrowserRuntime::Peer peer = co_await std::move(looking);
    co_return peer == BrowserRuntime::Peer::own;
}

QString BrowserUseTool::actionLabel(const QString &action) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("navigate"), QStringLiteral("Opening page")},
        {QStringLiteral("go_to_url"), QStringLiteral("Opening page")},
        {QStringLiteral("search_google"), QStringLiteral("Searching")},
        {QStringLiteral("click"), QStringLiteral("Clicking")},
        {QStringLiteral("click_element_by_index"), QStringLiteral("Clicking")},
        {QStringLiteral("input_text"), QStringLiteral("Typing")},
        {QStringLiteral("scroll"), QStringLiteral("Scrolling")},
        {QStringLiteral("scroll_down"), QStringLiteral("Scrolling down")},
        {QStringLiteral("scroll_up"), QStringLiteral("Scrolling up")},
        {QStringLiteral("extract_structured_data"), QStringLiteral("Reading page")},
        {QStringLiteral("extract"), QStringLiteral("Reading page")},
        {QStringLiteral("extract_content"), QStringLiteral("Reading page")},
        {QStringLiteral("evaluate"), QStringLiteral("Checking the page")},
        {QStringLiteral("switch_tab"), QStringLiteral("Switching tab")},
        {QStringLiteral("open_tab"), QStringLiteral("Opening tab")},
        {QStringLiteral("close_tab"), QStringLiteral("Closing tab")},
        {QStringLiteral("wait"), QStringLiteral("Waiting")},
        {QStringLiteral("send_keys"), QStringLiteral("Pressing keys")},
        {QStringLiteral("go_back"), QStringLiteral("Going back")},
        {QStringLiteral("upload_file"), QStringLiteral("Uploading file")},
        {QStringLiteral("done"), QStringLiteral("Finishing up")},
        {QStringLiteral("thinking"), QStringLiteral("Thinking")},
    };
    if (action.isEmpty())
        return QStringLiteral("Working");
    return labels.value(action, action);
}

QString BrowserUseTool::hostOf(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

QString BrowserUseTool::approvalSentence(const QString &action, const QString &detail, const QString &address) {
    const QString what = detail.isEmpty() ? action : detail;
    const QString host = hostOf(address);
    if (host.isEmpty())
        return QStringLiteral("The browser wants to ") + what + QStringLiteral(". Approve it to continue.");
    return QStringLiteral("The browser wants to ") + what + QStringLiteral(" on ") + host +
           QStringLiteral(". Approve it to continue.");
}

QString BrowserUseTool::friendlyError(const QString &error) {
    const QString lower = error.toLower();
    const auto has = [&lower](const char *word) { return lower.contains(QLatin1String(word)); };
    if (has("rate limit") || has("429"))
        return QStringLiteral("The model is rate limited right now.");
    if (has("timeout") || has("timed out"))
        return QStringLiteral("The page took too long to respond.");
    if (has("500") || has("internal server"))
        return QStringLiteral("The model service returned an error.");
    if (has("element") || has("index"))
        return QStringLiteral("That element was no longer on the page.");
    if (codePointCount(error) > 140)
        return cut(error, 140) + QStringLiteral("\u2026");
    return error;
}

std::optional<QString> BrowserUseTool::saveScreenshot(const QString &image, const QString &runId, int step) {
    if (image.isEmpty())
        return std::nullopt;
    QString encoded = image;
    if (encoded.startsWith(QLatin1String("data:")))
        encoded = encoded.mid(encoded.lastIndexOf(QLatin1Char(',')) + 1);
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    try {
        const QString folder = QuillmerePaths::browserRun(runId);
        const QString relative = QuillmerePaths::browserShotRelative(runId, step);
        QFile file(QDir(folder).filePath(QFileInfo(relative).fileName()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(decoded.decoded) < 0)
            return std::nullopt;
        return relative;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<bool> BrowserUseTool::decide(QString approvalId, bool approved) {
    try {
        auto posting = postToWorker(
            QStringLiteral("/decide"),
            {{QStringLiteral("approval_id"), approvalId}, {QStringLiteral("approved"), approved}}, kDecideTimeoutMs);
        const std::optional<int> status = co_await std::move(posting);
        co_return status &&*status == 200;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<void> BrowserUseTool::stop(QString runId) {
    try {
        auto posting = postToWorker(QStringLiteral("/stop"), {{QStringLiteral("run_id"), runId}}, kStopTimeoutMs);
        co_await std::move(posting);
    } catch (const std::exception &) {
        // A stop that does not arrive changes nothing here.
    }
}

QCoro::Task<QVariantMap> BrowserUseTool::run(QVariantMap args, DeviceToolProgress onProgress, RunContext ctx,
                                             ApprovalRun approval) {
    if (!onProgress)
        onProgress = [](const QVariantMap &) {};
    const QString task = textOrNumber(args.value(QStringLiteral("task"))).trimmed();
    if (task.isEmpty())
        fail(QStringLiteral("No task provided for the browser."));
    if (const std::optional<QString> refusal = BrowserSecretGuard::checkTask(task)) {
        co_return QVariantMap{
            {QStringLiteral("ok"), false},       {QStringLiteral("refused"), QStringLiteral("hand_over")},
            {QStringLiteral("error"), *refusal}, {QStringLiteral("result"), QString()},
            {QStringLiteral("steps_taken"), 0},  {QStringLiteral("steps"), QVariantList()}};
    }
    // Without a worker here nothing would answer: the agent's browser is not even started.
    auto offering = availableSoon();
    const bool offered = co_await std::move(offering);
    if (!offered)
        fail(kNotIncluded);
    const QString runId = QString::number(Clock::instance().nowMs(), 16);
    auto control = std::make_shared<RunControl>();
    const std::function<void()> unhook = onStepStop(ctx, [control, runId] {
        if (control->stopAsked)
            return;
        control->stopAsked = true;
        spawn(stopQuietly(runId));
        // A worker that does not end its stream soon after is no longer waited for.
        std::weak_ptr<RunControl> weak = control;
        control->graceTimer = Clock::instance().schedule(kStopGraceMs, [weak] {
            if (const std::shared_ptr<RunControl> alive = weak.lock(); alive && alive->interrupt)
                alive->interrupt();
        });
    });
    std::exception_ptr failure;
    QVariantMap result;
    try {
        auto driving = drive(task, args, runId, onProgress, control, approval, ctx);
        result = co_await std::move(driving);
    } catch (...) {
        failure = std::current_exception();
    }
    unhook();
    if (control->graceTimer)
        Clock::instance().cancel(control->graceTimer);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<QVariantMap> BrowserUseTool::drive(QString task, QVariantMap args, QString runId,
                                               DeviceToolProgress onProgress, std::shared_ptr<RunControl> control,
                                               ApprovalRun approval, RunContext ctx) {
    const QString token = QuillmerePaths::browserWorkerAuthToken();
    spawn(pruneRuns());
    auto starting = AgentChrome::instance().ensureRunning();
    const std::optional<QString> cdpUrl = co_await std::move(starting);
    // The network gate's word on every request of the browser the worker drives, for as
    // long as the run goes: before the worker is asked, so its first page waits too.
    std::shared_ptr<void> held;
    if (cdpUrl) {
        NetCaller caller;
        caller.who = QStringLiteral("The agent's browser");
        caller.agentBrowser = true;
        caller.run = approval;
        caller.key = NetHosts::conversationKey(approval);
        caller.ctx = ctx;
        auto holding = AgentChrome::instance().holdRequests(*cdpUrl, caller);
        held = co_await std::move(holding);
        if (!held)
            fail(kNotHeld);
    } else if (approval.tainted) {
        // The worker would drive a browser of its own, which nothing here can hold to
        // the chat's hosts: after outside words no run goes unheld.
        fail(kNoHeldBrowser);
    }

    onProgress(report(QStringLiteral("Opening browser"), cut(task, 160), QStringLiteral("running")));

    const auto buildRequest = [&] {
        QVariantMap body{{QStringLiteral("task"), task + QStringLiteral("\n\n") + kTaskRules},
                         {QStringLiteral("start_url"), args.value(QStringLiteral("start_url"))},
                         {QStringLiteral("max_steps"), args.contains(QStringLiteral("max_steps"))
                                                           ? args.value(QStringLiteral("max_steps"))
                                                           : QVariant(kDefaultMaxSteps)},
                         {QStringLiteral("run_id"), runId}};
        if (cdpUrl)
            body.insert(QStringLiteral("cdp_url"), *cdpUrl);
        return json::encode(body);
    };

    auto reading = std::make_shared<Reading>();
    reading->runId = runId;
    const QVariant attended = args.value(QStringLiteral("attended"));
    reading->attended = !(attended.typeId() == QMetaType::Bool && !attended.toBool());
    reading->onProgress = onProgress;
    auto interrupt = std::make_shared<std::function<void()>>();
    control->interrupt = [interrupt] {
        if (*interrupt)
            (*interrupt)();
    };

    auto sending = sendRun(buildRequest(), token, reading, interrupt, Try::first);
    const Sent sent = co_await std::move(sending);
    if (sent == Sent::notConnected) {
        auto ensuring = BrowserRuntime::instance().ensureRunning();
        const bool up = co_await std::move(ensuring);
        if (!up) {
            auto looking = BrowserRuntime::peerSoon();
            const BrowserRuntime::Peer peer = co_await std::move(looking);
            if (peer == BrowserRuntime::Peer::foreign)
                fail(BrowserRuntime::foreignPortText());
            if (BrowserRuntime::isInstalled())
                fail(QStringLiteral("The Quillmere browser helper is installed on this computer but would not start, "
                                    "so there is no browser to drive."));
            fail(kNotIncluded);
        }
        auto again = sendRun(buildRequest(), token, reading, interrupt, Try::last);
        co_await std::move(again);
    }
    control->interrupt = nullptr;

    if (reading->failure)
        fail(*reading->failure);
    if (reading->errorText) {
        if (reading->errorText->contains(QLatin1String("stopped by user"), Qt::CaseInsensitive))
            co_return stoppedResult(*reading);
        fail(*reading->errorText);
    }
    // A run the person stopped that ends (or is cut off) without its final text was not
    // finished; once the final text came it was.
    if (control->stopAsked && !reading->doneCame)
        co_return stoppedResult(*reading);
    co_return finished(*reading);
}

} // namespace qm
