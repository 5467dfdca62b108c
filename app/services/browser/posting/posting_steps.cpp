// Running one routine step in the posting browser: BrowserOS's "run" tool with its
// recovery, or a Node process running the DevTools runtime script.

#include "platform/file_write.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/social_post_browser.h"
#include "services/local/quillmere_paths.h"
#include "services/shell/node_runtime.h"

#include "foundation/clock.h"
#include "foundation/retry.h"
#include "foundation/values.h"
#include "platform/secret_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <limits>

#include <signal.h>
#include <unistd.h>

namespace qm {

namespace postingsteps {

QVariantMap failedRun(const QString &error, bool needsUser = false) {
    QVariantMap out{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    if (needsUser)
        out.insert(QStringLiteral("needsUser"), true);
    return out;
}

QString jsonText(const QVariant &value) { return QString::fromUtf8(json::encode(value)); }

bool matches(const QString &text, const char *pattern) {
    const QRegularExpression re(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

QString missingNode(const char *what) {
    return QString::fromLatin1(what) +
           QStringLiteral(" the Node.js that comes with Quillmere, and it is missing from this install. Reinstall "
                          "Quillmere from ") +
           QString::fromLatin1(SocialPostBrowser::kDownloadPage) + QStringLiteral(", then try again.");
}

// Folders where the pinned "ws" package of the runtime script may be.
QString nodeModulesFolders() {
    QStringList folders;
    const QString own = qEnvironmentVariable(SocialPostBrowser::kNodeModulesEnvVar);
    if (!own.isEmpty())
        folders << own;
    const QString exe = QCoreApplication::applicationDirPath();
    if (!exe.isEmpty()) {
        folders << QDir(exe).filePath(QStringLiteral("social_post/node_modules"))
                << QDir(exe).filePath(QStringLiteral("../share/quillmere/social_post/node_modules"));
    }
    folders << QStringLiteral("/usr/share/quillmere/social_post/node_modules");
    return folders.join(QLatin1Char(':'));
}

bool writeFlushed(const QString &path, const QByteArray &bytes) {
    return platform::writeFileDurably(path, bytes, platform::kOwnerOnlyFile).ok();
}

} // namespace postingsteps

using namespace postingsteps;

bool SocialPostBrowser::browserOsDown(const QString &text) {
    return matches(text, "connection refused|actively refused|errno = 1225|errno = 10061|\\b503\\b|service "
                         "unavailable|is not running");
}
bool SocialPostBrowser::browserOsLinkLost(const QString &text) {
    return matches(text, "browser link lost|server is reconnecting|cdp not connected");
}
bool SocialPostBrowser::browserOsNoWindow(const QString &text) {
    return matches(text, "no browser window available|no profile available");
}
bool SocialPostBrowser::pageGone(const QString &text) {
    return matches(text, "has no attached session|unknown page|no page with id|no tab with id|target closed|page \\d+ "
                         "(is )?(closed|not found)");
}

QString SocialPostBrowser::folder() {
    return QDir(QuillmerePaths::privateRoot()).filePath(QStringLiteral("social-post"));
}

QString SocialPostBrowser::runtimeAsset() {
    QFile file(QStringLiteral(":/qt/qml/Quillmere/assets/social_post/cdp_runtime.mjs"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString SocialPostBrowser::stepScript(const QString &routinesText, const QVariantMap &args, const QVariantMap &state,
                                      const QString &routine, int index) {
    const QString stateText = state.isEmpty() ? QStringLiteral("{}") : jsonText(state);
    return routinesText + QStringLiteral("\nconst A = ") + (args.isEmpty() ? QStringLiteral("{}") : jsonText(args)) +
           QStringLiteral("; const S = ") + stateText + QStringLiteral(";\nreturn await ROUTINES[") +
           jsonText(QVariantList{routine}).mid(1).chopped(1) + QStringLiteral("].steps[") + QString::number(index) +
           QStringLiteral("][1](browser, A, S);");
}

QString SocialPostBrowser::listingScript(const QString &routinesText, const QString &routine) {
    return routinesText + QStringLiteral("\nreturn ROUTINES[") + jsonText(QVariantList{routine}).mid(1).chopped(1) +
           QStringLiteral("].steps.map(s => s[0]);");
}

std::optional<QVariantMap> SocialPostBrowser::structured(const QVariantMap &runResult) {
    const QVariant result = runResult.value(QStringLiteral("result"));
    if (!isMap(result))
        return std::nullopt;
    const QVariant content = result.toMap().value(QStringLiteral("structuredContent"));
    if (!isMap(content))
        return std::nullopt;
    return content.toMap();
}

QVariantMap SocialPostBrowser::stepValue(const QVariantMap &runResult) {
    const QVariant ok = runResult.value(QStringLiteral("ok"));
    if (ok.typeId() == QMetaType::Bool && ok.toBool()) {
        const std::optional<QVariantMap> outcome = structured(runResult);
        if (!outcome)
            return failedRun(QStringLiteral("BrowserOS returned no result."));
        const QVariant outcomeOk = outcome->value(QStringLiteral("ok"));
        if (outcomeOk.typeId() == QMetaType::Bool && !outcomeOk.toBool()) {
            const QString error = textForm(outcome->value(QStringLiteral("error")));
            return failedRun(error.isEmpty() || isNull(outcome->value(QStringLiteral("error")))
                                 ? QStringLiteral("The step threw an error.")
                                 : error);
        }
        const QVariant value = outcome->value(QStringLiteral("value"));
        if (isMap(value))
            return value.toMap();
        return failedRun(QStringLiteral("The step returned nothing."));
    }
    const QString error = scalarText(runResult.value(QStringLiteral("error")));
    return failedRun(error.isEmpty() ? QStringLiteral("BrowserOS call failed.") : error,
                     readBool(runResult, "needsUser"));
}

QCoro::Task<QVariantMap> SocialPostBrowser::run(PostingBackend backend, QString script, bool capped) {
    if (!backend.isBrowserOs()) {
        auto running = runCdp(backend.devtools, script);
        co_return co_await std::move(running);
    }
    QVariantMap arguments{{QStringLiteral("code"), script}};
    if (capped)
        arguments.insert(QStringLiteral("timeout"), kBrowserOsStepTimeoutMs);
    Clock &clock = Clock::instance();
    const qint64 start = clock.elapsedMs();
    // The waits between calls: 2, 4, 8 s, then 16 s until the run's deadline.
    static const RetryPolicy kPauses{
        .attempts = std::numeric_limits<int>::max(), .baseDelayMs = 2'000, .factor = 2, .maxDelayMs = 16'000};
    bool restarted = false;
    int retries = 0;
    bool lastNoWindow = false;
    while (true) {
        auto calling = BrowserOsHost::instance().callTool(*backend.browserOsKey, QStringLiteral("run"), arguments,
                                                          laneOf(m_currentProfile));
        QVariantMap result = co_await std::move(calling);
        QString text = scalarText(result.value(QStringLiteral("error"))) + QLatin1Char(' ');
        const std::optional<QVariantMap> outcome = structured(result);
        if (outcome) {
            const QVariant outcomeOk = outcome->value(QStringLiteral("ok"));
            if (outcomeOk.typeId() == QMetaType::Bool && !outcomeOk.toBool())
                text += textForm(outcome->value(QStringLiteral("error")));
        }
        const bool noWindow = browserOsNoWindow(text);
        const bool linkLost = browserOsLinkLost(text);
        const bool down = browserOsDown(text);
        if (!noWindow && !linkLost && !down) {
            if (retries > 0)
                result.insert(QStringLiteral("browserRestarted"), true);
            co_return result;
        }
        lastNoWindow = noWindow;
        if (!linkLost && !restarted && clock.elapsedMs() - start >= kBrowserOsRestartAfterMs) {
            const auto openDefault = [this] {
                return m_openDefault ? m_openDefault() : BrowserOsHost::openDefaultProfile();
            };
            if (noWindow) {
                openDefault();
                restarted = true;
            } else if (down) {
                // A BrowserOS whose DevTools port still answers is not started again; only
                // an actual start counts as the one restart of this call.
                auto asking = BrowserOsHost::cdpSocket();
                const std::optional<QString> socket = co_await std::move(asking);
                if (!socket) {
                    openDefault();
                    restarted = true;
                }
            }
        }
        const qint64 pause = kPauses.delayAfter(retries);
        if (clock.elapsedMs() - start + pause > kBrowserOsRunDeadlineMs)
            break;
        auto waiting = delay(pause);
        co_await std::move(waiting);
        ++retries;
    }
    if (lastNoWindow)
        co_return failedRun(QStringLiteral("BrowserOS is open with no profile (its \"Who's using BrowserOS?\" screen). "
                                           "Pick the profile you are signed in with there, then try again."),
                            true);
    co_return failedRun(QStringLiteral("BrowserOS isn't responding. Open BrowserOS (or restart it), then try again."),
                        true);
}

QCoro::Task<QVariantMap> SocialPostBrowser::runCdp(QString devtools, QString script, std::optional<QVariant> input) {
    auto finding = NodeRuntime::node();
    const std::optional<QString> node = co_await std::move(finding);
    if (!node)
        co_return failedRun(missingNode("This step needs"));
    const QString dir = folder();
    if (!QDir().mkpath(dir))
        throw std::runtime_error("could not create the social-post folder");
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString stepFile = QDir(dir).filePath(QStringLiteral("step-") + QString::number(Clock::instance().nowUs()) +
                                                QStringLiteral(".js"));
    QVariantMap answer;
    try {
        if (!m_runtime)
            m_runtime = runtimeAsset();
        if (m_runtime->isEmpty())
            throw std::runtime_error("the runtime script is missing from this build");
        const QString runtimeFile = QDir(dir).filePath(QStringLiteral("cdp_runtime.mjs"));
        QFile current(runtimeFile);
        const bool same = current.open(QIODevice::ReadOnly) && current.readAll() == m_runtime->toUtf8();
        current.close();
        if (!same && !writeFlushed(runtimeFile, m_runtime->toUtf8()))
            throw std::runtime_error("could not write the runtime script");
        if (!writeFlushed(stepFile, script.toUtf8()))
            throw std::runtime_error("could not write the step file");
        QFile::setPermissions(stepFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        auto preparing = NodeRuntime::environment(platform::childEnvironment());
        QProcessEnvironment env = co_await std::move(preparing);
        env.insert(QString::fromLatin1(kNodeModulesEnvVar), nodeModulesFolders());
        // The address carries the relay's token: in the environment, which only this
        // account can read, never on the command line.
        env.insert(QStringLiteral("QUILLMERE_DEVTOOLS_ADDRESS"), devtools);

        auto process = std::shared_ptr<QProcess>(new QProcess, [](QProcess *p) { p->deleteLater(); });
        process->setProgram(*node);
        QStringList arguments{runtimeFile, QStringLiteral("-"), stepFile};
        if (input)
            arguments << QStringLiteral("--stdin");
        process->setArguments(arguments);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(dir);
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        auto ended = std::make_shared<Completer<void>>();
        QObject::connect(process.get(), &QProcess::finished, process.get(), [ended] { ended->complete(); });
        QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [ended](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                ended->complete();
        });
        auto timedOut = std::make_shared<bool>(false);
        Timer::singleShot(kNodeStepTimeoutMs, process.get(),
                          [weak = std::weak_ptr<QProcess>(process), ended, timedOut] {
                              const std::shared_ptr<QProcess> process = weak.lock();
                              if (ended->isCompleted() || !process)
                                  return;
                              *timedOut = true;
                              if (process->processId() > 0)
                                  ::kill(-static_cast<pid_t>(process->processId()), SIGKILL);
                              process->kill();
                          });
        process->start();
        if (process->waitForStarted(10'000)) {
            if (input)
                process->write(json::encode(*input));
            process->closeWriteChannel();
        }
        auto waiting = ended->future();
        co_await std::move(waiting);
        const int exitCode = *timedOut || process->exitStatus() != QProcess::NormalExit ? -1 : process->exitCode();
        QStringDecoder outDecoder(QStringDecoder::Utf8);
        const QString out = outDecoder.decode(process->readAllStandardOutput());
        QStringDecoder errDecoder(QStringDecoder::Utf8);
        const QString err = errDecoder.decode(process->readAllStandardError());
        if (outDecoder.hasError() || errDecoder.hasError())
            throw std::runtime_error("the step's output is not UTF-8");
        QString line;
        const QStringList lines = out.split(QLatin1Char('\n'));
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const QString trimmed = QString(*it).remove(QRegularExpression(QStringLiteral("^\\s+")));
            if (trimmed.startsWith(QLatin1Char('{'))) {
                line = trimmed;
                break;
            }
        }
        if (line.isEmpty()) {
            if (exitCode == -1 && *timedOut) {
                answer = failedRun(QStringLiteral("The step exceeded its time and was stopped."));
            } else {
                const QString firstError = err.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
                answer = failedRun(QStringLiteral("The step failed to run") +
                                   (firstError.isEmpty() ? QString() : QStringLiteral(": ") + firstError));
            }
        } else {
            const std::optional<QVariant> decoded = json::decode(line.toUtf8());
            if (!decoded)
                throw std::runtime_error("its answer line is not JSON");
            answer =
                QVariantMap{{QStringLiteral("ok"), true},
                            {QStringLiteral("result"), QVariantMap{{QStringLiteral("structuredContent"), *decoded}}}};
        }
    } catch (const std::exception &e) {
        answer = failedRun(QStringLiteral("Could not run the step in Chrome: ") + QString::fromUtf8(e.what()));
    }
    if (QFile::exists(stepFile))
        QFile::remove(stepFile);
    co_return answer;
}

QCoro::Task<PostingStepListing> SocialPostBrowser::steps(PostingBackend backend, QString routinesText,
                                                         QString routine) {
    auto running = run(backend, listingScript(routinesText, routine), false);
    const QVariantMap result = co_await std::move(running);
    const std::optional<QVariantMap> outcome = structured(result);
    if (outcome && isList(outcome->value(QStringLiteral("value")))) {
        QStringList names;
        for (const QVariant &name : outcome->value(QStringLiteral("value")).toList())
            names << scalarText(name);
        co_return PostingStepListing{std::nullopt, names};
    }
    const QVariant ok = result.value(QStringLiteral("ok"));
    if (!(ok.typeId() == QMetaType::Bool && ok.toBool()))
        co_return PostingStepListing{scalarText(result.value(QStringLiteral("error"))), {}};
    co_return PostingStepListing{std::nullopt, {}};
}

} // namespace qm
