#include "services/shell/command_rules.h"

#include "services/device/approvals/ecma_pattern.h"
#include "services/device/approvals/protected_places.h"

#include <utility>

namespace qm {

namespace {

constexpr CaseMode kRuleCS = CaseMode::Sensitive;
constexpr CaseMode kRuleCI = CaseMode::Insensitive;

struct RowSource {
    const char *pattern;
    const char *phrase;
    CaseMode mode = kRuleCI;
};

struct PatternSource {
    const char *pattern;
    CaseMode mode = kRuleCI;
};

QList<CommandRule> compileRows(std::initializer_list<RowSource> rows) {
    QList<CommandRule> out;
    out.reserve(qsizetype(rows.size()));
    for (const RowSource &row : rows)
        out.append({compileEcma(QString::fromUtf8(row.pattern), row.mode), QString::fromUtf8(row.phrase)});
    return out;
}

QList<QRegularExpression> compileList(std::initializer_list<PatternSource> patterns) {
    QList<QRegularExpression> out;
    out.reserve(qsizetype(patterns.size()));
    for (const PatternSource &p : patterns)
        out.append(compileEcma(QString::fromUtf8(p.pattern), p.mode));
    return out;
}

// The start of a program name: the start of the text, or a blank, ';', '|', '&' or '('
// (captured as "sep" so the not-after rule knows a character was consumed), then an
// optional call operator '&', then the name bare or with a folder in quotes.
const char kProgramTemplate[] =
    R"re((?:&\s*)?(?:"(?<dq>[^"]*[\\/])?NAME"|'(?<sq>[^']*[\\/])?NAME'|(?<bare>[^\s"'|;&()]*[\\/])?NAME))re";

} // namespace

ProgramPattern::ProgramPattern(QRegularExpression pattern, QRegularExpression notAfter)
    : m_pattern(std::move(pattern)), m_notAfter(std::move(notAfter)) {}

bool ProgramPattern::isValid() const {
    return m_pattern.isValid() && (m_notAfter.pattern().isEmpty() || m_notAfter.isValid());
}

QRegularExpressionMatch ProgramPattern::match(const QString &text, qsizetype from) const {
    qsizetype offset = from;
    while (offset <= text.size()) {
        QRegularExpressionMatch m = m_pattern.match(text, offset);
        if (!m.hasMatch())
            return m;
        const qsizetype sep = m.capturedStart(QStringLiteral("sep"));
        if (sep < 0 || m_notAfter.pattern().isEmpty())
            return m;
        // The written rule looks behind the separator: the text before it must not
        // end with one of the not-after forms. A rejected start cannot match at the
        // same position any other way, so the search goes on one character later.
        if (!m_notAfter.match(text.left(sep)).hasMatch())
            return m;
        offset = m.capturedStart() + 1;
    }
    return {};
}

QList<QRegularExpressionMatch> ProgramPattern::matchAll(const QString &text) const {
    QList<QRegularExpressionMatch> out;
    qsizetype offset = 0;
    while (offset <= text.size()) {
        QRegularExpressionMatch m = match(text, offset);
        if (!m.hasMatch())
            break;
        offset = m.capturedEnd() > m.capturedStart() ? m.capturedEnd() : m.capturedStart() + 1;
        out.append(m);
    }
    return out;
}

ProgramPattern CommandRules::program(const QString &name, const QString &tail, const QStringList &notAfter) {
    QString body = QString::fromUtf8(kProgramTemplate);
    body.replace(QStringLiteral("NAME"), name);
    const QString source = QStringLiteral("(?:^|(?<sep>[\\s;|&(]))") + body + tail;
    QRegularExpression notAfterPattern;
    if (!notAfter.isEmpty())
        notAfterPattern = compileEcma(QStringLiteral("(?:") + notAfter.join(u'|') + QStringLiteral(")$"), kRuleCI);
    return ProgramPattern(compileEcma(source, kRuleCI), notAfterPattern);
}

const QList<CommandRule> &CommandRules::forbiddenCommands() {
    static const QList<CommandRule> rows = compileRows({
        {R"re(\bformat(?!-)\s+[a-z]:)re", "formatting a drive"},
        {R"re(\b(mkfs(\.\w+)?|diskpart|fdisk|parted)\b)re", "formatting or repartitioning a disk"},
        {R"re(\bdd\b[^|]*\bof=/dev/(sd|nvme|hd|disk))re", "writing raw data over a disk device"},
        {R"re(\bcipher\b\s+/w)re", "wiping free space"},
        {R"re(\bshred\b[^|]*/dev/)re", "shredding a disk device"},
        {R"re(\bdiskutil\b[^|]*\b(eraseDisk|eraseVolume|reformat|zeroDisk|randomDisk|secureErase|partitionDisk)\b)re",
         "erasing or repartitioning a disk"},
        {R"re(\bdiskutil\b[^|]*\bapfs\b[^|]*\b(deleteContainer|deleteVolume|eraseVolume)\b)re",
         "deleting an APFS container or volume"},
        {R"re(\brm\b[^|]*\s-{1,2}[a-zA-Z-]*\s*/\s*(\*)?\s*$)re", "deleting the root of the filesystem", kRuleCS},
        {R"re(\brm\b[^|]*\s(/|/\*|~|\$HOME)\s*$)re", "deleting an entire home or root directory", kRuleCS},
        {R"re(\b(rd|rmdir|del|Remove-Item)\b[^|]*[a-z]:[\\/](windows|system32)\b)re", "deleting Windows itself"},
        {R"re(\brm\b[^|]*\s/(System|Applications)(/|\s|$))re", "deleting the macOS system or every application",
         kRuleCS},
        {R"re(\brm\b[^|]*\s/(usr|bin|sbin|etc|var)(/\*)?\s*$)re", "deleting a system directory", kRuleCS},
        {R"re(\b(bcdedit|bootrec|bootsect|grub-install)\b)re", "changing how the computer boots"},
        {R"re(\bbless\b[^|]*--(setBoot|device)\b)re", "changing which volume the Mac boots"},
        {R"re(\bnvram\b[^|]*\bboot-args\b)re", "changing the Mac boot arguments"},
        {R"re(\befibootmgr\b[^|]*\s-B\b)re", "deleting a boot entry"},
        {R"re(\brm\b[^|]*\s/boot(/|\s|$))re", "deleting the boot partition", kRuleCS},
        {R"re(\b(vssadmin|wbadmin)\b[^|]*\bdelete\b)re", "deleting the system backups"},
        {R"re(\b(Disable-ComputerRestore|srdelete)\b)re", "turning off system restore"},
        {R"re(\btmutil\b\s+(disable|destinationinfo\s+-d))re", "disabling Time Machine backups"},
        {R"re(\b(Set-MpPreference|Add-MpPreference)\b)re", "changing Defender settings"},
        {R"re(\bMpCmdRun\b[^|]*-RemoveDefinitions)re", "removing Defender definitions"},
        {R"re(\bnetsh\b[^|]*\badvfirewall\b[^|]*\bstate\s+off\b)re", "turning off the firewall"},
        {R"re(\bsetenforce\b\s+0\b)re", "disabling the system security policy"},
        {R"re(\bcsrutil\b\s+(disable|clear|authenticated-root\s+disable)\b)re",
         "disabling macOS System Integrity Protection"},
        {R"re(\bspctl\b[^|]*--(master|global)-disable)re", "turning off Gatekeeper"},
        {R"re(\btccutil\b\s+reset\s+All\b)re", "erasing every macOS privacy decision"},
        {R"re(\btakeown\b[^|]*\s[a-z]:\\?\s*/r\b)re", "taking ownership of an entire drive"},
        {R"re(\bicacls\b[^|]*\s[a-z]:\\?\s*/reset\b)re", "resetting permissions on an entire drive"},
        {R"re(\bchmod\b\s+-R\s+0*[0-7]{3}\s+/\s*$)re", "removing permissions across the filesystem", kRuleCS},
        {R"re(\bchown\b\s+-R\s+\S+\s+/\s*$)re", "reassigning ownership of the filesystem", kRuleCS},
        {R"re(\breg\b\s+delete\s+HK(LM|CU|EY_LOCAL_MACHINE|EY_CURRENT_USER)\b)re", "deleting from a registry root"},
        {R"re(\bsc\b\s+delete\s+(winmgmt|rpcss|dcomlaunch|lsass|eventlog|schedule)\b)re",
         "deleting a service Windows needs to run"},
        {R"re(\bmanage-bde\b[^|]*\s-(on|forcerecovery)\b)re", "encrypting the system drive"},
        {R"re(:\(\)\s*\{.*\|.*&.*\}\s*;?\s*:)re", "a fork bomb", kRuleCS},
        // Linux: the same dangers under the names this system gives them.
        {R"re(\b(wipefs|sgdisk|sfdisk|cfdisk|gdisk|blkdiscard)\b)re", "formatting or repartitioning a disk"},
        {R"re(\bdd\b[^|]*\bof=/dev/(mmcblk|vd|xvd|mapper/|md|dm-|loop))re", "writing raw data over a disk device"},
        {R"re(>\s*/dev/(sd[a-z]|nvme\d|hd[a-z]|mmcblk\d|vd[a-z]|xvd[a-z]))re", "writing raw data over a disk device",
         kRuleCS},
        {R"re(\brm\b[^|]*\s/(home|root|opt|srv|lib|lib32|lib64|libx32|proc|sys|dev|snap)(/\*)?\s*$)re",
         "deleting a system directory", kRuleCS},
        {R"re(\brm\b[^|]*\s(~/\*?|\$\{?HOME\}?/?\*?|"\$\{?HOME\}?/?\*?"|"\$\{?HOME\}?"/\*?)\s*$)re",
         "deleting an entire home or root directory", kRuleCS},
        {R"re(\b(update-grub2?|grub2?-mkconfig)\b)re", "changing how the computer boots"},
        {R"re(\bufw\b\s+(--force\s+)?disable\b|\bsystemctl\b[^|;&]*\s(stop|disable|mask)\b[^|;&]*\b(ufw|firewalld|nftables)\b|\biptables\b[^|;&]*\s(-F|--flush)\b)re",
         "turning off the firewall"},
        {R"re(\baa-(teardown|disable|complain)\b|\bsystemctl\b[^|;&]*\s(stop|disable|mask)\b[^|;&]*\bapparmor\b)re",
         "disabling the system security policy"},
    });
    return rows;
}

namespace {

// The protected places' patterns (the one list in protected_places.h), all of them or
// the credential rows only.
QList<QRegularExpression> compilePlaces(bool credentialsOnly) {
    QList<QRegularExpression> out;
    for (const protected_places::Pattern &row : protected_places::patterns()) {
        if (!credentialsOnly || row.credential)
            out.append(row.re);
    }
    return out;
}

} // namespace

const QList<QRegularExpression> &CommandRules::forbiddenPaths() {
    static const QList<QRegularExpression> patterns = compilePlaces(false);
    return patterns;
}

const QList<QRegularExpression> &CommandRules::credentialPaths() {
    static const QList<QRegularExpression> patterns = compilePlaces(true);
    return patterns;
}

QStringList CommandRules::ownSecretPlaces() { return protected_places::ownSecretPlaces(); }

std::optional<QString> CommandRules::credentialNamedIn(const QString &text, bool anyProtected) {
    const QRegularExpressionMatch m = firstMatch(anyProtected ? forbiddenPaths() : credentialPaths(), text);
    if (m.hasMatch())
        return m.captured(0);
    for (const QString &place : ownSecretPlaces()) {
        qsizetype at = text.indexOf(place);
        while (at >= 0) {
            const qsizetype end = at + place.size();
            if (end == text.size() || !(text.at(end).isLetterOrNumber() || text.at(end) == u'.' ||
                                        text.at(end) == u'-' || text.at(end) == u'_'))
                return place;
            at = text.indexOf(place, at + 1);
        }
    }
    return std::nullopt;
}

const QList<CommandRule> &CommandRules::systemRules() {
    static const QList<CommandRule> rows = compileRows({
        {R"re(git\s+(push\s+.*--force|push\s+-f|reset\s+--hard|clean\s+-[a-z]*f))re",
         "it is a git operation that discards work"},
        {R"re(\bsudo\b|\brunas\b|-Verb\s+RunAs|Start-Process.*-Verb)re", "it runs with administrator rights"},
        {R"re(\b(taskkill|kill|pkill|killall|Stop-Process)\b)re", "it stops other programs"},
        {R"re(\b(shutdown|reboot|Restart-Computer|Stop-Computer)\b)re", "it shuts down or restarts the computer"},
        {R"re(\b(net\s+user|useradd|Add-LocalUser)\b)re", "it changes user accounts"},
        {R"re(\bdscl\b[^|]*\s-(create|delete|append|merge|change)\b)re", "it changes user accounts"},
        {R"re(\bsysadminctl\b)re", "it changes user accounts"},
        {R"re(\bschtasks\b|Register-ScheduledTask|\bcrontab\b)re", "it schedules something to run later"},
        {R"re(\blaunchctl\b\s+(load|bootstrap|enable|submit)\b)re", "it schedules something to run later"},
        {R"re(\blaunchctl\b\s+(unload|bootout|disable|remove)\b)re", "it stops a background service"},
        {R"re(\bosascript\b[^|]*with\s+administrator\s+privileges)re", "it runs with administrator rights"},
        {R"re(\b(curl|wget|iwr|Invoke-WebRequest)\b[^|]*\|\s*(sudo\s+)?(ba|z)?sh\b)re",
         "it runs a script downloaded from the internet"},
        {R"re(\b(iwr|Invoke-WebRequest|curl)\b[^|]*\|\s*(iex|Invoke-Expression)\b)re",
         "it runs a script downloaded from the internet"},
        {R"re(Start Menu[\\/]Programs[\\/]Startup|shell:startup)re",
         "it puts something in the Startup folder, which runs at every sign-in"},
        {R"re(CurrentVersion[\\/]Run(Once)?\b)re", "it changes what starts with Windows"},
        {R"re(\$PROFILE\b|PowerShell_profile\.ps1|(?<![\w.])\.(bashrc|zshrc|bash_profile|zprofile|zshenv|profile)\b)re",
         "it changes a shell profile, which runs in every new terminal"},
        {R"re(\.git[\\/]hooks[\\/])re", "it changes a git hook, which runs on its own later"},
        // Code that is built or decoded while it runs: the rules cannot see it.
        {R"re(\b(Invoke-Expression|iex)\b|\[(System\.Management\.Automation\.)?scriptblock\]::create\b|\bNew-Object\b[^|;]*\bScriptBlock\b|\$ExecutionContext\.InvokeCommand\b)re",
         "it builds and runs code while it runs"},
        {R"re(-EncodedCommand\b|\b(powershell|pwsh)(\.exe)?\b[^|;]*\s-(e|ec|en\w*)\s|\bbase64\b[^|;]*\s(-d|--decode)\b[^|;]*\|\s*(sudo\s+)?(ba|z|da|k)?sh\b)re",
         "it runs an encoded command, and the rules cannot see what it does"},
        {R"re(\b(ba|z|da|k)?sh\b[^|;]*(<\(|\$\()\s*(curl|wget)\b|\bpython[\d.]*\b[^|;]*(<\(|\$\()\s*(curl|wget)\b|(^|[\s;&|])(source|\.)\s+<\(\s*(curl|wget)\b)re",
         "it runs a script downloaded from the internet"},
        {R"re((^|[;|&(\n])\s*eval(?=\s)|\|\s*(sudo\s+)?(ba|z|da|k|fi)?sh(?=\s*$|\s*[;&|)]|\s+-))re",
         "it builds and runs code while it runs"},
        // Linux: administrator rights, services, disks, the kernel, accounts, timers.
        {R"re((^|[;|&(\n])\s*(exec\s+)?(su|pkexec|doas|run0)(?=\s|$))re", "it runs with administrator rights"},
        {R"re(\b(poweroff|halt)\b|\bsystemctl\b[^|;&]*\s(poweroff|suspend|hibernate|hybrid-sleep|halt|kexec|emergency|rescue)\b|\bloginctl\b[^|;&]*\s(terminate-\w+|kill-\w+|poweroff|reboot|suspend)\b|\binit\s+[06]\b)re",
         "it shuts down or restarts the computer"},
        {R"re(\bsystemctl\b[^|;&]*\s(stop|disable|mask|kill)\b)re", "it stops a background service"},
        {R"re(\bsystemctl\b[^|;&]*\s(start|restart|reload|try-restart|reload-or-restart|enable|reenable|link|preset|preset-all|unmask|revert|edit|set-default|isolate|daemon-reload|set-property|import-environment)\b|\bservice\s+\S+\s+(start|stop|restart|reload|force-reload)\b|\bupdate-rc\.d\b|\brc-service\b|\bchkconfig\b)re",
         "it changes a system service"},
        {R"re((^|[\s;|&(])(u?mount|losetup|cryptsetup|swapon|swapoff|fsck(\.\w+)?|e2fsck|tune2fs|resize2fs|mdadm|lvcreate|lvremove|lvresize|vgcreate|vgremove|pvcreate|zpool|zfs|btrfs)(?=\s|$))re",
         "it changes the disks of this computer"},
        {R"re((^|[\s;|&(])(modprobe|insmod|rmmod|kexec|dkms)(?=\s|$)|\bsysctl\b[^|;&]*\s(-w|-p|--write|--load|--system)\b|\bsysctl\s+[\w.]+=)re",
         "it changes how the system kernel runs"},
        {R"re(\b(userdel|usermod|groupadd|groupdel|groupmod|adduser|deluser|addgroup|delgroup|chpasswd|gpasswd|newusers|vipw|visudo)\b|(^|[\s;|&(])(passwd|chsh|chfn)(?=\s|$))re",
         "it changes user accounts"},
        {R"re((^|[\s;|&(])at\s+(now|noon|midnight|teatime|tomorrow|\d)|\bsystemd-run\b|\bbatch\s*<|\banacron\b)re",
         "it schedules something to run later"},
        {R"re(\.config[\\/]autostart(?![\w.-])|/etc/xdg/autostart\b)re",
         "it puts something in the autostart folder, which runs at every sign-in"},
        {R"re(\.config[\\/](systemd[\\/]user|environment\.d)(?![\w.-])|\.local[\\/]share[\\/]systemd[\\/]user\b|/etc/(profile\.d|cron\.\w+|crontab|systemd|init\.d|rc\.local|environment|ld\.so\.preload)\b)re",
         "it changes what starts on its own on this computer"},
        {R"re((?<![\w.])\.(bash_login|bash_logout|zlogin|zlogout|xprofile|xsessionrc|xinitrc|pam_environment|inputrc|cshrc|tcshrc|kshrc|mkshrc)\b|\bconfig\.fish\b)re",
         "it changes a shell profile, which runs in every new terminal"},
        {R"re(\b(apt|apt-get|aptitude)\b[^|;&\n]*\s(remove|purge|autoremove)\b|\bdpkg\b[^|;&\n]*\s(-r|-P|--remove|--purge)\b|\bsnap\s+remove\b|\bflatpak\s+(uninstall|remove)\b|\b(dnf|yum|zypper)\s+(remove|erase)\b|\bpacman\b[^|;&\n]*\s-R)re",
         "it removes a program from this computer"},
        {R"re(\bchmod\b[^|;&\n]*\s([ugoa]*[+=][rwxXt]*s|0*[2-7][0-7]{3})(?=\s))re",
         "it lets a program run with more rights than yours"},
        {R"re((^|[\s"'=(>:])/(etc|usr|boot|proc|sys|var(?!/tmp(/|\s|$))|lib|lib32|lib64|libx32|bin|sbin|opt|srv)(?=[/\s"'`;|&<>)]|$))re",
         "it works on system files outside your home folder", kRuleCS},
    });
    return rows;
}

const QList<QRegularExpression> &CommandRules::sensitiveReads() {
    static const QList<QRegularExpression> patterns = compileList({
        {R"re((?<![\w.])\.env(?!\.(example|sample|template|dist|schema))(\.[\w-]+)?(?![\w]))re"},
        {R"re(\b(credentials|client_secret|service[-_]?account|serviceaccountkey)[\w-]*\.json\b)re"},
        {R"re((?<![\w.])\.(npmrc|pypirc|netrc|git-credentials)\b)re"},
        {R"re((?<![\w.])_netrc\b)re"},
        {R"re(\.docker[\\/]config\.json)re"},
        {R"re(\.kube[\\/]config\b)re"},
        {R"re(\.config[\\/](gh|gcloud)[\\/])re"},
        {R"re(\b(Login Data|Local State|key4\.db|logins\.json|cookies\.sqlite)\b)re"},
        {R"re((\.(bash|zsh|sh)_history|ConsoleHost_history\.txt)\b)re"},
        {R"re(\b(secrets?|tokens?)\.(json|ya?ml|txt|env)\b)re"},
        // Linux: more files that hold passwords or keys.
        {R"re((?<![\w.])\.(pgpass|my\.cnf|s3cfg|boto|dockercfg|vault-token)\b)re"},
        {R"re(\.azure[\\/]|\.terraform\.d[\\/]credentials|\.config[\\/](rclone|hub|doctl)[\\/])re"},
    });
    return patterns;
}

const QList<QRegularExpression> &CommandRules::egress() {
    static const QList<QRegularExpression> patterns = compileList({
        {R"re(\bcurl\b[^|]*(\s-(d|F|T)\b|\s--(data|form|upload-file)\b))re"},
        {R"re(\b(Invoke-RestMethod|irm|Invoke-WebRequest|iwr)\b[^|]*\s-(Body|InFile)\b)re"},
        {R"re(\bwget\b[^|]*--post-(data|file)\b)re"},
        {R"re(\b(scp|rsync)\b[^|]*\s\S+@\S+:)re"},
        {R"re(\b(nc|ncat|netcat)\b\s)re"},
        {R"re(\b(sftp|ftp)\b\s+\S)re"},
        {R"re(\b(requests|httpx)\.(post|put|patch)\b)re"},
        {R"re(\burllib\.request\.urlopen\b)re"},
        {R"re(\b(smtplib|ftplib|paramiko|boto3)\b)re"},
        {R"re(\bsocket\.socket\b)re"},
    });
    return patterns;
}

const QRegularExpression &CommandRules::download() {
    static const QRegularExpression re =
        compileEcma(QStringLiteral(R"re(\b(Invoke-WebRequest|iwr|curl|wget|Start-BitsTransfer)\b|DownloadFile\()re"));
    return re;
}

const QRegularExpression &CommandRules::startsProgramFile() {
    static const QRegularExpression re = compileEcma(QStringLiteral(
        R"re((?:^|[;|&(\n]\s*)(?:&\s*|Start-Process\s+(?:-FilePath\s+)?)?["']?([^\s"'|;&()]+\.(?:exe|msi|bat|cmd|ps1|sh|run|appimage|pkg))\b)re"));
    return re;
}

const QList<QRegularExpression> &CommandRules::machineInstall() {
    static const QList<QRegularExpression> patterns = compileList({
        {R"re(\b(?:npm|pnpm)(?:\.cmd)?\s+(?:i|install|add)\b[^|;&\n]*\s(?:-g|--global)\b)re"},
        {R"re(\b(?:npm|pnpm)(?:\.cmd)?\s+(?:-g|--global)\s+(?:i|install|add)\b)re"},
        {R"re(\byarn(?:\.cmd)?\s+global\s+add\b)re"},
        {R"re(\b(?:winget|choco|chocolatey|scoop|brew|pipx)(?:\.exe|\.cmd)?\s+install\b)re"},
        {R"re(\bapt(?:-get)?\s+(?:-\w+\s+)*install\b)re"},
        {R"re(\bmsiexec\b|[^\s"'|;&()]+\.msi\b)re"},
        // Linux: the system's package managers, package files and builds that install.
        {R"re(\b(apt|apt-get|aptitude)\b[^|;&\n]*\s(install|reinstall|upgrade|full-upgrade|dist-upgrade|build-dep)\b)re"},
        {R"re(\bdpkg\b[^|;&\n]*\s(-i|--install|--unpack|--configure)\b|\brpm\b[^|;&\n]*\s-(?![a-zA-Z]*q)[a-zA-Z]*[iUF])re"},
        {R"re(\b(snap|flatpak|dnf|yum|zypper|apk|emerge|nix-env|port)\s+(-\S+\s+)*(install|in|add)\b|\bpacman\b[^|;&\n]*\s-S|\bnix\s+profile\s+install\b)re"},
        {R"re(\b(gem|cargo|go)\s+install\b)re"},
        {R"re(\bmake\b[^|;&\n]*\sinstall\b|\bcmake\s+--install\b|\bninja\b[^|;&\n]*\sinstall\b)re"},
    });
    return patterns;
}

const QList<ProgramPattern> &CommandRules::pythonInstall() {
    static const QList<ProgramPattern> patterns = {
        program(QStringLiteral(R"re(pip3?(?:\.\d+)?(?:\.exe)?)re"), QStringLiteral(R"re(\s+install\b)re"),
                {QStringLiteral(R"re(-m\s*)re"), QStringLiteral(R"re(\buv(?:\.exe)?["']?\s*)re")}),
        program(QStringLiteral(R"re((?:python[\d.]*|py)(?:\.exe)?)re"),
                QStringLiteral(R"re(\s+(?:-[\w.]+\s+)*-m\s+pip\s+install\b)re")),
        program(QStringLiteral(R"re(uv(?:\.exe)?)re"), QStringLiteral(R"re(\s+pip\s+install\b)re")),
    };
    return patterns;
}

const QRegularExpression &CommandRules::installTarget() {
    static const QRegularExpression re = compileEcma(
        QStringLiteral(R"re(\s(?:--target|-t|--prefix|--python|-p)(?:=|\s+)(?:"([^"]+)"|'([^']+)'|([^\s"']+)))re"),
        kRuleCS);
    return re;
}

const QRegularExpression &CommandRules::activation() {
    static const QRegularExpression re = compileEcma(QStringLiteral(
        R"re((?:"([^"]*[\\/])activate(?:\.ps1|\.bat)?"|'([^']*[\\/])activate(?:\.ps1|\.bat)?'|([^\s"'|;&()]*[\\/])activate(?:\.ps1|\.bat)?))re"));
    return re;
}

const QRegularExpression &CommandRules::copyVerbs() {
    static const QRegularExpression re =
        compileEcma(QStringLiteral(R"re((^|[;|&(\n]\s*)(Copy-Item|cp|copy|xcopy|robocopy)\b)re"));
    return re;
}

const QRegularExpression &CommandRules::moveVerbs() {
    static const QRegularExpression re = compileEcma(QStringLiteral(R"re(\bmv\b|\bmove\b|Move-Item)re"));
    return re;
}

const QRegularExpression &CommandRules::deleteVerbs() {
    static const QRegularExpression re = compileEcma(QStringLiteral(
        R"re(\brm\b|\brmdir\b|\bdel\b|\berase\b|Remove-Item|\bshutil\.rmtree\b|\bos\.remove\b|\bos\.unlink\b|\bPath\([^)]*\)\.unlink)re"));
    return re;
}

const QRegularExpression &CommandRules::cdOnly() {
    static const QRegularExpression re = compileEcma(QStringLiteral(
        R"re(^\s*(?:cd|chdir|pushd|sl|set-location)\s+(?:-(?:literal)?path\s+)?(?:"[^"]+"|'[^']+'|[^\s;&|"'<>]+)\s*;?\s*$)re"));
    return re;
}

const QRegularExpression &CommandRules::cdThen() {
    static const QRegularExpression re = compileEcma(QStringLiteral(
        R"re(^\s*(?:cd|chdir|pushd|sl|set-location)\s+(?:-(?:literal)?path\s+)?(?:"([^"]+)"|'([^']+)'|([^\s;&|"']+))\s*(?:;|&&|\r?\n)\s*(\S[\s\S]*)$)re"));
    return re;
}

const QRegularExpression &CommandRules::absolute() {
    static const QRegularExpression re = compileEcma(
        QStringLiteral(
            R"re("((?:[A-Za-z]:[\\/]|/(?:home|Users)/|/(?:etc|usr|var|opt|srv|tmp|boot|proc|sys|dev|root|mnt|media|run|lib\w*|bin|sbin|snap)(?=[/"]))[^"]*)"|'((?:[A-Za-z]:[\\/]|/(?:home|Users)/|/(?:etc|usr|var|opt|srv|tmp|boot|proc|sys|dev|root|mnt|media|run|lib\w*|bin|sbin|snap)(?=[/']))[^']*)'|(?<![A-Za-z0-9"'])((?:[A-Za-z]:[\\/]|/(?:home|Users)/|(?<![\w.~/:$}-])/(?:etc|usr|var|opt|srv|tmp|boot|proc|sys|dev|root|mnt|media|run|lib\w*|bin|sbin|snap)(?=[/\s"'`;|<>,)]|$))[^\s"'`;|<>,)]*))re"),
        kRuleCS);
    return re;
}

const QRegularExpression &CommandRules::pythonScript() {
    static const QRegularExpression re = compileEcma(QStringLiteral(
        R"re((?:^|[;|&(\n])\s*(?:&\s*)?(?:"[^"]*[\\/]|'[^']*[\\/]|[^\s"'|;&()]*[\\/])?(?:python[\d.]*|py)(?:\.exe)?["']?\s+(?:-[uBOEsSI]+\s+)*(?:"(?<qs>[^"]+\.py)"|'(?<ss>[^']+\.py)'|(?<bs>[^\s"']+\.py))(?=$|[\s;|&)]))re"));
    return re;
}

const QRegularExpression &CommandRules::pyWrites() {
    static const QRegularExpression re = compileEcma(
        QStringLiteral(
            R"re(\bopen\s*\([^()]*,\s*(?:mode\s*=\s*)?["'][^"']*[wax+]|\bopen\s*\([^,()]+,\s*(?:mode\s*=\s*[A-Za-z_]|[A-Za-z_]\w*\s*[,)])|\.write\w*\s*\(|\.save\w*\s*\(|\bdump\w*\s*\(|\.to_\w+\s*\(|\bshutil\.copy|\bmakedirs\b|\.mkdir\s*\(|\bos\.mkdir\b|\.touch\s*\(|\bimwrite\s*\(|\bsqlite3\.connect\b|ZipFile\s*\([^)]*["'][wax])re"),
        kRuleCS);
    return re;
}

const QRegularExpression &CommandRules::pyCallsOs() {
    static const QRegularExpression re =
        compileEcma(QStringLiteral(R"re(\bctypes\b|\bwinreg\b|\bwin32api\b|\bcffi\b)re"), kRuleCS);
    return re;
}

const QRegularExpression &CommandRules::pyBuildsCode() {
    static const QRegularExpression re =
        compileEcma(QStringLiteral(R"re(\beval\s*\(|\bexec\s*\(|\b__import__\s*\()re"), kRuleCS);
    return re;
}

const QRegularExpression &CommandRules::pyStartsProgram() {
    static const QRegularExpression re = compileEcma(
        QStringLiteral(
            R"re(\bos\.system\b|\bos\.popen\b|\bsubprocess\b|\bpty\.spawn\b|\bos\.(startfile|exec\w*|spawn\w*|posix_spawn\w*|fork\w*)\b|\bimportlib\b|\bgetattr\s*\(\s*(os|subprocess|pty)\b|\bfrom\s+(os|subprocess|pty)\s+import\b|\bimport\s+pty\b|\bcreate_subprocess_(exec|shell)\b)re"),
        kRuleCS);
    return re;
}

const QRegularExpression &CommandRules::pyStartsHidden() {
    static const QRegularExpression re = compileEcma(
        QStringLiteral(
            R"re(\bos\.(startfile|exec\w*|spawn\w*|posix_spawn\w*|fork\w*)\b|\bimportlib\b|\bgetattr\s*\(\s*(os|subprocess|pty)\b|\bfrom\s+(os|subprocess|pty)\s+import\b|\bimport\s+pty\b|\bcreate_subprocess_(exec|shell)\b|\bvars\s*\(\s*os\s*\)|\bos\.__dict__)re"),
        CaseMode::Sensitive);
    return re;
}

const QRegularExpression &CommandRules::pyMoves() {
    static const QRegularExpression re =
        compileEcma(QStringLiteral(R"re(\bshutil\.move\b|\bos\.(rename|renames|replace)\b|\.rename\s*\()re"), kRuleCS);
    return re;
}

const QRegularExpression &CommandRules::pyRemoves() {
    static const QRegularExpression re = compileEcma(
        QStringLiteral(R"re(\bshutil\.rmtree\b|\bos\.(remove|unlink|rmdir|removedirs)\b|\.unlink\s*\(|\.rmdir\s*\()re"),
        kRuleCS);
    return re;
}

const QRegularExpression &CommandRules::readsFiles() {
    static const QRegularExpression re = compileEcma(QStringLiteral(
        R"re(\bopen\s*\(|\bread_text\b|\bread_bytes\b|\bos\.walk\b|\bglob\.|\breadFileSync\b|\bPath\s*\()re"));
    return re;
}

const CommandRule *CommandRules::firstMatch(const QList<CommandRule> &rows, const QString &text) {
    for (const CommandRule &row : rows) {
        if (row.pattern.match(text).hasMatch())
            return &row;
    }
    return nullptr;
}

QRegularExpressionMatch CommandRules::firstMatch(const QList<QRegularExpression> &patterns, const QString &text) {
    for (const QRegularExpression &re : patterns) {
        QRegularExpressionMatch m = re.match(text);
        if (m.hasMatch())
            return m;
    }
    return {};
}

QList<QRegularExpression> CommandRules::allPatterns() {
    QList<QRegularExpression> all;
    for (const CommandRule &row : forbiddenCommands())
        all.append(row.pattern);
    for (const CommandRule &row : systemRules())
        all.append(row.pattern);
    all += forbiddenPaths();
    all += sensitiveReads();
    for (const SecretPrinter &row : secretPrinters())
        all += {row.program, row.arguments};
    all += egress();
    all += machineInstall();
    for (const ProgramPattern &p : pythonInstall())
        all.append(p.pattern());
    all += {download(),     startsProgramFile(), installTarget(), activation(),    copyVerbs(),
            moveVerbs(),    deleteVerbs(),       cdOnly(),        cdThen(),        absolute(),
            pythonScript(), pyWrites(),          pyCallsOs(),     pyBuildsCode(),  pyStartsProgram(),
            pyMoves(),      pyRemoves(),         readsFiles(),    pyStartsHidden()};
    return all;
}

} // namespace qm
