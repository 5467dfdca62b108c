#include "services/device/approvals/approval_policy.h"

#include "foundation/async.h"
#include "services/device/approvals/user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace qm {

namespace {

struct ClassName {
    ApprovalClass cls;
    const char *name;
};

constexpr ClassName kClassNames[] = {
    {ApprovalClass::ordinary, "ordinary"},
    {ApprovalClass::read, "read"},
    {ApprovalClass::secretRead, "secretRead"},
    {ApprovalClass::createNew, "createNew"},
    {ApprovalClass::changeInside, "changeInside"},
    {ApprovalClass::editOutside, "editOutside"},
    {ApprovalClass::removeOutside, "removeOutside"},
    {ApprovalClass::install, "install"},
    {ApprovalClass::installFound, "installFound"},
    {ApprovalClass::system, "system"},
    {ApprovalClass::wipe, "wipe"},
    {ApprovalClass::purchase, "purchase"},
    {ApprovalClass::appAction, "appAction"},
    {ApprovalClass::forbidden, "forbidden"},
};

constexpr auto run = ApprovalVerdict::run;
constexpr auto ask = ApprovalVerdict::ask;
constexpr auto refuse = ApprovalVerdict::refuse;

const QHash<ApprovalClass, ApprovalRow> &policyTable() {
    static const QHash<ApprovalClass, ApprovalRow> table = [] {
        const auto folder = std::optional<RememberKind>(RememberKind::folder);
        const auto installs = std::optional<RememberKind>(RememberKind::installs);
        const std::optional<RememberKind> none;
        QHash<ApprovalClass, ApprovalRow> t;
        auto row = [&t](ApprovalClass cls, const char *number, const char *label, ApprovalVerdict careful,
                        ApprovalVerdict autoMode, ApprovalVerdict autoTainted, std::optional<RememberKind> remember) {
            t.insert(cls, ApprovalRow{QString::fromUtf8(number), QString::fromUtf8(label), careful, autoMode,
                                      autoTainted, remember});
        };
        row(ApprovalClass::ordinary, "0", "Ordinary work", run, run, run, none);
        row(ApprovalClass::read, "1", "Read anything readable", run, run, run, none);
        row(ApprovalClass::secretRead, "2", "Read a secret", ask, run, ask, none);
        row(ApprovalClass::createNew, "3", "Create a new file", run, run, run, none);
        row(ApprovalClass::changeInside, "4", "Change inside the Quillmere folder", run, run, run, none);
        row(ApprovalClass::editOutside, "5a", "Change an existing file outside the Quillmere folder", ask, run, run,
            folder);
        row(ApprovalClass::removeOutside, "5b", "Delete or move outside the Quillmere folder", ask, run, ask, folder);
        row(ApprovalClass::install, "6", "Install software", ask, run, ask, installs);
        row(ApprovalClass::installFound, "6b", "Install from a link the agent found", ask, ask, ask, none);
        row(ApprovalClass::system, "7", "System level", ask, run, ask, none);
        row(ApprovalClass::wipe, "8", "Wipe a personal folder or a drive", ask, ask, ask, none);
        row(ApprovalClass::purchase, "9", "A real-money purchase", ask, ask, ask, none);
        row(ApprovalClass::appAction, "9b", "A consequential action in an app", ask, ask, ask, none);
        row(ApprovalClass::forbidden, "10", "Never", refuse, refuse, refuse, none);
        return t;
    }();
    return table;
}

const QHash<QString, ApprovalClass> &deviceToolClasses() {
    static const QHash<QString, ApprovalClass> table = [] {
        QHash<QString, ApprovalClass> t;
        auto put = [&t](ApprovalClass cls, std::initializer_list<const char *> keys) {
            for (const char *key : keys)
                t.insert(QString::fromUtf8(key), cls);
        };
        put(ApprovalClass::read, {"library_search", "library_thumb", "list_blocks", "mcp_tools", "read_skill",
                                  "sense_now", "life_day", "android_screen_sources"});
        put(ApprovalClass::ordinary, {"render_composition", "export_project", "record_app_demo", "fetch_to_library",
                                      "library_promote", "open_editor", "close_editor", "notify_user", "music_control",
                                      "android_screen_answer", "android_screen_close", "activity_coordinator"});
        put(ApprovalClass::changeInside, {"save_block"});
        put(ApprovalClass::install, {"hyperframes_add", "install_from_url"});
        put(ApprovalClass::system, {"android_screen_open", "computer_use"});
        put(ApprovalClass::appAction,
            {"social_post_browser", "account_sign_in", "linkedin_sponsor_browser", "browser_use", "mcp_call"});
        return t;
    }();
    return table;
}

// The paths the agent created during the current conversation, normalised.
QSet<QString> &createdPaths() {
    static QSet<QString> paths;
    return paths;
}

bool withinNormalised(const QString &pathKey, const QString &folderKey) {
    if (folderKey.isEmpty())
        return false;
    if (pathKey == folderKey)
        return true;
    // A root folder ("/") already ends with the separator.
    const QString prefix = folderKey.endsWith(QLatin1Char('/')) ? folderKey : folderKey + QLatin1Char('/');
    return pathKey.startsWith(prefix);
}

} // namespace

const QList<ApprovalClass> &allApprovalClasses() {
    static const QList<ApprovalClass> all = [] {
        QList<ApprovalClass> out;
        for (const ClassName &entry : kClassNames)
            out.append(entry.cls);
        return out;
    }();
    return all;
}

QString approvalClassName(ApprovalClass cls) {
    for (const ClassName &entry : kClassNames) {
        if (entry.cls == cls)
            return QString::fromUtf8(entry.name);
    }
    return {};
}

std::optional<ApprovalClass> approvalClassFromName(const QString &name) {
    for (const ClassName &entry : kClassNames) {
        if (name == QLatin1String(entry.name))
            return entry.cls;
    }
    return std::nullopt;
}

QString approvalVerdictName(ApprovalVerdict verdict) {
    switch (verdict) {
    case ApprovalVerdict::run:
        return QStringLiteral("run");
    case ApprovalVerdict::ask:
        return QStringLiteral("ask");
    case ApprovalVerdict::refuse:
        return QStringLiteral("refuse");
    }
    return {};
}

QString rememberKindName(RememberKind kind) {
    return kind == RememberKind::folder ? QStringLiteral("folder") : QStringLiteral("installs");
}

std::optional<RememberKind> rememberKindFromName(const QString &name) {
    if (name == QLatin1String("folder"))
        return RememberKind::folder;
    if (name == QLatin1String("installs"))
        return RememberKind::installs;
    return std::nullopt;
}

QString approvalModeName(ApprovalMode mode) {
    return mode == ApprovalMode::automatic ? QStringLiteral("auto") : QStringLiteral("ask");
}

ApprovalMode approvalModeFromName(const QString &name) {
    return name.trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0 ? ApprovalMode::automatic
                                                                                   : ApprovalMode::ask;
}

ApprovalFacts ApprovalFacts::withTarget(const QString &newTarget) const {
    ApprovalFacts copy = *this;
    copy.target = newTarget;
    return copy;
}

bool RememberedAnswers::coversFolder(const std::optional<QString> &folder) const {
    if (!folder || folder->trimmed().isEmpty())
        return false;
    const QString key = ApprovalPolicy::normalisePath(*folder);
    for (const QString &listed : folders) {
        const QString listedKey = ApprovalPolicy::normalisePath(listed);
        if (!listedKey.isEmpty() && withinNormalised(key, listedKey))
            return true;
    }
    return false;
}

const ApprovalRow &ApprovalPolicy::row(ApprovalClass cls) {
    const auto &table = policyTable();
    const auto it = table.constFind(cls);
    // Every class has a row; an unknown value is treated as the strictest one.
    return it != table.constEnd() ? *it : *table.constFind(ApprovalClass::forbidden);
}

ApprovalDecision ApprovalPolicy::decide(const ApprovalFacts &facts, bool attended, bool autoMode,
                                        const RememberedAnswers &remembered, bool tainted) {
    const ApprovalRow &r = row(facts.approvalClass);
    const ApprovalVerdict verdict = !autoMode ? r.careful : (tainted ? r.autoTainted : r.autoMode);

    if (verdict == ApprovalVerdict::refuse)
        return ApprovalDecision::refuseIt(facts.reason.isEmpty() ? facts.what : facts.reason);
    if (verdict == ApprovalVerdict::run)
        return ApprovalDecision::runIt();

    if (!tainted || facts.approvalClass == ApprovalClass::editOutside) {
        if (r.remember == RememberKind::folder && remembered.coversFolder(facts.rememberNote))
            return ApprovalDecision::runIt();
        if (r.remember == RememberKind::installs && remembered.installs)
            return ApprovalDecision::runIt();
    }

    const bool outsideTextOnly = autoMode && tainted && r.autoMode == ApprovalVerdict::run;
    QString text;
    if (outsideTextOnly)
        text = QStringLiteral("It came after reading a web page or someone else's text, so it waits for your OK.");
    else if (!facts.reason.isEmpty())
        text = sentence(facts.reason);
    else
        text = r.label;
    if (!attended)
        text += QStringLiteral(" Nobody is at that computer.");

    std::optional<RememberKind> remember = r.remember;
    if (tainted)
        remember.reset();
    else if (remember == RememberKind::folder && (!facts.rememberNote || facts.rememberNote->trimmed().isEmpty()))
        remember.reset();

    return ApprovalDecision::askFirst(text, remember, outsideTextOnly);
}

std::optional<ApprovalVerdict> ApprovalPolicy::askedDeviceVerdict(const QString &toolKey) {
    const auto &table = deviceToolClasses();
    const auto it = table.constFind(toolKey);
    if (it == table.constEnd())
        return std::nullopt;
    return row(*it).careful;
}

bool ApprovalPolicy::madeHere(const QString &path) {
    const QString key = normalisePath(path);
    if (key.isEmpty())
        return false;
    for (const QString &created : std::as_const(createdPaths())) {
        if (withinNormalised(key, created))
            return true;
    }
    return false;
}

void ApprovalPolicy::noteCreated(const QString &path) {
    if (path.trimmed().isEmpty())
        return;
    createdPaths().insert(normalisePath(path));
}

void ApprovalPolicy::forgetCreated() { createdPaths().clear(); }

QString ApprovalPolicy::sentence(const QString &text) {
    QString out = text.trimmed();
    if (out.isEmpty())
        return out;
    out[0] = out[0].toUpper();
    if (!out.endsWith(QLatin1Char('.')) && !out.endsWith(QLatin1Char('!')) && !out.endsWith(QLatin1Char('?')))
        out += QLatin1Char('.');
    return out;
}

QString ApprovalPolicy::normalisePath(const QString &path) {
    // One key rule for every path comparison (letter case kept for POSIX paths).
    return Where::key(path);
}

PathProbe PathProbe::machine(WipeTest addsUpToWipe, WipeTallyFn wipeTally) {
    const UserFolders &folders = UserFolders::current();
    PathProbe probe;
    probe.home = folders.home;
    QStringList personal{folders.home, folders.documents, folders.desktop, folders.downloads};
    if (!folders.home.isEmpty()) {
        const QString base = folders.home.endsWith(QLatin1Char('/')) ? folders.home : folders.home + QLatin1Char('/');
        for (const char *name : {"Pictures", "Music", "Videos", "Movies"})
            personal.append(base + QString::fromUtf8(name));
    }
    personal.removeAll(QString());
    probe.personalFolders = personal;
    probe.exists = [](const QString &path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    probe.madeHere = [](const QString &path) { return ApprovalPolicy::madeHere(path); };
    probe.addsUpToWipe = std::move(addsUpToWipe);
    probe.wipeTally = std::move(wipeTally);
    probe.downloads = folders.downloads;
    return probe;
}

// ---------------------------------------------------------------------------------
// WipeWatch

WipeWatch::WipeWatch(FoldersFn folders, CountFn countIn)
    : m_folders(std::move(folders)), m_countIn(std::move(countIn)) {}

QString WipeWatch::key(const QString &path) { return Where::key(path); }

QString WipeWatch::parentOf(const QString &key) {
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return {};
    return key.left(slash);
}

int WipeWatch::countEntries(const QString &folder) {
    const QDir dir(folder);
    if (folder.trimmed().isEmpty() || !dir.exists() || !dir.isReadable())
        return 0;
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return static_cast<int>(entries.size());
}

std::optional<QString> WipeWatch::watchedFolderKeyOf(const QString &pathKey) const {
    const QString parent = parentOf(pathKey);
    if (parent.isEmpty() || !m_folders)
        return std::nullopt;
    for (const QString &folder : m_folders()) {
        if (key(folder) == parent)
            return parent;
    }
    return std::nullopt;
}

std::optional<QString> WipeWatch::touchedFolder(const QStringList &deletes) const {
    if (!m_folders)
        return std::nullopt;
    for (const QString &folder : m_folders()) {
        const QString folderKey = key(folder);
        if (folderKey.isEmpty())
            continue;
        for (const QString &path : deletes) {
            if (parentOf(key(path)) == folderKey)
                return folder;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> WipeWatch::listFolders(QStringList deletes) {
    QStringList folders;
    if (deletes.isEmpty() && m_folders) {
        folders = m_folders();
    } else if (const std::optional<QString> folder = touchedFolder(deletes)) {
        folders.append(*folder);
    }
    folders.removeAll(QString());
    if (folders.isEmpty() || !m_countIn)
        co_return;
    auto listing = [countIn = m_countIn, folders] {
        QList<int> counts;
        for (const QString &folder : folders)
            counts.append(countIn(folder));
        return counts;
    };
    const std::weak_ptr<int> alive = m_alive;
    const quint64 generation = m_generation;
    const QList<int> counts = co_await runOnWorker(std::move(listing));
    // The watch may be gone, or a delete noted meanwhile may have made the listing old.
    if (alive.expired() || generation != m_generation)
        co_return;
    for (qsizetype i = 0; i < folders.size() && i < counts.size(); ++i)
        m_listed.insert(key(folders[i]), counts[i]);
}

QCoro::Task<bool> WipeWatch::wouldWipeNow(QStringList deletes) {
    if (!deletes.isEmpty()) {
        auto listing = listFolders(deletes);
        co_await std::move(listing);
    }
    co_return wouldWipe(deletes);
}

QCoro::Task<std::optional<WipeTally>> WipeWatch::tallyNow(QStringList deletes) {
    if (!deletes.isEmpty()) {
        auto listing = listFolders(deletes);
        co_await std::move(listing);
    }
    co_return tally(deletes);
}

std::optional<WipeWatch::Count> WipeWatch::count(const QStringList &deletes) const {
    if (!m_folders)
        return std::nullopt;
    for (const QString &folder : m_folders()) {
        const QString folderKey = key(folder);
        if (folderKey.isEmpty())
            continue;
        QSet<QString> asked;
        for (const QString &path : deletes) {
            const QString pathKey = key(path);
            if (parentOf(pathKey) == folderKey)
                asked.insert(pathKey);
        }
        if (asked.isEmpty())
            continue;
        const QSet<QString> done = m_deleted.value(folderKey);
        QSet<QString> gone = done;
        gone.unite(asked);
        gone.unite(m_planned.value(folderKey));
        // As the folder was last listed (off the UI thread); never listed: nothing in it.
        const int now = std::max(0, m_listed.value(folderKey, 0));
        return Count{WipeTally{static_cast<int>(done.size()) + now, static_cast<int>(gone.size())}, now};
    }
    return std::nullopt;
}

std::optional<WipeTally> WipeWatch::tally(const QStringList &deletes) const {
    const std::optional<Count> c = count(deletes);
    if (!c)
        return std::nullopt;
    return c->tally;
}

bool WipeWatch::wouldWipe(const QStringList &deletes) const {
    if (!deletes.isEmpty()) {
        const bool allAllowed = std::all_of(deletes.begin(), deletes.end(),
                                            [this](const QString &path) { return m_allowedBatch.contains(key(path)); });
        if (allAllowed)
            return false;
    }
    const std::optional<Count> c = count(deletes);
    if (!c)
        return false;
    const WipeTally &t = c->tally;
    // Ten entries, or every entry of a smaller folder: emptying a folder of three files
    // is as much a wipe as removing half of a big one. A folder that lists nothing now
    // (unreadable) keeps the ten.
    const int threshold = c->listedNow > 0 ? std::min(10, t.total) : 10;
    return t.gone >= threshold && 2 * t.gone >= t.total;
}

void WipeWatch::noteDeleted(const QString &path) {
    const QString pathKey = key(path);
    if (const auto folder = watchedFolderKeyOf(pathKey)) {
        m_deleted[*folder].insert(pathKey);
        // The folder's listing no longer says what is there now.
        m_listed.remove(*folder);
        ++m_generation;
    }
}

void WipeWatch::planRound(const QStringList &deletes) {
    m_planned.clear();
    for (const QString &path : deletes) {
        const QString pathKey = key(path);
        if (const auto folder = watchedFolderKeyOf(pathKey))
            m_planned[*folder].insert(pathKey);
    }
}

void WipeWatch::allowBatch(const QString &path) {
    const QString pathKey = key(path);
    m_allowedBatch.insert(pathKey);
    const QString parent = parentOf(pathKey);
    if (!parent.isEmpty())
        m_allowedBatch.unite(m_planned.value(parent));
}

bool WipeWatch::batchAllowed(const QString &path) const { return m_allowedBatch.contains(key(path)); }

void WipeWatch::reset() {
    m_deleted.clear();
    m_planned.clear();
    m_allowedBatch.clear();
    m_listed.clear();
    ++m_generation;
}

} // namespace qm
