#include "services/device/coding/codex_app_server.h"

#include "foundation/values.h"
#include "platform/secret_environment.h"
#include "services/device/coding/codex_runtime.h"
#include "services/device/coding/coding_paths.h"
#include "services/device/coding/project_registry.h"
#include "services/device/tool_cancel.h"
#include "services/sandbox/child_tree.h"
#include "services/sandbox/net_hosts.h"
#include "services/sandbox/sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>

#include <csignal>
#include <stdexcept>
#include <utility>

#include <sys/types.h>

namespace qm {

namespace {

const QString kUserInputReply = QStringLiteral(
    "Nobody is watching this job, so it cannot be answered. Make the sensible assumption, say what you assumed, "
    "and carry on.");

// A text member, trimmed; "" when absent or null; another kind fails the reading.
QString textOf(const QVariantMap &params, const QString &key) {
    const QVariant value = params.value(key);
    if (isNull(value))
        return {};
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument(("\"" + key + "\" is not text").toStdString());
    return value.toString().trimmed();
}

// The id of an answer: a number as it is, else its text read as an integer, else -1.
qint64 answerId(const QVariant &id) {
    if (isWholeNumber(id))
        return id.toLongLong();
    if (isNumber(id))
        return qint64(id.toDouble());
    bool ok = false;
    const qint64 read = textForm(id).trimmed().toLongLong(&ok);
    return ok ? read : -1;
}

bool inside(const QString &path, const QString &folder) {
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    return !canonicalFolder.isEmpty() && !canonicalPath.isEmpty() &&
           canonicalPath.startsWith(canonicalFolder + QLatin1Char('/'));
}

QVariantList textInput(const QString &text) {
    return {QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}};
}

QVariantMap threadParams(const QString &cwd, const QString &model) {
    QVariantMap params{{QStringLiteral("cwd"), cwd},
                       {QStringLiteral("modelProvider"), QStringLiteral("quillmere")},
                       {QStringLiteral("sandbox"), QStringLiteral("workspace-write")},
                       {QStringLiteral("approvalsReviewer"), QStringLiteral("user")},
                       {QStringLiteral("approvalPolicy"), QStringLiteral("on-request")}};
    if (!model.isEmpty())
        params.insert(QStringLiteral("model"), model);
    return params;
}

// The "id" of result[member], trimmed; a missing or null member counts as absent.
QString idIn(const QVariantMap &result, const QString &member) {
    return textForm(mapOf(result.value(member)).value(QStringLiteral("id"))).trimmed();
}

// The hard end of the agent and everything it started, inside the sandbox too.
void endTree(QProcess &process) {
    if (ChildTree *tree = ChildTree::of(&process))
        tree->endNow();
    else
        killProcessTree(process);
}

} // namespace

QString CodexEvent::toString() const { return QStringLiteral("CodexEvent(") + method + QLatin1Char(')'); }

CommandApprovalRequest CommandApprovalRequest::fromParams(const QVariantMap &params) {
    CommandApprovalRequest r;
    r.threadId = textOf(params, QStringLiteral("threadId"));
    r.turnId = textOf(params, QStringLiteral("turnId"));
    r.itemId = textOf(params, QStringLiteral("itemId"));
    r.command = textOf(params, QStringLiteral("command"));
    r.cwd = textForm(params.value(QStringLiteral("cwd")));
    r.reason = textOf(params, QStringLiteral("reason"));
    const QVariant amendment = params.value(QStringLiteral("proposedExecpolicyAmendment"));
    if (!isNull(amendment)) {
        if (!isList(amendment))
            throw std::invalid_argument("\"proposedExecpolicyAmendment\" is not a list");
        for (const QVariant &part : amendment.toList())
            r.proposedExecpolicyAmendment << textForm(part);
    }
    r.innerCommand = unwrapShellInvocation(r.command);
    return r;
}

FileChangeApprovalRequest FileChangeApprovalRequest::fromParams(const QVariantMap &params) {
    FileChangeApprovalRequest r;
    r.threadId = textOf(params, QStringLiteral("threadId"));
    r.turnId = textOf(params, QStringLiteral("turnId"));
    r.itemId = textOf(params, QStringLiteral("itemId"));
    r.reason = textOf(params, QStringLiteral("reason"));
    r.grantRoot = textOf(params, QStringLiteral("grantRoot"));
    return r;
}

QString unwrapShellInvocation(const QString &command) {
    static const QRegularExpression wrapper(
        QStringLiteral(
            R"re(^\s*(?:&\s*)?(?:"[^"]*"|'[^']*'|\S+)\s+(?:-Command|-c|-lc|-NoProfile\s+-Command)\s+(.*)$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = wrapper.match(command);
    if (!match.hasMatch())
        return command;
    QString rest = match.captured(1).trimmed();
    if (rest.size() > 1 && ((rest.startsWith(QLatin1Char('\'')) && rest.endsWith(QLatin1Char('\''))) ||
                            (rest.startsWith(QLatin1Char('"')) && rest.endsWith(QLatin1Char('"')))))
        rest = rest.mid(1, rest.size() - 2);
    rest.replace(QStringLiteral("''"), QStringLiteral("'"));
    rest = rest.trimmed();
    return rest.isEmpty() ? command : rest;
}

QVariant commandDecisionValue(const std::optional<QString> &answer, const QStringList &amendment) {
    const QString said = answer.value_or(QString());
    if (said == QLatin1String("accept") || said == QLatin1String("acceptForSession") || said == QLatin1String("cancel"))
        return said;
    if (said == QLatin1String("acceptWithExecpolicyAmendment")) {
        if (amendment.isEmpty())
            return QStringLiteral("accept");
        return QVariantMap{
            {QStringLiteral("acceptWithExecpolicyAmendment"), QVariantMap{{QStringLiteral("amendment"), amendment}}}};
    }
    return QStringLiteral("decline");
}

QString fileChangeDecisionValue(const std::optional<QString> &answer) {
    const QString said = answer.value_or(QString());
    if (said == QLatin1String("accept") || said == QLatin1String("acceptForSession") ||
        said == QLatin1String("decline"))
        return said;
    return QStringLiteral("decline");
}

// ---- CodexAppServer -------------------------------------------------------------

CodexAppServer::CodexAppServer(QString codexHome, QString program, QString token, QObject *parent)
    : QObject(parent), m_codexHome(std::move(codexHome)), m_program(std::move(program)), m_token(std::move(token)) {}

CodexAppServer::~CodexAppServer() {
    m_disposed = true;
    failAll(QStringLiteral("The coding agent was shut down."));
    if (QProcess *process = m_process) {
        m_process = nullptr;
        process->disconnect(this);
        endTree(*process);
        process->waitForFinished(1000);
        delete process;
    }
}

QCoro::Task<void> CodexAppServer::start() {
    if (m_process)
        co_return;
    // The bridge's token goes only to the copy this program installed and verified.
    if (!inside(m_program, CodexRuntime::root()))
        throw std::runtime_error(
            ("The coding agent at " + m_program + " is not the copy Quillmere installed, so it was not started.")
                .toStdString());

    // The coding agent runs in the sandbox: it may change its own folder, the workspace
    // and the code folders, never the protected places.
    QString program = m_program;
    QStringList arguments{QStringLiteral("app-server")};
    auto readying = Sandbox::ready();
    const bool sandboxed = co_await std::move(readying);
    const QString home = QDir::cleanPath(coding::homeFolder());
    SandboxAccess access;
    if (sandboxed) {
        access = Sandbox::serverAccess(home);
        access.writable << m_codexHome;
        access.readable << CodexRuntime::root();
        QStringList folders = ProjectRegistry::defaultRoots();
        auto listing = ProjectRegistry::instance().all();
        const QList<CodeProject> projects = co_await std::move(listing);
        for (const CodeProject &project : projects)
            folders << project.path;
        for (const QString &folder : std::as_const(folders)) {
            if (QDir::cleanPath(folder).startsWith(home + u'/'))
                access.writable << folder;
        }
    }
    if (m_process)
        co_return;

    auto *process = new QProcess(this);
    // Its processes, for the stop and the program's quit (the tree lives as the
    // process's child).
    auto *tree = new ChildTree(process, sandboxed);
    if (sandboxed) {
        // Its way out: the network gate. The model bridge passes (CodexSession allows
        // its port); any other host it reaches asks first.
        NetCaller caller;
        caller.who = QStringLiteral("The coding agent");
        caller.key = QString::fromLatin1(NetHosts::kCodingAgentKey);
        // Its own code reads what it fetches: every new host asks, whatever the mode.
        caller.run.tainted = true;
        NetHosts::gateFor(caller, process, access);
        const SandboxLaunch launch = Sandbox::wrap(program, arguments, access, home, QString(), tree->reportFd());
        program = launch.program;
        arguments = launch.arguments;
    }
    QProcessEnvironment env =
        sandboxed ? Sandbox::environment(platform::childEnvironment()) : platform::childEnvironment();
    env.insert(QStringLiteral("CODEX_HOME"), m_codexHome);
    env.insert(QStringLiteral("QUILLMERE_CODING_TOKEN"), m_token);
    process->setProcessEnvironment(env);
    if (sandboxed)
        Sandbox::prepare(*process, tree->reportFd());
    else
        startInOwnProcessGroup(*process);
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { readOutput(process, false); });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] { readOutput(process, true); });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        onFinished(process, status == QProcess::NormalExit ? code : -1);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFinished(process, -1);
    });
    m_process = process;
    m_outLines = LineReader(kMaxMessageBytes);
    m_errLines = LineReader(kMaxNoteBytes, LineReader::Long::Cut);
    process->start(program, arguments);
    tree->launched();

    QVariantMap initialize{
        {QStringLiteral("clientInfo"), QVariantMap{{QStringLiteral("name"), QStringLiteral("quillmere")},
                                                   {QStringLiteral("title"), QStringLiteral("Quillmere")},
                                                   {QStringLiteral("version"), QStringLiteral("1.0.0")}}}};
    auto handshake = request(QStringLiteral("initialize"), initialize);
    co_await std::move(handshake);
    notify(QStringLiteral("initialized"), {});
}

QCoro::Task<QString> CodexAppServer::startThread(QString cwd, QString model) {
    auto starting = request(QStringLiteral("thread/start"), threadParams(cwd, model));
    const QVariantMap result = co_await std::move(starting);
    const QString id = idIn(result, QStringLiteral("thread"));
    if (id.isEmpty())
        throw std::runtime_error("Codex started a thread with no id.");
    co_return id;
}

QCoro::Task<QString> CodexAppServer::resumeThread(QString cwd, QString model, QString threadId) {
    QVariantMap params = threadParams(cwd, model);
    params.insert(QStringLiteral("threadId"), threadId);
    auto resuming = request(QStringLiteral("thread/resume"), params);
    const QVariantMap result = co_await std::move(resuming);
    const QString id = idIn(result, QStringLiteral("thread"));
    co_return id.isEmpty() ? threadId : id;
}

QCoro::Task<QString> CodexAppServer::startTurn(QString brief, QString threadId) {
    auto starting = request(QStringLiteral("turn/start"),
                            {{QStringLiteral("threadId"), threadId}, {QStringLiteral("input"), textInput(brief)}});
    const QVariantMap result = co_await std::move(starting);
    co_return idIn(result, QStringLiteral("turn"));
}

QCoro::Task<void> CodexAppServer::steer(QString text, QString threadId, QString expectedTurnId) {
    auto steering = request(QStringLiteral("turn/steer"), {{QStringLiteral("threadId"), threadId},
                                                           {QStringLiteral("expectedTurnId"), expectedTurnId},
                                                           {QStringLiteral("input"), textInput(text)}});
    co_await std::move(steering);
}

QCoro::Task<void> CodexAppServer::interrupt(QString threadId, QString turnId) {
    auto interrupting =
        request(QStringLiteral("turn/interrupt"),
                {{QStringLiteral("threadId"), threadId}, {QStringLiteral("turnId"), turnId}}, kInterruptLimitMs);
    co_await std::move(interrupting);
}

QCoro::Task<void> CodexAppServer::stop() {
    QProcess *process = m_process;
    m_process = nullptr;
    failAll(QStringLiteral("The coding agent was shut down."));
    if (!process || process->state() == QProcess::NotRunning)
        co_return;
    Completer<void> exited;
    connect(process, &QProcess::finished, this, [exited]() mutable { exited.complete(); });
    // The agent and whatever it started are asked to end together (in the sandbox, the
    // agent itself: its sandbox ends with it).
    if (ChildTree *tree = ChildTree::of(process))
        tree->askToEnd();
    else
        process->terminate();
    QPointer<QProcess> watched(process);
    const Clock::TimerId timer = Clock::instance().schedule(kStopGraceMs, [watched, exited]() mutable {
        if (watched && watched->state() != QProcess::NotRunning)
            endTree(*watched);
        exited.complete();
    });
    co_await exited;
    Clock::instance().cancel(timer);
}

QCoro::Task<QVariantMap> CodexAppServer::request(QString method, QVariantMap params, qint64 limitMs) {
    const qint64 id = m_nextId++;
    Completer<QVariantMap> answer;
    m_open.emplace(id, answer);
    try {
        write({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
               {QStringLiteral("id"), id},
               {QStringLiteral("method"), method},
               {QStringLiteral("params"), params}});
    } catch (...) {
        m_open.erase(id);
        throw;
    }
    const Clock::TimerId timer = Clock::instance().schedule(limitMs, [this, id, method] {
        const auto it = m_open.find(id);
        if (it == m_open.end())
            return;
        Completer<QVariantMap> late = it->second;
        m_open.erase(it);
        late.completeError(
            std::runtime_error(("The coding agent did not answer \"" + method + "\" in time.").toStdString()));
    });
    QVariantMap result;
    try {
        result = co_await answer;
    } catch (...) {
        Clock::instance().cancel(timer);
        throw;
    }
    Clock::instance().cancel(timer);
    co_return result;
}

void CodexAppServer::notify(const QString &method, const QVariantMap &params) {
    write({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
           {QStringLiteral("method"), method},
           {QStringLiteral("params"), params}});
}

void CodexAppServer::write(const QVariantMap &message) {
    if (!m_process)
        throw std::runtime_error("The coding agent is not running.");
    if (!m_process->isWritable() || m_process->state() == QProcess::NotRunning)
        throw std::runtime_error("stdio is not connected");
    m_process->write(json::encode(message) + '\n');
}

void CodexAppServer::readOutput(QProcess *process, bool errorStream) {
    // Lines end at any line break.
    if (errorStream) {
        m_errLines.feed(process->readAllStandardError(), [this](QByteArrayView line) {
            QStringDecoder decode(QStringDecoder::Utf8);
            handleStderrLine(decode(line));
            return true;
        });
        return;
    }
    const auto read = m_outLines.feed(process->readAllStandardOutput(), [this](QByteArrayView line) {
        handleLine(line.toByteArray());
        return true;
    });
    if (read == LineReader::Result::TooLong && m_process == process) {
        // Waiting for the rest would hold memory without end: the agent is broken (or
        // hostile) and is stopped.
        m_process = nullptr;
        process->disconnect(this);
        failAll(QStringLiteral("The coding agent sent a message %1; it was stopped.").arg(m_outLines.limitText()));
        emitEvent(
            QStringLiteral("__exited__"),
            {{QStringLiteral("code"), -1},
             {QStringLiteral("message"),
              QStringLiteral("The coding agent sent a message %1; it was stopped.").arg(m_outLines.limitText())}});
        endTree(*process);
        process->deleteLater();
    }
}

void CodexAppServer::handleStderrLine(const QString &line) {
    if (line.trimmed().isEmpty())
        return;
    m_stderrTail << line;
    while (m_stderrTail.size() > kStderrLines)
        m_stderrTail.removeFirst();
}

void CodexAppServer::handleLine(const QByteArray &bytes) {
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString line = decode(bytes);
    if (decode.hasError()) {
        handleStderrLine(QStringLiteral("stdout: the line is not valid UTF-8"));
        return;
    }
    if (line.trimmed().isEmpty())
        return;
    const std::optional<QVariantMap> decoded = json::decodeMap(line.toUtf8());
    if (!decoded)
        return;
    const QVariantMap &message = *decoded;
    const bool hasId = message.contains(QStringLiteral("id"));
    if (hasId && !message.contains(QStringLiteral("method"))) {
        const auto it = m_open.find(answerId(message.value(QStringLiteral("id"))));
        if (it == m_open.end())
            return;
        Completer<QVariantMap> call = it->second;
        m_open.erase(it);
        if (call.isCompleted())
            return;
        if (message.contains(QStringLiteral("error"))) {
            const QVariant error = message.value(QStringLiteral("error"));
            QString text;
            if (isMap(error)) {
                const QVariantMap object = error.toMap();
                text = object.contains(QStringLiteral("message")) ? textForm(object.value(QStringLiteral("message")))
                                                                  : QString::fromUtf8(json::encode(object));
            } else {
                text = textForm(error);
            }
            call.completeError(std::runtime_error(text.toStdString()));
            return;
        }
        call.complete(mapOf(message.value(QStringLiteral("result"))));
        return;
    }
    const QString method = textForm(message.value(QStringLiteral("method"))).trimmed();
    const QVariantMap params = mapOf(message.value(QStringLiteral("params")));
    if (hasId && !method.isEmpty()) {
        spawn(answerServerRequest(message.value(QStringLiteral("id")), method, params));
        return;
    }
    emitEvent(method, params);
}

QCoro::Task<void> CodexAppServer::answerServerRequest(QVariant id, QString method, QVariantMap params) {
    QPointer<CodexAppServer> self(this);
    std::optional<QString> failure;
    std::optional<QVariantMap> result;
    try {
        if (method == QLatin1String("item/commandExecution/requestApproval")) {
            const CommandApprovalRequest request = CommandApprovalRequest::fromParams(params);
            std::optional<QString> said;
            if (CommandDecider decider = m_commandDecider) {
                auto deciding = decider(request);
                said = co_await std::move(deciding);
            }
            result = QVariantMap{
                {QStringLiteral("decision"), commandDecisionValue(said, request.proposedExecpolicyAmendment)}};
        } else if (method == QLatin1String("item/fileChange/requestApproval")) {
            const FileChangeApprovalRequest request = FileChangeApprovalRequest::fromParams(params);
            std::optional<QString> said;
            if (FileChangeDecider decider = m_fileChangeDecider) {
                auto deciding = decider(request);
                said = co_await std::move(deciding);
            }
            result = QVariantMap{{QStringLiteral("decision"), fileChangeDecisionValue(said)}};
        } else if (method == QLatin1String("item/tool/requestUserInput")) {
            result = QVariantMap{{QStringLiteral("response"), kUserInputReply}};
        } else {
            failure = QStringLiteral("Quillmere does not implement \"") + method + QStringLiteral("\".");
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    try {
        if (failure)
            answerError(id, *failure);
        else
            answer(id, *result);
    } catch (const std::exception &) {
        // The agent has gone; nobody is left to answer.
    }
}

void CodexAppServer::answer(const QVariant &id, const QVariantMap &result) {
    write({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
           {QStringLiteral("id"), id},
           {QStringLiteral("result"), result}});
}

void CodexAppServer::answerError(const QVariant &id, const QString &message) {
    write({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
           {QStringLiteral("id"), id},
           {QStringLiteral("error"),
            QVariantMap{{QStringLiteral("code"), kErrorCode}, {QStringLiteral("message"), message}}}});
}

void CodexAppServer::onFinished(QProcess *process, int code) {
    if (process->property("qm_exit_seen").toBool())
        return;
    process->setProperty("qm_exit_seen", true);
    // What is still buffered is read first, so the last words on standard error count;
    // a last line without its line break is a line too.
    readOutput(process, false);
    readOutput(process, true);
    if (const QByteArray last = m_outLines.takeRest(); !last.isEmpty())
        handleLine(last);
    if (const QByteArray last = m_errLines.takeRest(); !last.isEmpty()) {
        QStringDecoder decode(QStringDecoder::Utf8);
        handleStderrLine(decode(last));
    }
    if (m_process == process)
        m_process = nullptr;
    QString message =
        QStringLiteral("The coding agent stopped unexpectedly (exit ") + QString::number(code) + QStringLiteral(").");
    if (!m_stderrTail.isEmpty())
        message += QLatin1Char(' ') + m_stderrTail.last();
    failAll(message);
    emitEvent(QStringLiteral("__exited__"), {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
    process->deleteLater();
}

void CodexAppServer::failAll(const QString &why) {
    std::map<qint64, Completer<QVariantMap>> open;
    open.swap(m_open);
    for (auto &entry : open)
        entry.second.completeError(std::runtime_error(why.toStdString()));
}

void CodexAppServer::emitEvent(const QString &method, const QVariantMap &params) {
    if (m_disposed)
        return;
    Q_EMIT event(CodexEvent{method, params});
}

} // namespace qm
