// Who holds a TCP port, read from kernel TCP tables as text and from this machine.
#include "platform/host/local_peers.h"

#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace qm::platform;

namespace {

const QByteArray kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One line of /proc/net/tcp: local address and port in hex, state, uid and inode.
QByteArray line(const char *local, const char *state, int uid, int inode) {
    return QByteArray("   0: ") + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
           QByteArray::number(uid) + "        0 " + QByteArray::number(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(LocalPeersTest, APortIsTrustedOnlyWhenEveryListenerIsThisUsers) {
    // Port 8090 is 1F9A.
    struct Case {
        const char *name;
        QList<QByteArray> tables;
        PortOwner owner;
    };
    const QList<Case> cases{
        {"nobody listens", {kHeader}, PortOwner::nobody},
        {"this user on IPv4", {kHeader + line("0100007F:1F9A", "0A", 1000, 11)}, PortOwner::thisUser},
        {"another account", {kHeader + line("0100007F:1F9A", "0A", 1001, 12)}, PortOwner::otherUser},
        {"another account on IPv6 beside ours",
         {kHeader + line("0100007F:1F9A", "0A", 1000, 11),
          kHeader + line("00000000000000000000000001000000:1F9A", "0A", 0, 13)},
         PortOwner::otherUser},
        {"a connection, not a listener", {kHeader + line("0100007F:1F9A", "01", 1001, 14)}, PortOwner::nobody},
        {"another port", {kHeader + line("0100007F:1F9B", "0A", 1001, 15)}, PortOwner::nobody},
        {"a line cut short", {kHeader + "   0: 0100007F:1F9A 00000000:0000 0A\n"}, PortOwner::nobody},
    };
    for (const Case &c : cases)
        EXPECT_EQ(portOwnerIn(c.tables, 8090, 1000), c.owner) << c.name;
    EXPECT_EQ(portOwnerIn({kHeader + line("0100007F:0000", "0A", 1000, 1)}, 0, 1000), PortOwner::nobody);
}

TEST(LocalPeersTest, ThisMachinesOwnListenerIsThisUsers) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    EXPECT_EQ(portOwner(server.serverPort()), PortOwner::thisUser);
    const quint16 port = server.serverPort();
    server.close();
    EXPECT_EQ(portOwner(port), PortOwner::nobody);
}

TEST(LocalPeersTest, AnEndedProcessNotYetReapedDoesNotRun) {
    EXPECT_TRUE(processRuns(::getpid()));
    // A child that has ended but that nobody has waited for: the kernel still answers
    // for its number (kill(pid, 0) succeeds), but it runs no more.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    const QString state = [&] {
        for (int i = 0; i < 500; ++i) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray text = stat.readAll();
                const QByteArray after = text.mid(text.lastIndexOf(')') + 2, 1);
                if (after == "Z")
                    return QStringLiteral("Z");
            }
            ::usleep(10000); // a real child's exit, bounded by this loop
        }
        return QString();
    }();
    ASSERT_EQ(state, "Z");
    EXPECT_EQ(::kill(child, 0), 0);
    EXPECT_FALSE(processRuns(child));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(processRuns(child));
}

} // namespace
