// qm_test_reaper <program> [arguments...]: runs a test program so that nothing it
// started outlives it. CTest starts every GoogleTest entry through it
// (cmake/TestSuites.cmake).
//
// It becomes the child subreaper of what it starts: a process whose parent ends
// (a sandbox's inner bubblewrap, a browser's helpers, a server a crashed test left)
// comes to it instead of to init. When the test program has ended, however it
// ended (passed, failed, crashed, or stopped by CTest's time limit through a
// signal), every process still under it is named on standard error and killed with
// SIGKILL: SIGTERM would not do, as a PID namespace's first process ignores it. A
// process left behind is a defect of the test that started it. A process that is
// still on its way out (its test ended it a moment before) is given a fifth of a
// second to go before it counts. With QM_TEST_LEAKS_FAIL=1 the entry fails with exit
// code 3 when the program itself passed, so that every leak is seen; by default the
// leaks are only named (in the entry's output).
// The exit status is the program's: a crash is passed on as the same signal.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_child = 0;

void forward(int sig) {
    if (g_child > 0)
        ::kill(g_child, sig);
}

std::string readFile(const std::string &path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 16384)
        text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

struct Orphan {
    pid_t pid;
    bool zombie;
    std::string command;
};

// The processes whose parent is this one (the reparented ones among them).
std::vector<Orphan> children() {
    std::vector<Orphan> found;
    const pid_t self = ::getpid();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string stat = readFile("/proc/" + std::string(entry->d_name) + "/stat");
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 > stat.size())
            continue;
        const char state = stat[close + 2];
        const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (ppid != self)
            continue;
        std::string command = readFile("/proc/" + std::string(entry->d_name) + "/cmdline");
        if (command.empty())
            command = "[" + readFile("/proc/" + std::string(entry->d_name) + "/comm") + "]";
        for (char &c : command) {
            if (c == '\0' || c == '\n')
                c = ' ';
        }
        if (command.size() > 300)
            command.resize(300);
        found.push_back({pid_t(pid), state == 'Z' || state == 'X', command});
    }
    ::closedir(proc);
    return found;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qm_test_reaper <program> [arguments...]\n");
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        std::fprintf(stderr, "qm_test_reaper: cannot become a subreaper: %s\n", std::strerror(errno));
    // Ended with its own parent (CTest), so that a killed run leaves nothing either.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("qm_test_reaper: fork");
        return 2;
    }
    if (child == 0) {
        ::execv(argv[1], argv + 1);
        std::fprintf(stderr, "qm_test_reaper: cannot start %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    g_child = child;
    struct sigaction action {};
    action.sa_handler = forward;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(sig, &action, nullptr);

    // Every process that comes here is reaped as it ends, as a desktop's init does: a
    // test that waits for an orphan to end sees it gone, not a zombie.
    int status = 0;
    for (;;) {
        int any = 0;
        const pid_t ended = ::waitpid(-1, &any, 0);
        if (ended == child) {
            status = any;
            break;
        }
        if (ended < 0 && errno != EINTR)
            break;
    }
    // What is on its way out is given a moment and reaped.
    for (int wait = 0; wait < 10 && !children().empty(); ++wait) {
        int any = 0;
        while (::waitpid(-1, &any, WNOHANG) > 0) {
        }
        ::usleep(20000);
    }
    std::vector<pid_t> named;
    for (int round = 0; round < 200; ++round) {
        const std::vector<Orphan> orphans = children();
        if (orphans.empty())
            break;
        for (const Orphan &orphan : orphans) {
            bool known = false;
            for (const pid_t pid : named)
                known = known || pid == orphan.pid;
            if (!orphan.zombie && !known) {
                named.push_back(orphan.pid);
                std::fprintf(stderr, "qm_test_reaper: left behind by the test, killed: pid %d: %s\n", int(orphan.pid),
                             orphan.command.c_str());
            }
            if (!orphan.zombie)
                ::kill(orphan.pid, SIGKILL);
        }
        // Reap what has ended; wait a little for what was just killed.
        int any = 0;
        while (::waitpid(-1, &any, WNOHANG) > 0) {
        }
        ::usleep(20000);
        while (::waitpid(-1, &any, WNOHANG) > 0) {
        }
    }
    std::fflush(stderr);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        ::signal(sig, SIG_DFL);
        ::prctl(PR_SET_DUMPABLE, 0); // the program's core, not this one's
        ::kill(::getpid(), sig);
        return 128 + sig;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    const char *strict = std::getenv("QM_TEST_LEAKS_FAIL");
    if (code == 0 && !named.empty() && strict && std::strcmp(strict, "1") == 0)
        return 3;
    return code;
}
