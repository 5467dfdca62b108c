#include "helper_modes.h"

#include "helper_server.h"
#include "platform/remote/input_records.h"
#include "uinput_injector.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace qm::helper {

namespace {

std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::string dirName(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ownExecutable() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

void makeFolders(const std::string &path) {
    std::string partial;
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            partial = path.substr(0, i);
            mkdir(partial.c_str(), 0700);
        }
    }
}

// Runs a program with an argument vector (never through a shell) and waits at most
// 60 s; its exit code, 0xFFFFFFFF when it cannot start, 259 when it is still running.
int runCommand(const std::vector<std::string> &argv) {
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    for (int waited = 0; waited < 60'000; waited += 50) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 259;
}

int systemctl(const std::vector<std::string> &words) {
    std::vector<std::string> argv{"systemctl", "--user"};
    argv.insert(argv.end(), words.begin(), words.end());
    return runCommand(argv);
}

// Ends every other process of this user that runs the installed helper.
void stopRunningHelpers() {
    systemctl({"stop", kServiceName});
    const std::string installed = installedHelperPath();
    DIR *proc = opendir("/proc");
    if (!proc || installed.empty()) {
        if (proc)
            closedir(proc);
        return;
    }
    const pid_t self = getpid();
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end || pid <= 0 || pid == self)
            continue;
        char exe[PATH_MAX];
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        if (n > 0 && std::string(exe, std::size_t(n)) == installed)
            kill(pid_t(pid), SIGTERM);
    }
    closedir(proc);
}

bool copyFile(const std::string &from, const std::string &to) {
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    const std::string temp = to + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << in.rdbuf();
        if (!out.good())
            return false;
    }
    if (chmod(temp.c_str(), 0755) != 0 || rename(temp.c_str(), to.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

int install(const std::vector<std::string> &args) {
    if (!UinputInjector::accessible())
        return kNoInputRights;
    const std::string folder = installFolder();
    if (folder.empty())
        return kInstallFailed;
    makeFolders(folder);
    stopRunningHelpers();
    const std::string self = ownExecutable();
    const std::string installed = installedHelperPath();
    // The desktop program this helper serves is the one it ships beside, unless told.
    std::string client = optionValue(args, "--client");
    if (client.empty())
        client = dirName(self) + "/quillmere";
    if (self != installed) {
        bool copied = false;
        for (int attempt = 0; attempt < 10 && !copied; ++attempt) {
            copied = copyFile(self, installed);
            if (!copied)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        if (!copied)
            return kInstallFailed;
    }
    const std::string definition = serviceDefinition(installed, client);
    const std::string unitPath = serviceFilePath();
    if (definition.empty() || unitPath.empty())
        return kServiceFailed;
    makeFolders(dirName(unitPath));
    {
        std::ofstream out(unitPath, std::ios::trunc);
        if (!out)
            return kServiceFailed;
        out << definition;
        if (!out.good())
            return kServiceFailed;
    }
    systemctl({"daemon-reload"});
    const int created = systemctl({"enable", "--now", kServiceName});
    return created == 0 ? kDone : kServiceFailed;
}

int uninstall() {
    stopRunningHelpers();
    systemctl({"disable", "--now", kServiceName});
    const std::string unitPath = serviceFilePath();
    if (!unitPath.empty()) {
        unlink(unitPath.c_str());
        systemctl({"daemon-reload"});
    }
    const std::string folder = installFolder();
    if (!folder.empty()) {
        unlink(installedHelperPath().c_str());
        rmdir(folder.c_str());
    }
    return kDone;
}

// The socket's folder: the session's runtime folder, used only when it is private to
// this user (refused when it is anything else, or when there is none).
bool socketFolderSafe(const std::string &folder) {
    if (folder.empty())
        return false;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    return (st.st_mode & 0077) == 0;
}

int serve(const std::vector<std::string> &args) {
    // Without the right to inject there is nothing to serve, wherever the socket would go.
    if (!UinputInjector::accessible())
        return kNoInputRights;
    const std::string path = input::helperSocketPath();
    if (!socketFolderSafe(input::helperSocketFolder()))
        return kServiceFailed;
    switch (takeInstanceLock(path)) {
    case InstanceLock::HeldByAnother:
        return kDone;
    case InstanceLock::Failed:
        return kServiceFailed;
    case InstanceLock::Taken:
        break;
    }
    UinputInjector injector;
    if (!injector.open())
        return kNoInputRights;
    std::string client = optionValue(args, "--client");
    if (client.empty())
        client = dirName(ownExecutable()) + "/quillmere";
    Server server(injector, client);
    if (!server.listen(path))
        return kServiceFailed;
    server.run();
    return kDone;
}

} // namespace

std::string optionValue(const std::vector<std::string> &args, const std::string &name) {
    std::string value;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == name)
            value = args[i + 1];
    }
    return value;
}

std::string quoteForUnit(const std::string &path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '%') {
            out += "%%";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string serviceDefinition(const std::string &installedHelper, const std::string &client) {
    for (const std::string *p : {&installedHelper, &client}) {
        if (p->empty() || p->find('\n') != std::string::npos || p->find('\r') != std::string::npos)
            return {};
    }
    return "[Unit]\n"
           "Description=Lets Quillmere remote control reach this session's input.\n"
           "StartLimitIntervalSec=0\n"
           "\n"
           "[Service]\n"
           "ExecStart=" +
           quoteForUnit(installedHelper) + " --serve --client " + quoteForUnit(client) +
           "\n"
           "Restart=on-failure\n"
           "RestartSec=60\n"
           "\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

// An XDG base folder: the variable, else its default under HOME; empty without both.
std::string baseFolder(const char *variable, const char *underHome) {
    const std::string value = env(variable);
    if (!value.empty())
        return value;
    const std::string home = env("HOME");
    return home.empty() ? std::string() : home + underHome;
}

std::string installFolder() {
    const std::string data = baseFolder("XDG_DATA_HOME", "/.local/share");
    return data.empty() ? std::string() : data + "/quillmere/input-helper";
}

std::string installedHelperPath() {
    const std::string folder = installFolder();
    return folder.empty() ? std::string() : folder + "/quillmere_input_helper";
}

std::string serviceFilePath() {
    const std::string config = baseFolder("XDG_CONFIG_HOME", "/.config");
    return config.empty() ? std::string() : config + "/systemd/user/" + kServiceName;
}

int runHelper(const std::vector<std::string> &args) {
    if (args.size() < 2)
        return kUnknownMode;
    const std::string &mode = args[1];
    if (mode == "--install")
        return install(args);
    if (mode == "--uninstall")
        return uninstall();
    if (mode == "--serve")
        return serve(args);
    return kUnknownMode;
}

} // namespace qm::helper
