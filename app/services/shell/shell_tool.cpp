#include "services/shell/shell_tool.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/paths.h"
#include "services/device/approvals/approval_gate.h"
#include "services/device/approvals/ecma_pattern.h"
#include "services/device/tool_cancel.h"
#include "services/sandbox/net_hosts.h"
#include "services/shell/child_process.h"
#include "services/shell/command_rules.h"
#include "services/shell/shell_output.h"
#include "services/shell/user_path.h"

#include "core/log_redaction.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <memory>

namespace qm {

const QString ShellTool::kCwdMarker = QStringLiteral("__QUILLMERE_CWD__");

namespace {

// The folders a card made writable, per conversation.
QHash<QString, QStringList> &grantedByConversation() {
    static QHash<QString, QStringList> folders;
    return folders;
}

} // namespace

namespace {

QString trimmedEnd(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

QString clipped(const QString &buffer) {
    if (buffer.size() > ShellTool::kOutputCap)
        return trimmedEnd(buffer.left(ShellTool::kOutputCap)) + QStringLiteral("\n\u2026 (output truncated)");
    return trimmedEnd(buffer);
}

// One stream's kept output and the folder the wrapper reported.
struct Collected {
    QString out;
    QString err;
    QString reportedFolder;
};

void collect(Collected &into, QString &buffer, QString line, const std::function<void(const QString &)> &onLine) {
    // The wrapper's marker comes last, at the start of a line; after output that did not
    // end its line (curl's answer, printf without "\n"), on the end of that line.
    if (const qsizetype at = line.indexOf(ShellTool::kCwdMarker); at >= 0) {
        const QString folder = line.mid(at + ShellTool::kCwdMarker.size()).trimmed();
        if (!folder.isEmpty())
            into.reportedFolder = folder;
        if (at == 0)
            return;
        line.truncate(at);
    }
    if (buffer.size() < ShellTool::kOutputCap)
        buffer += line + u'\n';
    if (onLine)
        onLine(line);
}

// By allow-list (Sandbox::environment): the search path, the home folder, the person's
// names, language and terminal, the text variables; never the session bus, the ssh
// agent, the display or a token of the person's.
QProcessEnvironment shellEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QProcessEnvironment additions = UserPath::environment(childTextEnvironment(env));
    for (const QString &name : additions.keys())
        env.insert(name, additions.value(name));
    return Sandbox::environment(env);
}

void appendToLog(const QString &command, const QString &folder, const std::optional<int> &exitCode) {
    const QString path = ShellTool::commandLogPath();
    platform::makePrivateFolder(QFileInfo(path).absolutePath());
    DiagnosticFile::Options options;
    options.limitBytes = ShellTool::kLogLimitBytes;
    options.overflow = DiagnosticFile::Overflow::RollOver;
    options.time = DiagnosticFile::TimeForm::LocalIso;
    options.separator = QStringLiteral("  ");
    DiagnosticFile log(path, options);
    const QString code = exitCode ? QString::number(*exitCode) : QStringLiteral("null");
    if (log.append(QStringLiteral("exit=") + code + QStringLiteral("  cwd=") + folder + QStringLiteral("\n  ") +
                   ShellTool::commandForLog(command)))
        platform::makePrivateFile(path);
}

} // namespace

ShellTool &ShellTool::instance() { return StaticService<ShellTool>::instance(); }

QString ShellTool::workspace() {
    const QString folder = QDir(platform::homeDir()).filePath(QStringLiteral("Quillmere"));
    QDir().mkpath(folder);
    return folder;
}

QString ShellTool::commandLogPath() { return QDir(workspace()).filePath(QStringLiteral(".agent-cache/commands.log")); }

QString ShellTool::commandForLog(const QString &command) {
    static const QString mask = QStringLiteral("\u2022\u2022\u2022");
    // A value given to a word that names a secret: "password=…", "API_KEY: …",
    // "-H 'Authorization: Bearer …'", and the same word as a flag: "--token …".
    static const QString words = QStringLiteral(
        "pass(?:word|wd)?|pwd|secret|token|api[_-]?key|apikey|access[_-]?key|private[_-]?key|credentials?|auth");
    static const QRegularExpression assigned = compileEcma(
        QStringLiteral(R"re(([\w.-]*(?:)re") + words +
            QStringLiteral(
                R"re()[\w.-]*["']?\s*[:=]\s*(?:(?:bearer|basic|token)\s+)?)("[^"]*"|'[^']*'|[^\s"'&;|]+))re"),
        CaseMode::Insensitive);
    static const QRegularExpression flagged =
        compileEcma(QStringLiteral(R"re(((?:^|\s)--?[\w-]*(?:)re") + words +
                        QStringLiteral(R"re()[\w-]*\s+)("[^"]*"|'[^']*'|[^\s"'&;|-][^\s"'&;|]*))re"),
                    CaseMode::Insensitive);
    // Token shapes that need no name beside them.
    static const QRegularExpression shaped = compileEcma(
        QStringLiteral(
            R"re(\b(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_\w{20,}|glpat-[\w-]{20,}|sk-[\w-]{16,}|xox[abprs]-[\w-]{10,}|AKIA[0-9A-Z]{16}|AIza[\w-]{30,}|eyJ[\w-]{8,}\.[\w-]{8,}\.[\w-]{8,})\b)re"),
        CaseMode::Sensitive);
    // A user's password inside an address ("https://user:secret@host").
    static const QRegularExpression userinfo =
        compileEcma(QStringLiteral(R"re(([a-z][a-z0-9+.-]*://[^/\s:@]+:)[^@\s/]+@)re"), CaseMode::Insensitive);
    // "-p<secret>" and "-p <secret>" of the database clients.
    static const QRegularExpression dbPassword =
        compileEcma(QStringLiteral(R"re((\b(?:mysql|mysqldump|mariadb|sshpass)\b[^\n;|&]*?\s-p)(?!\s*-)(\S+))re"),
                    CaseMode::Sensitive);

    QString text = command;
    text.replace(userinfo, QStringLiteral("\\1") + mask + u'@');
    text.replace(dbPassword, QStringLiteral("\\1") + mask);
    text.replace(assigned, QStringLiteral("\\1") + mask);
    text.replace(flagged, QStringLiteral("\\1") + mask);
    text.replace(shaped, mask);
    return addressesForLog(text);
}

QString ShellTool::wrapperScript(const QString &command) {
    return command + QStringLiteral("\n__qm_code=$?\n") + QStringLiteral("printf '%s%s\\n' '") + kCwdMarker +
           QStringLiteral("' \"$PWD\"\nexit $__qm_code");
}

QString ShellTool::folderKeyFor(const ApprovalRun &run) {
    QString device = QStringLiteral("local");
    if (run.requester) {
        device = QStringLiteral("remote:");
        for (const char *name : {"id", "deviceId", "device_id", "label", "kind"}) {
            const QString value = run.requester->value(QString::fromLatin1(name)).toString().trimmed();
            if (!value.isEmpty()) {
                device += value;
                break;
            }
        }
    }
    return device + u'|' + run.conversationId.value_or(QString());
}

void ShellTool::rememberFolder(const QString &key, const QString &folder) {
    if (!m_folders.contains(key)) {
        m_order.append(key);
        while (m_order.size() > kMaxFolders)
            m_folders.remove(m_order.takeFirst());
    }
    m_folders.insert(key, folder);
}

void ShellTool::forgetFolder() {
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (it.key().startsWith(QLatin1String("local|")))
            it = m_folders.erase(it);
        else
            ++it;
    }
    m_order.removeIf([this](const QString &key) { return !m_folders.contains(key); });
}

QString ShellTool::cwdFor(const QString &key, const QString &given, const QString &fallback) {
    const QString remembered = m_folders.value(key);
    if (!remembered.isEmpty() && !QFileInfo(remembered).isDir()) {
        m_folders.remove(key);
        m_order.removeAll(key);
    }
    const QString trimmed = given.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return m_folders.value(key, fallback);
}

QCoro::Task<ShellTool::Cleared> ShellTool::clear(ApprovalFacts facts, ShellRun request, QString kind, QString folder,
                                                 RunContext ctx) {
    auto readying = Sandbox::ready();
    const bool sandboxed = co_await std::move(readying);
    const bool tainted = request.approval.tainted;

    GateOptions options;
    options.forceAsk = request.forceAsk;
    if (!sandboxed) {
        options.alwaysAsk = true;
        options.note = QStringLiteral("It would run outside the sandbox, which cannot start on this computer.");
    } else if (tainted) {
        options.note = QStringLiteral("It reaches the network only through Quillmere's gate, and because this chat has "
                                      "read text from outside Quillmere, each new host it wants asks you first.");
    }
    // The ssh-agent, the keyring and the screen come to one run only, on a card that
    // names them.
    const QStringList passes = sandboxed ? Sandbox::passesNamedIn(request.text) : QStringList();
    if (!passes.isEmpty()) {
        options.alwaysAsk = true;
        const QString asks = QStringLiteral("It asks for ") + Sandbox::passesInWords(passes) +
                             QStringLiteral(", for this one run only.");
        options.note = options.note.isEmpty() ? asks : asks + u' ' + options.note;
    }

    // In the sandbox only the workspace is writable: a new file elsewhere needs the
    // person's word, which makes its folder writable for the rest of the conversation.
    const QString conversation = NetHosts::conversationKey(request.approval);
    const QStringList granted = grantedFolders(conversation);
    if (sandboxed) {
        const QString workspaceFolder = workspace();
        const auto inGranted = [&granted](const QString &at) {
            return std::any_of(granted.cbegin(), granted.cend(),
                               [&at](const QString &folder) { return at.startsWith(folder + u'/'); });
        };
        // (The sandbox's /tmp is its own; a home folder that lies in /tmp is a home folder.)
        const QString homeFolder = QDir::cleanPath(platform::homeDir());
        const auto inSandboxTmp = [&homeFolder](const QString &at) {
            return at.startsWith(QLatin1String("/tmp/")) && !at.startsWith(homeFolder + u'/');
        };
        QStringList elsewhere;
        for (const QString &path : facts.creates) {
            const QString at = QDir::cleanPath(QDir(folder).absoluteFilePath(path));
            if (!at.startsWith(workspaceFolder + u'/') && at != workspaceFolder && !inSandboxTmp(at) &&
                !inGranted(at) && !elsewhere.contains(at))
                elsewhere << at;
        }
        if (!elsewhere.isEmpty()) {
            options.alwaysAsk = true;
            const QString made = QStringLiteral("It makes ") + elsewhere.join(QStringLiteral(", ")) +
                                 QStringLiteral(" outside your Quillmere folder; allowing it lets this command "
                                                "write there.");
            options.note = options.note.isEmpty() ? made : made + u' ' + options.note;
        }
    }

    Cleared cleared;
    if (!sandboxed && Sandbox::takeUnavailableNotice())
        cleared.notice = Sandbox::unavailableSentence();
    auto checking = ApprovalGate::check(facts, request.approval, kind, ctx, options);
    const GateOutcome outcome = co_await std::move(checking);
    if (!outcome.allowed) {
        QVariantMap refusal = outcome.toToolResult();
        if (!cleared.notice.isEmpty())
            refusal.insert(QStringLiteral("notice"), cleared.notice);
        cleared.refusal = refusal;
        co_return cleared;
    }
    if (!sandboxed)
        co_return cleared;
    const bool approvedOnCard =
        outcome.coveredByWords ||
        (outcome.answer && (*outcome.answer == ApprovalAnswer::allowed || *outcome.answer == ApprovalAnswer::always));
    cleared.access = accessFor(facts, folder, approvedOnCard, true);
    if (approvedOnCard && outcome.answer)
        cleared.access->passed = passes;
    // What a card made writable stays so for this conversation.
    if (approvedOnCard) {
        QStringList &kept = grantedByConversation()[conversation];
        for (const QString &path : std::as_const(cleared.access->writable)) {
            if (path != workspace() && !kept.contains(path))
                kept << path;
        }
    }
    for (const QString &path : granted) {
        if (!cleared.access->writable.contains(path))
            cleared.access->writable << path;
    }
    // The run's way out: a gate of its own that asks about each new host in this chat.
    NetCaller caller;
    caller.who = kind == QLatin1String("python") ? QStringLiteral("A Python program") : QStringLiteral("A command");
    caller.key = NetHosts::conversationKey(request.approval);
    caller.run = request.approval;
    caller.ctx = ctx;
    cleared.gate = NetHosts::gateFor(caller);
    if (cleared.gate) {
        cleared.access->netGate = cleared.gate->socketPath();
        cleared.access->netGatePort = cleared.gate->insidePort();
    } else {
        cleared.access->network = false;
    }
    co_return cleared;
}

QStringList ShellTool::grantedFolders(const QString &conversation) {
    return grantedByConversation().value(conversation);
}

void ShellTool::forgetGrantedFolders() { grantedByConversation().clear(); }

SandboxAccess ShellTool::accessFor(const ApprovalFacts &facts, const QString &folder, bool approvedOnCard,
                                   bool network) {
    const QString home = QDir::cleanPath(platform::homeDir());
    SandboxAccess access;
    access.network = network;
    access.writable << workspace();
    // Only a card makes more writable: the folders of what it named (a new file's, a
    // removed file's, the folder an "always" remembers) and the protected places it
    // named. Without one the working folder and the folders of new files stay as they
    // are (read-only outside the workspace), so that no command plants an autostart
    // entry, a user service or a program on the search path on its own.
    if (approvedOnCard) {
        const QString cwd = QDir::cleanPath(folder);
        for (const QString &path : facts.creates)
            access.writable << Sandbox::existingFolderOf(QDir(cwd).absoluteFilePath(path));
        for (const QString &path : facts.removes)
            access.writable << Sandbox::existingFolderOf(QFileInfo(QDir(cwd).absoluteFilePath(path)).path());
        if (facts.rememberNote && !facts.rememberNote->trimmed().isEmpty())
            access.writable << Sandbox::existingFolderOf(*facts.rememberNote);
        access.revealed = Sandbox::placesNamedIn(QStringList{facts.target} + facts.creates + facts.removes, home);
    }
    access.writable.removeAll(QString());
    return access;
}

void ShellTool::afterSuccess(const QVariantMap &result, const ApprovalFacts &facts,
                             const std::function<void(const ApprovalFacts &)> &onDone) {
    if (!result.value(QStringLiteral("ok")).toBool())
        return;
    for (const QString &path : facts.creates)
        ApprovalPolicy::noteCreated(path);
    if (onDone)
        onDone(facts);
}

QString ShellTool::refusedHostsSentence(const QStringList &hosts) {
    const bool one = hosts.size() == 1;
    return QStringLiteral("Quillmere's network gate did not allow ") + hosts.join(QStringLiteral(", ")) +
           (one ? QStringLiteral(", so the program could not reach it. ")
                : QStringLiteral(", so the program could not reach them. ")) +
           QStringLiteral("Do not look for another way to reach ") +
           (one ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(": tell the person, who can allow a host on its card when it is asked for again, or add it "
                          "to their list of allowed hosts.");
}

void ShellTool::noteRefusedHosts(QVariantMap &result, const NetGate *gate) {
    if (!gate || gate->refusedHosts().isEmpty())
        return;
    const QString words = refusedHostsSentence(gate->refusedHosts());
    result.insert(QStringLiteral("network_refused"), words);
    if (!result.value(QStringLiteral("ok")).toBool() && result.value(QStringLiteral("error")).toString().isEmpty())
        result.insert(QStringLiteral("error"), words);
}

QCoro::Task<QVariantMap> ShellTool::run(ShellRun request, RunContext ctx) {
    const QString home = workspace();
    const QString key = folderKeyFor(request.approval);
    const QString folder = instance().cwdFor(key, request.cwd, home);
    const ApprovalFacts facts = CommandRules::facts(request.text, folder, home, request.probe);
    auto clearing = clear(facts, request, QStringLiteral("shell"), folder, ctx);
    const Cleared cleared = co_await std::move(clearing);
    if (cleared.refusal)
        co_return *cleared.refusal;

    auto spawning = spawn(request.text, folder, key, request.timeoutSeconds, request.onLine, ctx, cleared.access);
    QVariantMap result = co_await std::move(spawning);
    noteRefusedHosts(result, cleared.gate.get());
    if (!cleared.notice.isEmpty())
        result.insert(QStringLiteral("notice"), cleared.notice);
    afterSuccess(result, facts, request.onDone);
    co_return result;
}

QCoro::Task<QVariantMap> ShellTool::spawn(QString command, QString folder, QString folderKey,
                                          std::optional<qint64> timeoutSeconds,
                                          std::function<void(const QString &)> onLine, RunContext ctx,
                                          std::optional<SandboxAccess> sandbox, QProcessEnvironment extraEnv) {
    if (!QFileInfo(folder).isDir())
        co_return toolFailure(QStringLiteral("There is no directory at ") + folder + u'.');
    if (sandbox && !Sandbox::shows(*sandbox, platform::homeDir(), folder))
        co_return toolFailure(Sandbox::notShownSentence(folder));
    if (stepStopped(ctx))
        co_return stoppedToolResult();

    const qint64 timeout = timeoutSeconds.value_or(kDefaultTimeoutSeconds);
    auto collected = std::make_shared<Collected>();
    auto outLines = std::make_shared<ShellOutputLines>();
    auto errLines = std::make_shared<ShellOutputLines>();

    ChildRequest child;
    child.program = QStringLiteral("/bin/sh");
    child.arguments = {QStringLiteral("-c"), wrapperScript(command)};
    child.folder = folder;
    child.env = shellEnvironment();
    if (sandbox) {
        const SandboxLaunch launch =
            Sandbox::wrap(child.program, child.arguments, *sandbox, platform::homeDir(), folder);
        child.program = launch.program;
        child.arguments = launch.arguments;
        child.sandboxed = true;
        // The sandbox's own /tmp is the one folder for scratch files everywhere.
        child.env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    }
    for (const QString &name : extraEnv.keys())
        child.env.insert(name, extraEnv.value(name));
    child.timeoutMs = timeout * 1000;
    child.keepBytes = 0; // the collectors keep what is returned
    child.onStdout = [collected, outLines, onLine](const QByteArray &chunk) {
        for (const QString &line : outLines->feed(chunk))
            collect(*collected, collected->out, line, onLine);
    };
    child.onStderr = [collected, errLines, onLine](const QByteArray &chunk) {
        for (const QString &line : errLines->feed(chunk))
            collect(*collected, collected->err, line, onLine);
    };
    auto running = runChild(child, ctx);
    const ChildOutcome outcome = co_await std::move(running);
    if (!outcome.started)
        co_return toolFailure(QStringLiteral("Could not start a shell: ") + outcome.startError);
    for (const QString &line : outLines->finish())
        collect(*collected, collected->out, line, onLine);
    for (const QString &line : errLines->finish())
        collect(*collected, collected->err, line, onLine);

    const bool reported = !collected->reportedFolder.isEmpty();
    if (!outcome.timedOut && !outcome.stopped && reported)
        instance().rememberFolder(folderKey, collected->reportedFolder);

    QVariantMap result;
    const bool ok = !outcome.timedOut && outcome.exitCode == 0;
    result.insert(QStringLiteral("ok"), ok);
    result.insert(QStringLiteral("exitCode"), outcome.exitCode ? QVariant(*outcome.exitCode) : QVariant());
    result.insert(QStringLiteral("seconds"), outcome.elapsedMs / 1000);
    const QString endFolder = reported ? collected->reportedFolder : folder;
    result.insert(QStringLiteral("cwd"), endFolder);
    if (reported && collected->reportedFolder != folder) {
        result.insert(QStringLiteral("cwd_changed"), QStringLiteral("This command changed directory. The next one will "
                                                                    "run in ") +
                                                         endFolder +
                                                         QStringLiteral(" unless you pass working_directory."));
    }
    if (!collected->out.isEmpty())
        result.insert(QStringLiteral("stdout"), clipped(collected->out));
    if (!collected->err.isEmpty())
        result.insert(QStringLiteral("stderr"), clipped(collected->err));
    if (outcome.timedOut) {
        result.insert(QStringLiteral("error"), QStringLiteral("It was still running after ") +
                                                   QString::number(timeout / 60) +
                                                   QStringLiteral(" minutes and was stopped."));
    }
    if (outcome.stopped) {
        const QVariantMap stopped = stoppedToolResult();
        for (auto it = stopped.begin(); it != stopped.end(); ++it)
            result.insert(it.key(), it.value());
    }
    appendToLog(command, folder, outcome.exitCode);
    co_return result;
}

} // namespace qm
