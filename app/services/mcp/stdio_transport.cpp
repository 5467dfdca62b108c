#include "services/mcp/stdio_transport.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/paths.h"
#include "platform/secret_environment.h"
#include "services/device/tool_cancel.h"
#include "services/mcp/mcp_host.h"
#include "services/sandbox/child_tree.h"
#include "services/sandbox/net_hosts.h"
#include "services/sandbox/sandbox.h"

#include <QProcess>

#include <algorithm>
#include <stdexcept>

#include <unistd.h>

namespace qm {

namespace {

// Ends at CR, LF or CRLF: the offset of the first terminator at or after from and its
// length, or -1.
qsizetype lineEnd(const QByteArray &buffer, qsizetype from, qsizetype *terminator) {
    for (qsizetype i = from; i < buffer.size(); ++i) {
        const char c = buffer.at(i);
        if (c == '\n') {
            *terminator = 1;
            return i;
        }
        if (c == '\r') {
            // A CR at the very end may be the first half of CRLF: wait for more.
            if (i + 1 >= buffer.size())
                return -1;
            *terminator = buffer.at(i + 1) == '\n' ? 2 : 1;
            return i;
        }
    }
    return -1;
}

} // namespace

StdioTransport::StdioTransport(McpServerConfig config) : McpTransport(std::move(config)) {}

StdioTransport::~StdioTransport() { stop(); }

qint64 StdioTransport::processId() const { return m_process ? m_process->processId() : 0; }

QCoro::Task<void> StdioTransport::start() {
    auto resolving = McpHost::resolveLaunch(m_config);
    const McpLaunch launch = co_await std::move(resolving);
    if (launch.program.isEmpty())
        throw std::runtime_error("no command configured");

    // A server the person has not marked trusted runs in the sandbox; the program's own
    // (the computer-use driver's) is not one of the agent's processes.
    bool sandboxed = false;
    if (!m_config.trusted && m_config.source != QLatin1String("quillmere")) {
        auto readying = Sandbox::ready();
        sandboxed = co_await std::move(readying);
        if (!sandboxed)
            note(QStringLiteral("Started outside the sandbox, which cannot start on this computer."));
    }
    // A program that is not there fails here, as it would outside the sandbox.
    if (sandboxed && Sandbox::findProgram(launch.program, launch.env).isEmpty())
        throw std::runtime_error(("the program " + launch.program + " was not found").toStdString());
    auto *process = new QProcess();
    m_process = process;
    auto *tree = new ChildTree(process, sandboxed);
    m_tree = tree;
    if (sandboxed) {
        const QString home = platform::homeDir();
        // The folders its own settings name are the server's to write in.
        SandboxAccess access = Sandbox::serverAccess(home);
        // (Of its environment only what its settings set: the program's own variables
        // name the person's folders too.)
        QStringList settings = launch.args;
        for (const QString &name : Sandbox::namesSetIn(launch.env))
            settings << name + u'=' + launch.env.value(name);
        access.writable << Sandbox::foldersNamedIn(settings, home);
        // Its program and the scripts it names outside the home folder, read-only.
        access.readable << Sandbox::readableFoldersNamedIn(
            QStringList{Sandbox::findProgram(launch.program, launch.env)} + settings, home);
        // Its way out: the network gate, asking about each new host it reaches.
        NetCaller caller;
        caller.who = QStringLiteral("The tool server \u201c") + m_config.key + QStringLiteral("\u201d");
        caller.key = QStringLiteral("server:") + m_config.key;
        // Its own code reads what it fetches: every new host asks, whatever the mode.
        caller.run.tainted = true;
        NetHosts::gateFor(caller, process, access);
        const SandboxLaunch wrapped =
            Sandbox::wrap(launch.program, launch.args, access, home, QString(), tree->reportFd());
        process->setProgram(wrapped.program);
        process->setArguments(wrapped.arguments);
    } else {
        process->setProgram(launch.program);
        process->setArguments(launch.args);
    }
    // A tool server never gets the program's own secrets, whoever built its launch; in
    // the sandbox it gets the allow-list and what its own settings set.
    if (sandboxed)
        process->setProcessEnvironment(
            Sandbox::environment(platform::childEnvironment(launch.env), Sandbox::namesSetIn(launch.env)));
    else
        process->setProcessEnvironment(platform::childEnvironment(launch.env));
    // A group of its own: stopping the server also ends what it started; in the
    // sandbox nothing but its standard streams comes with it.
    if (sandboxed)
        Sandbox::prepare(*process, tree->reportFd());
    else
        startInOwnProcessGroup(*process);
    connect(process, &QProcess::readyReadStandardOutput, this,
            [this, process] { readLines(m_out, process->readAllStandardOutput(), true); });
    connect(process, &QProcess::readyReadStandardError, this,
            [this, process] { readLines(m_err, process->readAllStandardError(), false); });

    Completer<QString> launched;
    connect(process, &QProcess::started, this, [launched]() mutable { launched.complete(QString()); });
    connect(process, &QProcess::errorOccurred, this, [launched, process](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart)
            launched.complete(process->errorString().isEmpty() ? QStringLiteral("the program could not be started")
                                                               : process->errorString());
    });
    connect(process, &QProcess::finished, this, [this, process] {
        // What is still buffered (a last line without its line feed) is read first.
        readLines(m_out, process->readAllStandardOutput(), true);
        readLines(m_err, process->readAllStandardError(), false);
        if (!m_out.isEmpty())
            readLines(m_out, "\n", true);
        if (!m_err.isEmpty())
            readLines(m_err, "\n", false);
        if (m_process == process) {
            m_process = nullptr;
            process->deleteLater();
        }
        finish();
    });
    process->start();
    tree->launched();
    const QString failure = co_await launched;
    if (!failure.isEmpty()) {
        if (m_process == process)
            m_process = nullptr;
        process->disconnect(this);
        process->deleteLater();
        throw std::runtime_error(failure.toStdString());
    }
}

QCoro::Task<void> StdioTransport::send(QVariantMap message) {
    if (m_process && m_process->state() == QProcess::Running)
        m_process->write(json::encode(message) + '\n'); // a failed write is left to the request's time-out
    co_return;
}

void StdioTransport::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    QPointer<QProcess> process = m_process;
    m_process = nullptr;
    if (process) {
        process->disconnect(this);
        // The tree is the process's child: it is there as long as the process is.
        QPointer<ChildTree> tree = m_tree;
        if (process->state() != QProcess::NotRunning && process->processId() > 0) {
            // Closing its input is the polite end for a stdio server; it is asked to end
            // at once and killed when anything of it is left after the grace.
            process->closeWriteChannel();
            if (tree)
                tree->askToEnd();
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
            Clock::instance().schedule(kStopGraceMs, [tree] {
                if (tree)
                    tree->endNow();
            });
        } else {
            process->deleteLater();
        }
    }
    finish();
}

void StdioTransport::readLines(QByteArray &buffer, const QByteArray &chunk, bool isOutput) {
    if (m_stopped)
        return;
    bool &skipping = isOutput ? m_skipOut : m_skipErr;
    qsizetype from = 0;
    while (from < chunk.size()) {
        if (skipping) {
            // The rest of an over-long diagnostic line: dropped up to its end.
            const qsizetype lf = chunk.indexOf('\n', from);
            const qsizetype cr = chunk.indexOf('\r', from);
            const qsizetype stop = lf < 0 ? cr : (cr < 0 ? lf : std::min(lf, cr));
            if (stop < 0)
                return;
            skipping = false;
            from = stop + (chunk.at(stop) == '\r' && chunk.mid(stop + 1, 1) == "\n" ? 2 : 1);
            continue;
        }
        const qsizetype room = (isOutput ? kMaxMessageBytes : kMaxNoteBytes) + 2 - buffer.size();
        const qsizetype taken = std::min(room, chunk.size() - from);
        // What was kept before holds no line end (but perhaps a last CR): only the new
        // bytes are searched.
        const qsizetype scan = std::max<qsizetype>(0, buffer.size() - 1);
        buffer.append(chunk.constData() + from, taken);
        from += taken;
        qsizetype terminator = 0;
        qsizetype end = 0;
        qsizetype consumed = 0;
        while ((end = lineEnd(buffer, std::max(consumed, scan), &terminator)) >= 0) {
            const QByteArray line = buffer.mid(consumed, end - consumed);
            consumed = end + terminator;
            takeLine(line, isOutput);
            if (m_stopped)
                return;
        }
        buffer.remove(0, consumed);
        if (buffer.size() <= (isOutput ? kMaxMessageBytes : kMaxNoteBytes))
            continue;
        if (isOutput) {
            // A message without its end that outgrows any real answer: the server is
            // broken (or hostile), and waiting for the rest would hold memory without end.
            buffer.clear();
            failWith(QStringLiteral("the server sent a message longer than %1 MiB without a line end")
                         .arg(kMaxMessageBytes / (1024 * 1024)));
            return;
        }
        // A diagnostic line this long is kept cut; the rest of it is dropped.
        takeLine(buffer.left(kMaxNoteBytes) + QByteArrayLiteral(" [cut]"), false);
        buffer.clear();
        skipping = true;
    }
}

void StdioTransport::failWith(const QString &why) {
    m_failure = why;
    note(why);
    stop();
}

void StdioTransport::takeLine(const QByteArray &raw, bool isOutput) {
    if (!isOutput) {
        note(QString::fromUtf8(raw));
        return;
    }
    const QByteArray line = raw.trimmed();
    // Servers that log plain text on standard output: only JSON objects are messages.
    if (line.isEmpty() || !line.startsWith('{'))
        return;
    const std::optional<QVariantMap> message = json::decodeMap(line);
    if (message)
        Q_EMIT received(*message);
}

} // namespace qm
