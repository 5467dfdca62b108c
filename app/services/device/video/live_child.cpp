#include "services/device/video/live_child.h"

#include "platform/secret_environment.h"
#include "services/device/tool_cancel.h"

namespace qm {

std::shared_ptr<LiveChild> LiveChild::start(Start start) {
    auto child = std::make_shared<LiveChild>();
    child->m_onLine = std::move(start.onLine);
    child->m_onError = std::move(start.onError);
    QProcess &process = child->m_process;
    process.setProgram(start.program);
    process.setArguments(start.arguments);
    if (!start.folder.isEmpty())
        process.setWorkingDirectory(start.folder);
    QProcessEnvironment env =
        platform::childEnvironment(start.env.isEmpty() ? QProcessEnvironment::systemEnvironment() : start.env);
    for (const auto &secret : std::as_const(start.secrets))
        env.insert(secret.first, secret.second);
    process.setProcessEnvironment(env);
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    startInOwnProcessGroup(process);

    LiveChild *raw = child.get();
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [raw] { raw->onStdout(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [raw] {
        const QByteArray chunk = raw->m_process.readAllStandardError();
        if (raw->m_reading && raw->m_onError)
            raw->m_onError(chunk);
    });
    QObject::connect(&process, &QProcess::finished, &process, [raw](int code, QProcess::ExitStatus status) {
        raw->onStdout();
        raw->flushLines(true);
        if (status == QProcess::NormalExit)
            raw->m_exitCode = code;
        raw->m_inputClosed = true;
        raw->m_exited.complete();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [raw](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            raw->m_startError = raw->m_process.errorString();
            raw->m_inputClosed = true;
            raw->m_exited.complete();
        }
    });
    process.start();
    if (!process.waitForStarted(-1) && child->m_startError.isEmpty()) {
        child->m_startError = process.errorString();
        child->m_exited.complete();
    }
    child->m_pid = process.processId();
    if (!start.keepInputOpen)
        child->closeInput();
    return child;
}

void LiveChild::onStdout() {
    m_pending += m_process.readAllStandardOutput();
    flushLines(false);
}

void LiveChild::flushLines(bool all) {
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n');
        if (end < 0)
            break;
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (m_reading && m_onLine)
            m_onLine(QString::fromUtf8(line));
    }
    if (all && !m_pending.isEmpty()) {
        const QByteArray rest = m_pending;
        m_pending.clear();
        if (m_reading && m_onLine)
            m_onLine(QString::fromUtf8(rest));
    }
}

void LiveChild::writeLine(const QByteArray &line) {
    if (m_inputClosed || m_process.state() != QProcess::Running)
        return;
    m_process.write(line + '\n');
}

void LiveChild::closeInput() {
    if (m_inputClosed)
        return;
    m_inputClosed = true;
    m_process.closeWriteChannel();
}

void LiveChild::killTree() {
    if (m_exited.isCompleted())
        return;
    killProcessTree(m_process);
}

} // namespace qm
