#pragma once
// The sandbox every process the agent starts runs in: the shell and Python tools (and
// with them the commands skills give), the stdio tool servers the person has not marked
// trusted, and the coding agent. It is bubblewrap ("bwrap"), started in front of the
// program, and it shows by allow-list: the system folders read-only with their secret
// files hidden, an empty home folder into which only the workspace (writable), the
// person's own top-level folders that are not hidden (read-only), the program's tool
// runtime (read-only) and what the call was given come back; a fresh /tmp, /var/tmp and
// /dev/shm; no /run, /media, /mnt or other homes; a process table of its own (no /proc
// of this program), no inherited descriptors but the standard three, an environment by
// allow-list (environment()), and, when asked, no network. As root it also takes a user
// namespace of its own and drops every capability.
//
// Where bubblewrap is missing or cannot start (no user namespaces), ready() says so and
// the callers ask the person before each run instead.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// What one sandboxed process may do beyond reading the computer's files.
struct SandboxAccess {
    // Folders mounted writable (those that do not exist are left out; a folder inside a
    // hidden place stays hidden, and one that holds a governing place that does not
    // exist stays read-only, so that the place cannot be made).
    QStringList writable;
    // Protected places the person named on an approval card: shown (read-only unless
    // also writable).
    QStringList revealed;
    // Folders shown read-only beyond the home folder's own (a tool server's program, the
    // coding agent's installed copy); a hidden place or the program's private data stays
    // out all the same.
    QStringList readable;
    // Whether the process may reach the outside, through the network gate named below.
    // The sandbox never has the computer's own network.
    bool network = true;
    // The network gate's socket (NetGate::socketPath) and the port its bridge listens
    // on inside the sandbox; with no socket the process reaches nothing.
    QString netGate;
    quint16 netGatePort = 0;
    // What a card that named them gave this one call: "ssh-agent" (its socket and
    // SSH_AUTH_SOCK), "keyring" (the session bus and DBUS_SESSION_BUS_ADDRESS) and
    // "display" (the X and Wayland sockets, DISPLAY, XAUTHORITY, WAYLAND_DISPLAY).
    QStringList passed;
};

// A program and its arguments, with the sandbox in front.
struct SandboxLaunch {
    QString program;
    QStringList arguments;
};

class Sandbox {
public:
    // The environment variable that names the bwrap program instead of the one on the
    // search path (tests name a missing one).
    static constexpr const char *kProgramVariable = "QUILLMERE_SANDBOX_PROGRAM";

    // The bwrap program to use; empty when there is none.
    static QString program();
    // Whether the sandbox starts here: bwrap found and one trial run of it ended well.
    // The first call tries (a child process, waited on without blocking); later calls
    // answer from memory.
    static QCoro::Task<bool> ready();
    // The answer ready() gave, none before it was asked.
    static std::optional<bool> known();
    // True once per run of the program, for the first caller that finds the sandbox not
    // ready: that caller tells the person.
    static bool takeUnavailableNotice();
    // The sentence that says so.
    static QString unavailableSentence();
    static void forgetForTests();

    // The secrets inside folders that the sandbox hides although the folders are shown: a
    // project's .env, key copies, password databases, a copied .ssh or .aws (a bounded
    // walk: eight levels, 4000 folders, no links, no node_modules or .git).
    static QStringList secretsInside(const QStringList &folders);

    // Whether folder is there inside the sandbox that access builds for home: read from
    // the mounts of Sandbox::arguments (a folder in a bound folder that is a folder on
    // disk, a mount point itself), so that a run in a folder the sandbox does not show
    // fails with our sentence instead of bubblewrap's "Can't chdir".
    static bool shows(const SandboxAccess &access, const QString &home, const QString &folder);
    // The sentence for a working folder the sandbox does not show.
    static QString notShownSentence(const QString &folder);

    // The socat program that bridges the network gate inside the sandbox; empty when
    // there is none (the sandbox then has no network at all).
    static QString socatProgram();
    // setpriv (util-linux), which ties the bridge's life to the program's.
    static QString setprivProgram();
    // The name the bridge's shell runs under ($0), after which the program's own
    // command line follows (with the setpriv and socat programs and the port before it).
    static constexpr const char *kBridgeName = "quillmere-gate";
    // The network part of the bwrap arguments: --unshare-net always, and with a gate
    // its socket bound in and the proxy variables set.
    static QStringList networkArguments(const SandboxAccess &access);
    // What runs right after "--" in front of the program when the access has a gate:
    // sh starting the socat bridge, waiting until it listens, then becoming the program
    // (the bridge is the program's child and is killed when the program ends).
    static QStringList bridgeCommand(const SandboxAccess &access);

    // The arguments that give the sandbox what access.passed names (from this
    // program's environment; what is not there is left out).
    static QStringList passedArguments(const SandboxAccess &access);
    // What of "ssh-agent", "keyring" and "display" a command asks for: a program that
    // uses it at a command's place (ssh, git over ssh; secret-tool, gdbus; xdotool,
    // xclip, a screenshot program ...), or a Python module that does.
    static QStringList passesNamedIn(const QString &text);
    // The words a card uses for them ("your ssh-agent (your SSH keys)" ...), joined.
    static QString passesInWords(const QStringList &passes);

    // The bwrap arguments in front of "--" for a process started in folder.
    static QStringList arguments(const SandboxAccess &access, const QString &home, const QString &folder);
    // program with its arguments inside the sandbox. With a reportFd, bwrap writes there
    // (as JSON, "child-pid") the number of the sandbox's first process, its own child:
    // killing that process ends everything in the sandbox.
    static SandboxLaunch wrap(const QString &program, const QStringList &args, const SandboxAccess &access,
                              const QString &home, const QString &folder, int reportFd = -1);
    // Starts the process in a process group of its own with every descriptor past the
    // standard three closed when the program starts, but keptFd (the report's) when given.
    static void prepare(QProcess &process, int keptFd = -1);

    // The folder of the tool runtimes the program installs (its uv, its Python, the
    // computer-use driver): in the program's private data folder, which no sandbox can
    // write; shown read-only inside.
    static QString runtimeFolder();
    // Whether path (a file or folder in runtimeFolder) may be started outside a sandbox:
    // it and every folder from the private data folder down to it belong to this
    // account, are no links and are writable by nobody else. Reads the disk (a few
    // lstat calls).
    static bool trustedToRun(const QString &path);
    // The access of a tool server or the coding agent: the workspace ("Quillmere" in the
    // home folder) writable, and the network.
    static SandboxAccess serverAccess(const QString &home);

    // The environment a sandboxed process gets: of from's variables only PATH, HOME,
    // USER, LOGNAME, SHELL, LANG, LC_*, TERM, TZ, PWD, the program's own tool variables
    // (PYTHONUTF8, PYTHONIOENCODING, TMPDIR) and the names in alsoKept. No session bus,
    // agent socket, display or token of the person's comes in.
    // (A sandboxed run of the Python tool also gets PYTHONPATH and PIP_TARGET naming its
    // packages folder, ShellTool::pythonPackagesDir; the person's own PYTHONPATH never.)
    static QProcessEnvironment environment(const QProcessEnvironment &from, const QStringList &alsoKept = {});
    // The names a launch's environment sets beyond the program's own environment (or to
    // another value): a tool server's own settings, kept by environment().
    static QStringList namesSetIn(const QProcessEnvironment &launch);
    // The sentence the start logs once when the program runs as root.
    static QString rootSentence();

    // The folders a tool server's settings name (its arguments and environment values,
    // or what follows a "=" in them) that lie inside the home folder or /tmp: a file
    // named gives its folder. The home folder itself is never one of them.
    static QStringList foldersNamedIn(const QStringList &values, const QString &home);
    // The folders of the absolute paths anywhere in values (words of a command line
    // too) that lie outside the home folder: a tool server's program and scripts, shown
    // read-only. /proc, /sys, /dev, /run and /media are never among them, nor a folder in
    // /root or /home (other homes) or in a hidden folder anywhere (a launcher such as
    // ~/.pyenv/shims/python3 would come without what it hands over to; the search path
    // inside goes on to the system's program instead).
    static QStringList readableFoldersNamedIn(const QStringList &values, const QString &home);
    // The program a sandboxed process would start, found the way the sandbox finds it
    // (a path as given, else on the PATH of env); empty when there is none.
    static QString findProgram(const QString &program, const QProcessEnvironment &env);

    // The protected places of home named in any of the texts (as an absolute path, or
    // under "~/" or "$HOME/").
    static QStringList placesNamedIn(const QStringList &texts, const QString &home);
    // The nearest folder that exists at or above path; empty when none.
    static QString existingFolderOf(const QString &path);
    // Whether text asks for the network: a download, an upload, a package install or a
    // remote git command, a web address.
    static bool wantsNetwork(const QString &text);
};

} // namespace qm
