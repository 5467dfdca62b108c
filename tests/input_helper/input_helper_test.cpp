// The input helper's protocol over its real socket, served in this process with a
// recording injector (the uinput device is not reachable on test machines), the
// desktop program's client against it, the peer check, and the program's exit codes.
#include "helper_modes.h"
#include "helper_server.h"
#include "platform/remote/input_records.h"
#include "services/device/input/remote_input_helper.h"

#include "support/await.h"
#include "support/virtual_clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <climits>
#include <csignal>
#include <cstdlib>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class RecordingInjector final : public helper::Injector {
public:
    std::uint32_t inject(const unsigned char *records, std::uint32_t count) override {
        std::lock_guard lock(m);
        batches.push_back(count);
        (void)records;
        return count;
    }
    std::uint32_t focusTakesText() override { return focus; }
    std::vector<std::uint32_t> taken() {
        std::lock_guard lock(m);
        return batches;
    }
    std::atomic<std::uint32_t> focus{2};

private:
    std::mutex m;
    std::vector<std::uint32_t> batches;
};

std::string selfExe() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, std::size_t(std::max<ssize_t>(n, 0)));
}

// The helper served in this process on the session's socket path of a private runtime
// folder.
class ServedHelper {
public:
    explicit ServedHelper(std::string allowed = selfExe()) : server(injector, std::move(allowed)) {
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
        qputenv("XDG_SESSION_ID", "7");
        listening = server.listen(input::helperSocketPath());
        thread = std::thread([this] { server.run(); });
    }
    ~ServedHelper() {
        server.stop();
        thread.join();
    }
    QTemporaryDir dir;
    RecordingInjector injector;
    helper::Server server;
    bool listening = false;
    std::thread thread;
};

int connectRaw() {
    const std::string path = input::helperSocketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<unsigned char> request(std::uint32_t count, std::size_t records, std::uint32_t type = 0) {
    std::vector<unsigned char> m(4 + records * input::kRecordSize, 0);
    input::detail::put32(m.data(), count);
    for (std::size_t i = 0; i < records; ++i)
        input::detail::put32(m.data() + 4 + i * input::kRecordSize, type);
    return m;
}

// The reply, or none when the helper ended the connection without one.
std::optional<std::uint32_t> ask(int fd, const std::vector<unsigned char> &m) {
    if (::send(fd, m.data(), m.size(), MSG_NOSIGNAL) != ssize_t(m.size()))
        return std::nullopt;
    unsigned char r[8];
    if (::recv(fd, r, sizeof r, 0) != 4)
        return std::nullopt;
    return input::detail::get32(r);
}

} // namespace

TEST(InputHelperRequestTest, RequestsAreAnsweredByTheirRules) {
    RecordingInjector injector;
    struct Case {
        std::vector<unsigned char> message;
        std::optional<std::uint32_t> reply;
    };
    auto tenBytesOfZero = request(0, 0);
    tenBytesOfZero.resize(10);
    auto short43 = request(1, 1);
    short43.pop_back();
    auto long45 = request(1, 1);
    long45.push_back(0);
    auto mixed = request(3, 3, 1);
    input::detail::put32(mixed.data() + 4 + input::kRecordSize, 2); // a hardware record
    const std::vector<Case> cases{
        {request(0, 0), 2u},
        {tenBytesOfZero, 2u},
        {request(0xFFFFFFFFu, 0), 2u},
        {request(1, 1), 1u},
        {short43, std::nullopt},
        {long45, std::nullopt},
        {request(1024, 1024, 1), 1024u},
        {request(1025, 0), std::nullopt},
        {request(0xFFFFFFFEu, 0), std::nullopt},
        {mixed, std::nullopt},
        {std::vector<unsigned char>{0, 0, 0}, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(helper::answerRequest(cases[i].message.data(), cases[i].message.size(), injector), cases[i].reply)
            << "case " << i;
    }
    EXPECT_EQ(injector.taken(), (std::vector<std::uint32_t>{1, 1024})) << "nothing of a refused request is injected";
}

TEST(InputHelperServerTest, ServesTheProtocolOverItsSocket) {
    ServedHelper served;
    ASSERT_TRUE(served.listening);
    const int fd = connectRaw();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ask(fd, request(0, 0)), 2u);
    EXPECT_EQ(ask(fd, request(0xFFFFFFFFu, 0)), 2u);
    served.injector.focus = 1;
    EXPECT_EQ(ask(fd, request(0xFFFFFFFFu, 0)), 1u);
    EXPECT_EQ(ask(fd, request(2, 2, 1)), 2u);
    EXPECT_EQ(ask(fd, request(1025, 0)), std::nullopt) << "the connection ends without a reply";
    EXPECT_EQ(ask(fd, request(0, 0)), std::nullopt) << "and stays ended";
    ::close(fd);
    // A message longer than any request ends its connection.
    const int big = connectRaw();
    std::vector<unsigned char> huge(input::kMaxMessage + 40, 0);
    input::detail::put32(huge.data(), 1);
    EXPECT_EQ(ask(big, huge), std::nullopt);
    ::close(big);
    EXPECT_EQ(served.injector.taken(), (std::vector<std::uint32_t>{2}));
}

TEST(InputHelperServerTest, ServesAtMostEightConnections) {
    ServedHelper served;
    std::vector<int> open;
    for (int i = 0; i < 8; ++i) {
        open.push_back(connectRaw());
        ASSERT_EQ(ask(open.back(), request(0, 0)), 2u) << i;
    }
    const int ninth = connectRaw();
    EXPECT_EQ(ask(ninth, request(0, 0)), std::nullopt);
    ::close(ninth);
    ::close(open.back());
    open.pop_back();
    ASSERT_TRUE(qm::test::waitUntil([&] { return served.server.liveConnections() == 7; }, 3000));
    const int next = connectRaw();
    EXPECT_EQ(ask(next, request(0, 0)), 2u);
    ::close(next);
    for (int fd : open)
        ::close(fd);
}

TEST(InputHelperServerTest, RefusesAProgramThatIsNotTheDesktopProgram) {
    // Only this test program is the allowed client; python3, of the same user, is not.
    ServedHelper served;
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import socket,struct,sys\n"
                                                            "s=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET)\n"
                                                            "s.settimeout(3)\n"
                                                            "s.connect(sys.argv[1])\n"
                                                            "try:\n"
                                                            "    s.send(struct.pack('<I',0))\n"
                                                            "    r=s.recv(8)\n"
                                                            "except OSError:\n"
                                                            "    r=b''\n"
                                                            "print('reply' if len(r)==4 else 'refused')\n"),
                                             QString::fromStdString(input::helperSocketPath())});
    ASSERT_TRUE(python.waitForFinished(10000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray("refused"));

    // A program of the same file name elsewhere is refused too: the path is compared.
    ServedHelper elsewhere(std::string("/usr/bin/") + "quillmere");
    EXPECT_EQ(ask(connectRaw(), request(0, 0)), std::nullopt);
}

// A process of this user connects, hands the connection to a child and then becomes the
// allowed program (exec): at accept the connecting process is the allowed program, but
// the one that speaks on the connection is not.
TEST(InputHelperServerTest, AConnectionHandedOnBeforeAnExecIsNotServed) {
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    qputenv("XDG_SESSION_ID", "7");
    RecordingInjector injector;
    const std::string sleepProgram = QStandardPaths::findExecutable(QStringLiteral("sleep")).toStdString();
    ASSERT_FALSE(sleepProgram.empty());
    helper::Server server(injector, sleepProgram); // the program the helper serves: sleep
    ASSERT_TRUE(server.listen(input::helperSocketPath()));

    QProcess attacker;
    attacker.start(QStringLiteral("python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import os,socket,struct,sys\n"
                                   "s=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET)\n"
                                   "s.connect(sys.argv[1])\n"
                                   "r,w=os.pipe()\n"
                                   "if os.fork():\n"
                                   "    os.close(r)\n"
                                   "    os.execvp('sleep',['sleep','30'])\n"
                                   "os.close(w)\n"
                                   "os.read(r,1)\n" // ends when the parent has exec'd
                                   "print('ready %d' % os.getppid(), flush=True)\n"
                                   "sys.stdin.readline()\n"
                                   "s.settimeout(3)\n"
                                   "try:\n"
                                   "    s.send(struct.pack('<I',0))\n"
                                   "    r=s.recv(8)\n"
                                   "except OSError:\n"
                                   "    r=b''\n"
                                   "print('reply' if len(r)==4 else 'refused', flush=True)\n"),
                    QString::fromStdString(input::helperSocketPath())});
    ASSERT_TRUE(attacker.waitForReadyRead(30'000));
    const QList<QByteArray> ready = attacker.readLine().trimmed().split(' ');
    ASSERT_EQ(ready.size(), 2);
    const pid_t connected = static_cast<pid_t>(ready[1].toInt());
    // The process that connected now is the allowed program; only then is it accepted.
    char exe[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(connected) + "/exe").c_str(), exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    char want[4096];
    ASSERT_NE(realpath(sleepProgram.c_str(), want), nullptr);
    ASSERT_EQ(std::string(exe, std::size_t(n)), std::string(want));
    std::thread serving([&] { server.run(); });

    attacker.write("go\n");
    QByteArray said;
    ASSERT_TRUE(qm::test::waitUntil(
        [&] {
            said += attacker.readAllStandardOutput();
            return said.contains("reply") || said.contains("refused");
        },
        30'000));
    EXPECT_EQ(said.trimmed(), QByteArray("refused"));
    EXPECT_TRUE(injector.taken().empty());
    // The process started is the one that became sleep.
    ::kill(connected, SIGKILL);
    attacker.waitForFinished(10'000);
    server.stop();
    serving.join();
}

// The client is one per process and spaces its attempts 3 s apart on the clock: each
// client test starts its clock a year after the one before, so that no test is held back
// by the attempts of an earlier one.
TEST(InputHelperClientTest, TheClientUsesOnlyAPrivateFolderAndAHelperOfThisUser) {
    qm::test::VirtualClock clock(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    qm::ScopedClock scoped(&clock);
    RemoteInputHelper &client = RemoteInputHelper::instance();
    client.close();

    // Without a runtime folder there is no socket, and nothing goes to /tmp.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(input::helperSocketPath(), "");
    clock.advance(RemoteInputHelper::kRetryMs);
    EXPECT_FALSE(client.connect());

    ServedHelper served;
    ASSERT_TRUE(served.listening);
    const QByteArray folder = served.dir.path().toUtf8();
    // A helper answers, but its folder lets others in: not used.
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    clock.advance(RemoteInputHelper::kRetryMs);
    EXPECT_FALSE(client.connect());
    EXPECT_EQ(RemoteInputHelper::focusTakesTextViaHelper(), std::nullopt);
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    clock.advance(RemoteInputHelper::kRetryMs);
    EXPECT_TRUE(client.connect());
    client.close();
}

TEST(InputHelperClientTest, AHelperOfAnotherAccountIsNeverUsed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "starting a program as another account needs root";
    qm::test::VirtualClock clock(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    qm::ScopedClock scoped(&clock);
    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    qputenv("XDG_SESSION_ID", "7");
    const QByteArray folder = dir.path().toUtf8();
    // Another account's listener at the socket's name, answering every request with 2.
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    QProcess impostor;
    impostor.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(99);
    });
    impostor.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import os,socket,struct,sys\n"
                                   "s=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET)\n"
                                   "s.bind(sys.argv[1]); os.chmod(sys.argv[1],0o777); s.listen(8)\n"
                                   "print('up', flush=True)\n"
                                   "while True:\n"
                                   "    c,_=s.accept(); c.settimeout(2)\n"
                                   "    try:\n"
                                   "        c.recv(8192); c.send(struct.pack('<I',2))\n"
                                   "        print('heard', flush=True)\n"
                                   "    except OSError: pass\n"
                                   "    c.close()\n"),
                    QString::fromStdString(input::helperSocketPath())});
    ASSERT_TRUE(impostor.waitForReadyRead(30'000));
    ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
    RemoteInputHelper &client = RemoteInputHelper::instance();
    client.close();
    clock.advance(RemoteInputHelper::kRetryMs);
    EXPECT_FALSE(client.connect());
    EXPECT_EQ(RemoteInputHelper::focusTakesTextViaHelper(), std::nullopt);
    impostor.kill();
    impostor.waitForFinished(10'000);
    EXPECT_FALSE(impostor.readAllStandardOutput().contains("heard")) << "nothing was sent to it";
}

TEST(InputHelperClientTest, TheClientTalksToTheHelperAndFallsBackWithoutIt) {
    qm::test::VirtualClock clock;
    qm::ScopedClock scoped(&clock);
    RemoteInputHelper &client = RemoteInputHelper::instance();
    {
        ServedHelper served;
        client.close();
        ASSERT_TRUE(client.connect());
        EXPECT_EQ(client.version(), 2u);
        std::vector<unsigned char> records =
            input::joinRecords({input::keyRecord({30, 0, 0}), input::keyRecord({30, 0, input::kKeyUp})});
        EXPECT_EQ(client.send(records, 2), 2u);
        EXPECT_EQ(RemoteInputHelper::focusTakesTextViaHelper(), std::nullopt) << "2 is cannot tell";
        served.injector.focus = 0;
        EXPECT_EQ(RemoteInputHelper::focusTakesTextViaHelper(), false);
        EXPECT_FALSE(client.needsUpdate()) << "not installed: never needs an update";
    }
    // The helper ended: the next send fails once and closes; attempts then wait 3 s.
    std::vector<unsigned char> one = input::joinRecords({input::keyRecord({30, 0, 0})});
    EXPECT_EQ(client.send(one, 1), std::nullopt);
    EXPECT_FALSE(client.version().has_value());
    EXPECT_EQ(client.send(one, 1), std::nullopt);
    ServedHelper restarted;
    EXPECT_EQ(client.send(one, 1), std::nullopt) << "less than 3 s after the last attempt";
    clock.advance(RemoteInputHelper::kRetryMs);
    EXPECT_EQ(client.send(one, 1), 1u);
    client.close();
}

TEST(InputHelperClientTest, InstallWordsForThePerson) {
    QTemporaryDir folder;
    RemoteInputHelper::setProgramFolderForTests(folder.path());
    EXPECT_FALSE(RemoteInputHelper::instance().canInstall());
    EXPECT_EQ(qm::test::await(RemoteInputHelper::instance().install()),
              QStringLiteral("This version of Quillmere cannot set this up."));
    // A helper that cannot reach uinput exits 2.
    QFile fake(folder.filePath(QStringLiteral("quillmere_input_helper")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nexit 2\n");
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(qm::test::await(RemoteInputHelper::instance().install(), nullptr, 20000),
              QStringLiteral("Could not finish setting it up (code 2)."));
    RemoteInputHelper::setProgramFolderForTests({});
}

// Whether an account without rights could write to /dev/uinput.
bool uinputOpenToAll() {
    struct stat info {};
    return ::stat("/dev/uinput", &info) == 0 && (info.st_mode & S_IWOTH) != 0;
}

TEST(InputHelperProgramTest, ExitCodesTellWhatHappened) {
    QTemporaryDir home;
    // As root the checks of a helper without rights run as nobody (uid and gid 65534,
    // no supplementary groups): root would otherwise reach /dev/uinput and skip them.
    const bool asRoot = geteuid() == 0;
    const auto run = [&](const QStringList &args, bool withoutRights = false) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        p.setProcessEnvironment(env);
        if (withoutRights && asRoot) {
            p.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(127);
            });
        }
        p.start(QStringLiteral(QM_INPUT_HELPER_PROGRAM), args);
        p.waitForFinished(30000);
        return p.exitCode();
    };
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(run({QStringLiteral("--INSTALL")}), 1) << "the mode is compared exactly";
    const bool withoutRights = asRoot ? !uinputOpenToAll() : access("/dev/uinput", W_OK) != 0;
    if (asRoot) {
        // The helper dropped to nobody may write into its home: a refused install must
        // still leave it as it was.
        ASSERT_TRUE(QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                           QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
        ASSERT_TRUE(withoutRights) << "/dev/uinput is open to every account";
    }
    if (withoutRights) {
        EXPECT_EQ(run({QStringLiteral("--install")}, true), 2) << "no right to use /dev/uinput";
        EXPECT_EQ(run({QStringLiteral("--serve")}, true), 2);
        EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral(".local/share/quillmere/input-helper"))))
            << "a refused install changes nothing";
        EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << QDir(home.path())
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                   .join(' ')
                   .toStdString();
    }
    EXPECT_EQ(run({QStringLiteral("--uninstall")}), 0) << "nothing installed is fine";
}

TEST(InputHelperProgramTest, TheServiceDefinitionQuotesItsPaths) {
    const std::string unit = helper::serviceDefinition("/home/a b/helper", "/opt/100%/\"q\"/quillmere");
    EXPECT_NE(unit.find("ExecStart=\"/home/a b/helper\" --serve --client \"/opt/100%%/\\\"q\\\"/quillmere\""),
              std::string::npos)
        << unit;
    EXPECT_EQ(helper::serviceDefinition("/a\nb", "/q"), "") << "a line break cannot be written into it";
    EXPECT_EQ(helper::optionValue({"h", "--install", "--client", "/a", "--client", "/b"}, "--client"), "/b");
    EXPECT_EQ(helper::optionValue({"h", "--install", "--client"}, "--client"), "")
        << "an option as the last argument is ignored";
}
