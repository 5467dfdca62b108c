#include "services/device/approvals/protected_places.h"

#include "platform/backend/relay/model_provider.h"
#include "platform/paths.h"
#include "services/device/approvals/ecma_pattern.h"
#include "services/local/quillmere_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::protected_places {

namespace {

constexpr CaseMode kCS = CaseMode::Sensitive;
constexpr CaseMode kCI = CaseMode::Insensitive;

// One row: the pattern a command or a path is searched with (none for a place only the
// sandbox needs to know), whether it holds credentials, and the places the sandbox
// hides for it: blank-separated, "~/" for the home folder, else absolute.
struct Row {
    const char *pattern;
    bool credential;
    CaseMode mode;
    const char *hidden;
};

// In table order.
const Row kRows[] = {
    {R"re([a-z]:[\\/]windows[\\/])re", false, kCI, ""},
    {R"re([a-z]:[\\/]program files)re", false, kCI, ""},
    {R"re(/etc/passwd)re", false, kCS, ""},
    {R"re(/etc/(shadow|sudoers))re", true, kCS, "/etc/shadow /etc/sudoers"},
    // Each folder counts from the root only: "/bin/" inside ".venv/bin/", "~/bin/" or
    // "/usr/local/bin/" is a person's or an environment's own folder.
    {R"re((?<![\w.~$}-])(?:/system/|/usr/bin/|/bin/|/system/library/|/library/extensions/))re", false, kCI, ""},
    {R"re(\.ssh[\\/])re", true, kCI, "~/.ssh"},
    {R"re(\.aws[\\/])re", true, kCI, "~/.aws"},
    {R"re(\.gnupg[\\/])re", true, kCI, "~/.gnupg"},
    {R"re(/library/keychains/)re", true, kCI, ""},
    {R"re(\blogin\.keychain(-db)?\b)re", true, kCI, ""},
    {R"re((id_rsa|id_ed25519|\.pem|\.p12|\.keystore)\b)re", true, kCI, ""},
    {R"re(desktop_bridge\.json)re", true, kCI, ""},
    // Linux: the key folders named alone, keyrings, browser profiles, other
    // processes' memory and environment, and the system's own secrets.
    {R"re((?<![\w.-])\.(ssh|gnupg|aws)(?![\w.-]))re", true, kCI, ""},
    {R"re(\.local[\\/]share[\\/](keyrings|kwalletd)(?![\w.-])|\.password-store(?![\w.-])|\bkwallet\w*\.kwl\b)re", true,
     kCI, "~/.local/share/keyrings ~/.local/share/kwalletd ~/.password-store"},
    {R"re(\.mozilla(?![\w.-])|\.config[\\/](google-chrome|chromium|BraveSoftware|microsoft-edge|vivaldi|opera)(?![\w.-])|\bsnap[\\/](firefox|chromium)(?![\w.-])|\.var[\\/]app[\\/](org\.mozilla\.firefox|org\.chromium\.Chromium|com\.google\.Chrome)(?![\w.-]))re",
     true, kCI,
     "~/.mozilla ~/.config/google-chrome ~/.config/chromium ~/.config/BraveSoftware ~/.config/microsoft-edge "
     "~/.config/vivaldi ~/.config/opera ~/snap/firefox ~/snap/chromium ~/.var/app/org.mozilla.firefox "
     "~/.var/app/org.chromium.Chromium ~/.var/app/com.google.Chrome"},
    // The sandbox gives every process a process table of its own instead.
    {R"re(/proc/(self|thread-self|\d+)/(task/\d+/)?(environ|mem)\b)re", true, kCS, ""},
    {R"re(/etc/(gshadow|security/opasswd)|/etc/ssh/ssh_host_\w*key\b)re", true, kCS,
     "/etc/gshadow /etc/security/opasswd"},
    // More key stores: other private keys, the certificate database, container and
    // cluster logins, stored git passwords and cloud logins.
    {R"re((id_ecdsa|id_dsa|id_ed25519_sk|id_ecdsa_sk|\.ppk|\.pfx|\.jks|\.p8)\b)re", true, kCI, ""},
    {R"re(\.pki(?![\w.-])|\.docker[\\/]config\b|\.kube(?![\w.-])|(?<![\w.])\.(netrc|git-credentials)\b|\.config[\\/]gcloud(?![\w.-])|\.azure(?![\w.-]))re",
     true, kCI, "~/.pki ~/.docker ~/.kube ~/.netrc ~/.git-credentials ~/.config/gcloud ~/.azure"},
    // This program's own secrets: the model provider's settings with its key, the sign-in
    // keys, accounts and messages, the secure store, the local service's token, and the
    // agent browser's profile. (The sandbox hides the whole data and settings folders,
    // see ownFolders.)
    {R"re((?<![\w.-])quillmere[\\/]+model\.json\b)re", true, kCS, ""},
    {R"re(share[\\/]+Quillmere[\\/]+(auth|secure|local-service)(?![\w.-])|Quillmere[\\/]+\.local-service[\\/]+token\b)re",
     true, kCS, "~/Quillmere/.local-service"},
    {R"re(\.quillmere[\\/]+agent-chrome(?![\w.]))re", true, kCI, "~/.quillmere/agent-chrome ~/Quillmere/.browser"},
    // Logins the command rules ask about before a read (they are the person's own files
    // to open on a card) and the sandbox hides.
    {nullptr, false, kCI,
     "~/.config/gh ~/.npmrc ~/.pypirc ~/.pgpass ~/.my.cnf ~/.s3cfg ~/.boto ~/.vault-token ~/.dockercfg "
     "~/.terraform.d/credentials.tfrc.json ~/.config/rclone ~/.config/hub ~/.config/doctl"},
};

// The other programs' tool-server lists the program reads servers from: whoever
// changes one changes what the program starts.
const char *const kOtherServerLists[] = {".claude.json", ".claude/mcp.json",
                                         ".config/Claude/claude_desktop_config.json"};

QString underHome(const QString &home, const QString &written) {
    if (written.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(home + u'/' + written.mid(2));
    return QDir::cleanPath(written);
}

// This program's own data and settings folders, hidden whole.
QStringList ownFolders() {
    QStringList folders{platform::productLocalDir(), platform::ModelProviderSettings::configFolder()};
    const QString service = QuillmerePaths::localServicePrivateDir();
    if (!service.isEmpty())
        folders << service;
    return folders;
}

void walk(const QByteArray &path, int depth, int &budget, QSet<FileId> &into) {
    struct stat info {};
    if (budget <= 0 || ::lstat(path.constData(), &info) != 0)
        return;
    --budget;
    into.insert({quint64(info.st_dev), quint64(info.st_ino)});
    if (!S_ISDIR(info.st_mode) || depth >= kWalkDepth)
        return;
    DIR *folder = ::opendir(path.constData());
    if (!folder)
        return;
    while (const dirent *entry = ::readdir(folder)) {
        if (budget <= 0)
            break;
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        walk(path + '/' + name, depth + 1, budget, into);
    }
    ::closedir(folder);
}

} // namespace

const QList<Pattern> &patterns() {
    static const QList<Pattern> compiled = [] {
        QList<Pattern> out;
        for (const Row &row : kRows) {
            if (row.pattern)
                out.append({compileEcma(QString::fromUtf8(row.pattern), row.mode), row.credential});
        }
        return out;
    }();
    return compiled;
}

const QStringList &skillFolders() {
    static const QStringList folders{QStringLiteral(".claude/skills"), QStringLiteral(".quillmere/skills")};
    return folders;
}

const QStringList &governingPlaces() {
    static const QStringList places =
        QStringList{QStringLiteral(".quillmere/device-policy.json"), QStringLiteral(".quillmere/mcp.json")} +
        skillFolders();
    return places;
}

QStringList ownSecretPlaces() {
    const QString local = platform::productLocalDir();
    return {QDir(platform::ModelProviderSettings::configFolder()).filePath(QStringLiteral("model.json")),
            QDir(local).filePath(QStringLiteral("auth")), QDir(local).filePath(QStringLiteral("secure")),
            QuillmerePaths::localServicePrivateDir()};
}

QList<Place> places(const QString &home) {
    QList<Place> out;
    QSet<QString> seen;
    const auto add = [&](const QString &path, Guard guard, bool askFirst = false) {
        if (path.isEmpty() || path == QLatin1String("/") || seen.contains(path))
            return;
        seen.insert(path);
        out.append({path, guard, askFirst});
    };
    for (const Row &row : kRows) {
        for (const QString &written : QString::fromUtf8(row.hidden).split(u' ', Qt::SkipEmptyParts)) {
            if (written.startsWith(QLatin1String("~/")) && home.isEmpty())
                continue;
            add(underHome(home, written), Guard::hidden, !row.pattern);
        }
    }
    for (const QString &folder : ownFolders())
        add(QDir::cleanPath(folder), Guard::hidden);
    if (home.isEmpty())
        return out;
    for (const QString &place : governingPlaces())
        add(QDir::cleanPath(home + u'/' + place), Guard::readOnly);
    for (const char *list : kOtherServerLists)
        add(QDir::cleanPath(home + u'/' + QString::fromUtf8(list)), Guard::readOnly);
    return out;
}

QSet<FileId> fileIds(const QString &home) {
    QSet<FileId> ids;
    for (const Place &place : places(home)) {
        if (place.guard != Guard::hidden || place.askFirst)
            continue;
        int budget = kWalkEntries;
        walk(QFile::encodeName(place.path), 0, budget, ids);
        // A place that is itself a link: what it points to is the place.
        const QString real = QFileInfo(place.path).canonicalFilePath();
        if (!real.isEmpty() && real != place.path)
            walk(QFile::encodeName(real), 0, budget, ids);
    }
    return ids;
}

} // namespace qm::protected_places
