#pragma once
// A tool server run as a child process: JSON-RPC messages one per line on its standard
// input and output, its standard error kept as the diagnostic tail.
//
// The program is started directly with its argument list (no command shell between),
// in a process group of its own, so that stop() ends the server and everything it
// started: its input is closed, it is asked to end (SIGTERM), and what is still there
// after a grace is killed. The group is signalled only while its leader has not been
// reaped: after that its number may already name another process group.
//
// In the sandbox the server is bwrap's grandchild, in a process table and session of
// its own: bwrap reports the sandbox's first process, held as a pidfd; the server itself
// gets the SIGTERM, and the hard end kills the first process, which ends everything in
// the sandbox (ChildTree). The sandbox never outlives its bwrap, and ChildTree::endAll()
// (the program's quit) ends every server tree at once.
//
// What is read is bounded: a message on standard output may be at most
// kMaxMessageBytes long (a longer one stops the server with a failure that says so), and
// a diagnostic line at most kMaxNoteBytes (longer ones are cut).

#include "services/mcp/mcp_transport.h"

#include <QByteArray>
#include <QPointer>

class QProcess;

namespace qm {

class ChildTree;

class StdioTransport : public McpTransport {
    Q_OBJECT
public:
    // How long a server has after the request to end before what is left of it is killed.
    static constexpr qint64 kStopGraceMs = 2'000;
    // The longest message read from standard output: a server that sends more without a
    // line end is stopped as broken.
    static constexpr qsizetype kMaxMessageBytes = 4 * 1024 * 1024;
    // The longest diagnostic line kept from standard error; the rest of it is dropped.
    static constexpr qsizetype kMaxNoteBytes = 16 * 1024;

    explicit StdioTransport(McpServerConfig config);
    ~StdioTransport() override;

    QCoro::Task<void> start() override;
    QCoro::Task<void> send(QVariantMap message) override;
    void stop() override;
    // The server's process id (its process group), 0 when none runs.
    qint64 processId() const;

private:
    void readLines(QByteArray &buffer, const QByteArray &chunk, bool isOutput);
    void takeLine(const QByteArray &line, bool isOutput);
    // Ends the server for the reason given (kept as failure() and in the diagnostics).
    void failWith(const QString &why);

    QPointer<QProcess> m_process;
    QPointer<ChildTree> m_tree;
    QByteArray m_out;
    QByteArray m_err;
    bool m_skipOut = false;
    bool m_skipErr = false;
    bool m_stopped = false;
};

} // namespace qm
