#pragma once
// The coding agent in its app-server mode: a child process ("<program> app-server")
// that speaks JSON-RPC 2.0 over its standard input and output, one JSON object per
// line. Through it a coding job starts or resumes a thread in a project folder, starts
// a turn with its brief, steers or interrupts it, and hears every notification the
// agent sends (the signal event). The agent's own requests are answered here: command
// and file-change approvals through the deciders the caller sets, user-input requests
// with a fixed reply (nobody watches a coding job live), anything else with an error.
//
// The process gets CODEX_HOME and QUILLMERE_CODING_TOKEN (the loopback model bridge's
// token). Only the copy this program installed and verified is started: a program
// elsewhere (say, one called "codex" on the PATH) never receives the token.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <optional>

#include <qcoro/qcorotask.h>

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/line_reader.h"

class QProcess;

namespace qm {

struct CodexEvent {
    QString method;
    QVariantMap params;

    // "CodexEvent(<method>)".
    QString toString() const;
};

// A command the agent wants to run. Reading fails (std::invalid_argument) when a text
// member holds another kind of value.
struct CommandApprovalRequest {
    QString threadId;
    QString turnId;
    QString itemId;
    QString command;
    QString cwd;
    QString reason;
    QStringList proposedExecpolicyAmendment;
    QString innerCommand; // the command a shell wrapper runs

    static CommandApprovalRequest fromParams(const QVariantMap &params);
};

struct FileChangeApprovalRequest {
    QString threadId;
    QString turnId;
    QString itemId;
    QString reason;
    QString grantRoot;

    static FileChangeApprovalRequest fromParams(const QVariantMap &params);
};

// The command a shell wrapper ("pwsh -Command '…'", "bash -lc \"…\"") runs; the
// command unchanged when it is no such wrapper.
QString unwrapShellInvocation(const QString &command);

// The "decision" sent for a command approval, from the decider's answer.
QVariant commandDecisionValue(const std::optional<QString> &answer, const QStringList &amendment);

// The "decision" sent for a file-change approval.
QString fileChangeDecisionValue(const std::optional<QString> &answer);

class CodexAppServer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCallLimitMs = 60'000;
    static constexpr qint64 kInterruptLimitMs = 15'000;
    static constexpr qint64 kStopGraceMs = 3'000;
    static constexpr int kStderrLines = 200;
    static constexpr int kErrorCode = -32601;

    using CommandDecider = std::function<QCoro::Task<std::optional<QString>>(CommandApprovalRequest)>;
    using FileChangeDecider = std::function<QCoro::Task<std::optional<QString>>(FileChangeApprovalRequest)>;

    CodexAppServer(QString codexHome, QString program, QString token, QObject *parent = nullptr);
    ~CodexAppServer() override;

    // Starts the process and completes the handshake; nothing when it runs already.
    QCoro::Task<void> start();
    QCoro::Task<QString> startThread(QString cwd, QString model);
    QCoro::Task<QString> resumeThread(QString cwd, QString model, QString threadId);
    QCoro::Task<QString> startTurn(QString brief, QString threadId);
    QCoro::Task<void> steer(QString text, QString threadId, QString expectedTurnId);
    QCoro::Task<void> interrupt(QString threadId, QString turnId);
    // Ends the process (terminate, then kill after 3 s) and fails every open call.
    QCoro::Task<void> stop();
    // No more events from now on.
    void dispose() { m_disposed = true; }

    bool running() const { return m_process != nullptr; }
    QStringList stderrTail() const { return m_stderrTail; }

    void setCommandDecider(CommandDecider decider) { m_commandDecider = std::move(decider); }
    void setFileChangeDecider(FileChangeDecider decider) { m_fileChangeDecider = std::move(decider); }

Q_SIGNALS:
    // A notification of the agent, or "__exited__" with {"code", "message"}.
    void event(const qm::CodexEvent &event);

private:
    QCoro::Task<QVariantMap> request(QString method, QVariantMap params, qint64 limitMs = kCallLimitMs);
    void notify(const QString &method, const QVariantMap &params);
    void write(const QVariantMap &message);
    void readOutput(QProcess *process, bool errorStream);
    void handleLine(const QByteArray &line);
    void handleStderrLine(const QString &line);
    QCoro::Task<void> answerServerRequest(QVariant id, QString method, QVariantMap params);
    void answer(const QVariant &id, const QVariantMap &result);
    void answerError(const QVariant &id, const QString &message);
    void onFinished(QProcess *process, int code);
    void failAll(const QString &why);
    void emitEvent(const QString &method, const QVariantMap &params);

    QString m_codexHome;
    QString m_program;
    QString m_token;
    QProcess *m_process = nullptr;
    // A message on standard output longer than this without its line end stops the
    // coding agent as broken; a longer line on standard error is kept cut.
    static constexpr qsizetype kMaxMessageBytes = 32 * 1024 * 1024;
    static constexpr qsizetype kMaxNoteBytes = 64 * 1024;
    LineReader m_outLines{kMaxMessageBytes};
    LineReader m_errLines{kMaxNoteBytes, LineReader::Long::Cut};
    qint64 m_nextId = 1;
    std::map<qint64, Completer<QVariantMap>> m_open;
    QStringList m_stderrTail;
    CommandDecider m_commandDecider;
    FileChangeDecider m_fileChangeDecider;
    bool m_disposed = false;
};

} // namespace qm
