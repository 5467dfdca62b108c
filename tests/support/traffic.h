#pragma once
// What is still on its way between the code under test and the fake servers, so
// that tests move virtual time only once everything real has arrived.
//
// A test's virtual timers race real work: bytes crossing loopback sockets, the
// network manager's own thread, a worker job. Jumping virtual time while any of
// them is still under way lets a time-out fire before an answer that was already
// sent. quiet() says whether all of it has settled:
//   - every fake server (FakeHttpServer, FakeWebSocketServer) has nothing due: no
//     delayed answer or paused stream waiting for its real-time turn, no bytes in
//     its own buffers;
//   - the kernel holds nothing for a socket of this process that touches a fake
//     server's port: no unread bytes, no bytes sent but not yet received by the
//     peer socket, no connection waiting to be accepted; nor for the server end of
//     any other server this process runs (an embedded service on loopback): no
//     request unread, no connection waiting to be accepted;
//   - every request that a TrackingNetworkManager (the process network manager in
//     tests, installed by the test main) has running towards a fake server is held
//     there (a silent answer, a stream gone quiet), and no network manager thread is
//     at work (it reads and writes the sockets and hands what it read to the
//     replies on a thread of its own);
//   - no worker job (qm::runOnWorker) is running;
//   - no program outside this process (a headless browser, a script on loopback)
//     has been waiting less than a few seconds to answer what this process sent it.
// A request that a server will never answer by itself counts as quiet, so a
// time-out on a silent server still fires.

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class QNetworkReply;

namespace qm::test {

// One fake server's view of its own work.
struct ServerTraffic {
    // Something is due without any help from the client (a delayed answer, a paused
    // stream, bytes in its buffers): a description, or empty when nothing is.
    QString busy;
    // Requests of a TrackingNetworkManager that the server holds without writing
    // more (silent answers, quiet streams), by their call number.
    QSet<quint64> held;
};

class TrafficSource {
public:
    virtual ~TrafficSource() = default;
    virtual quint16 trafficPort() const = 0;
    virtual ServerTraffic traffic() const = 0;
};

namespace traffic {

// Fake servers register while they listen.
void add(const TrafficSource *source);
void remove(const TrafficSource *source);

// True when nothing is on its way (see above); otherwise why (for a time-out message).
bool quiet(QString *why = nullptr);

// True when the kernel holds nothing for the sockets of the fake servers and their
// clients (the third point above alone): every byte written has been read.
bool delivered(QString *why = nullptr);

// True when the other end of the connected socket descriptor, if it is a socket of
// this process, has read every byte sent to it (no unread bytes, none on the way).
bool readByPeer(qintptr descriptor);

// True when no network manager thread is running or ready to run.
bool networkThreadsAsleep();

} // namespace traffic

// The network manager of test programs: a plain QNetworkAccessManager that numbers
// its requests (the header below; the fake servers take it off before recording a
// request) and keeps track of the running ones, so that quiet() can tell a request
// still on its way from one a server holds.
class TrackingNetworkManager : public QNetworkAccessManager {
public:
    static constexpr const char *kCallHeader = "X-Qm-Test-Call";

    explicit TrackingNetworkManager(QObject *parent = nullptr);
    ~TrackingNetworkManager() override;

    struct Running {
        quint64 call = 0;
        QPointer<QNetworkReply> reply;
        quint16 port = 0;
    };
    // Requests that have not finished yet.
    std::vector<Running> running();
    // Every TrackingNetworkManager alive.
    static const std::vector<TrackingNetworkManager *> &all();

    // Installs a fresh one as the process network manager (qm::net::manager()).
    static void installForTests();

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    std::vector<std::shared_ptr<Running>> m_running;
};

} // namespace qm::test
