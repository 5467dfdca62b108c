#include "services/device/coding/project_registry.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "services/device/coding/coding_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <limits>
#include <stdexcept>

namespace qm {

namespace {

const QString kCorruptSuffix = QStringLiteral(".corrupt");

QString spaced(const QString &lower) {
    static const QRegularExpression separators(QStringLiteral("[-_.]+"));
    return QString(lower).replace(separators, QStringLiteral(" "));
}

QString lastSegment(const QString &key) {
    const QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? key.trimmed() : parts.last().trimmed();
}

// The folders under root that hold a ".git" folder, walked as the scan rules say.
void walk(const QString &folder, int depth, QStringList &found) {
    if (found.size() >= ProjectRegistry::kScanLimit || depth >= ProjectRegistry::kScanDepth)
        return;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String(".git") && entry.isDir() && !entry.isSymLink()) {
            found << folder;
            return;
        }
    }
    for (const QFileInfo &entry : entries) {
        if (found.size() >= ProjectRegistry::kScanLimit)
            return;
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')) || ProjectRegistry::skippedFolders().contains(name))
            continue;
        walk(entry.filePath(), depth + 1, found);
    }
}

QStringList scanRoots(const QStringList &roots) {
    QStringList found;
    for (const QString &root : roots) {
        const QFileInfo info(root);
        if (info.isDir())
            walk(info.filePath(), 0, found);
    }
    return found;
}

// Reads one text member: absent or null is empty; any other kind is malformed.
QString registryText(const QVariantMap &object, const QString &key) {
    const QVariant value = object.value(key);
    if (isNull(value))
        return {};
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument("not text");
    return value.toString().trimmed();
}

} // namespace

ProjectRegistry &ProjectRegistry::instance() { return StaticService<ProjectRegistry>::instance(); }

void ProjectRegistry::resetInstanceForTests() { StaticService<ProjectRegistry>::resetInstanceForTests(); }

const QStringList &ProjectRegistry::skippedFolders() {
    static const QStringList names{QStringLiteral("node_modules"),
                                   QStringLiteral("AppData"),
                                   QStringLiteral("Library"),
                                   QStringLiteral("Applications"),
                                   QStringLiteral("Windows"),
                                   QStringLiteral("Program Files"),
                                   QStringLiteral("Program Files (x86)"),
                                   QStringLiteral("ProgramData"),
                                   QStringLiteral("$Recycle.Bin"),
                                   QStringLiteral("build"),
                                   QStringLiteral("dist"),
                                   QStringLiteral("out"),
                                   QStringLiteral("target"),
                                   QStringLiteral("vendor"),
                                   QStringLiteral("Pods"),
                                   QStringLiteral(".venv"),
                                   QStringLiteral("venv"),
                                   QStringLiteral("__pycache__"),
                                   QStringLiteral("OneDrive"),
                                   QStringLiteral("Dropbox"),
                                   QStringLiteral("Google Drive")};
    return names;
}

QStringList ProjectRegistry::defaultRoots() {
    const QDir home(coding::homeFolder());
    return {home.filePath(QStringLiteral("Projects")),     home.filePath(QStringLiteral("Documents/Projects")),
            home.filePath(QStringLiteral("source/repos")), home.filePath(QStringLiteral("dev")),
            home.filePath(QStringLiteral("code")),         home.filePath(QStringLiteral("git")),
            home.filePath(QStringLiteral("Quillmere")),    home.path()};
}

bool ProjectRegistry::looksAbsolute(const QString &text) {
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:[\\\\/]"));
    return text.startsWith(QLatin1Char('/')) || drive.match(text).hasMatch();
}

QString ProjectRegistry::folderKey(const QString &folder) {
    QString out = folder.trimmed();
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A root keeps its separator: "/" and "C:/".
    static const QRegularExpression driveRoot(QStringLiteral("^[a-zA-Z]:/$"));
    while (out.size() > 1 && out.endsWith(QLatin1Char('/')) && !driveRoot.match(out).hasMatch())
        out.chop(1);
    return out;
}

QString ProjectRegistry::file() {
    return QDir(coding::quillmereFolder()).filePath(QStringLiteral("code-projects.json"));
}

QByteArray ProjectRegistry::encode(const QList<CodeProject> &projects) {
    // Written by hand so that the keys keep their fixed order.
    QByteArray out = "{\"projects\":[";
    bool first = true;
    for (const CodeProject &p : projects) {
        if (!first)
            out += ',';
        first = false;
        out += "{\"name\":" + json::encode(p.name) + ",\"path\":" + json::encode(p.path) +
               ",\"confirmed\":" + (p.confirmed ? QByteArray("true") : QByteArray("false"));
        if (p.codexThreadId)
            out += ",\"codexThreadId\":" + json::encode(*p.codexThreadId);
        if (p.lastActiveAt)
            out += ",\"lastActiveAt\":" + QByteArray::number(p.lastActiveAt->toMSecsSinceEpoch());
        out += '}';
    }
    out += "]}";
    return out;
}

std::optional<QList<CodeProject>> ProjectRegistry::decode(const QByteArray &text) {
    const std::optional<QVariant> decoded = json::decode(text);
    if (!decoded)
        return std::nullopt;
    QVariantList items;
    if (isList(*decoded)) {
        items = decoded->toList();
    } else if (isMap(*decoded)) {
        const QVariant listed = decoded->toMap().value(QStringLiteral("projects"));
        if (!isNull(listed) && !isList(listed))
            return std::nullopt;
        items = listOf(listed);
    } else {
        return std::nullopt;
    }
    QList<CodeProject> projects;
    try {
        for (const QVariant &item : items) {
            if (!isMap(item))
                continue;
            const QVariantMap object = item.toMap();
            CodeProject project;
            project.name = registryText(object, QStringLiteral("name"));
            project.path = registryText(object, QStringLiteral("path"));
            project.confirmed = object.value(QStringLiteral("confirmed")).typeId() == QMetaType::Bool &&
                                object.value(QStringLiteral("confirmed")).toBool();
            const QString thread = registryText(object, QStringLiteral("codexThreadId"));
            if (!thread.isEmpty())
                project.codexThreadId = thread;
            const QVariant active = object.value(QStringLiteral("lastActiveAt"));
            if (isNumber(active)) {
                const double ms = active.toDouble();
                // Beyond what a time can hold.
                if (!(ms > -8.64e15 && ms < 8.64e15))
                    return std::nullopt;
                project.lastActiveAt = QDateTime::fromMSecsSinceEpoch(qint64(ms)).toLocalTime();
            }
            if (project.path.isEmpty())
                continue;
            projects << project;
        }
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
    return projects;
}

QList<CodeProject> &ProjectRegistry::loaded() {
    if (m_projects)
        return *m_projects;
    m_projects.emplace();
    const QString path = file();
    if (!QFileInfo::exists(path))
        return *m_projects;
    QFile in(path);
    std::optional<QList<CodeProject>> read;
    if (in.open(QIODevice::ReadOnly))
        read = decode(in.readAll());
    in.close();
    if (read) {
        *m_projects = *read;
        return *m_projects;
    }
    // Kept aside before anything can overwrite it: it may hold the only record of the
    // person's projects and the threads their sessions belong to.
    m_unreadable = true;
    QString aside = path + kCorruptSuffix;
    if (QFileInfo::exists(aside))
        aside += QLatin1Char('-') + QString::number(Clock::instance().nowMs());
    QFile::copy(path, aside);
    return *m_projects;
}

bool ProjectRegistry::unreadable() {
    loaded();
    if (m_unreadable)
        return true;
    const QFileInfo info(file());
    return !info.dir()
                .entryList({info.fileName() + kCorruptSuffix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)
                .isEmpty();
}

void ProjectRegistry::save() {
    const QList<CodeProject> &projects = loaded();
    const QString path = file();
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw std::runtime_error("could not create the folder of " + path.toStdString());
    const platform::FileOutcome written = platform::writeFileDurably(path, encode(projects), platform::kOwnerOnlyFile);
    if (!written.ok())
        throw std::runtime_error("could not write " + path.toStdString() + ": " + written.reason.toStdString());
}

CodeProject &ProjectRegistry::rememberInMemory(const QString &folder, bool confirmed) {
    QList<CodeProject> &projects = loaded();
    const QString key = folderKey(folder);
    for (CodeProject &project : projects) {
        if (project.path == key) {
            if (confirmed)
                project.confirmed = true;
            return project;
        }
    }
    CodeProject project;
    project.name = lastSegment(key);
    project.path = key;
    project.confirmed = confirmed;
    projects << project;
    return projects.last();
}

QCoro::Task<QList<CodeProject>> ProjectRegistry::all() { co_return QList<CodeProject>(loaded()); }

QCoro::Task<CodeProject> ProjectRegistry::remember(QString folder, bool confirmed) {
    const CodeProject project = rememberInMemory(folder, confirmed);
    save();
    co_return project;
}

QCoro::Task<void> ProjectRegistry::confirm(QString folder) {
    const QString key = folderKey(folder);
    for (CodeProject &project : loaded())
        if (project.path == key)
            project.confirmed = true;
    save();
    co_return;
}

QCoro::Task<void> ProjectRegistry::noteSession(QString folder, QString threadId) {
    const QString key = folderKey(folder);
    const QString thread = threadId.trimmed();
    const QDateTime now = Clock::instance().now().toLocalTime();
    for (CodeProject &project : loaded()) {
        if (project.path != key)
            continue;
        project.codexThreadId = thread.isEmpty() ? std::nullopt : std::optional<QString>(thread);
        project.lastActiveAt = now;
    }
    save();
    co_return;
}

QCoro::Task<std::optional<CodeProject>> ProjectRegistry::lastActive() {
    std::optional<CodeProject> best;
    for (const CodeProject &project : loaded()) {
        if (!project.lastActiveAt)
            continue;
        if (!best || *project.lastActiveAt > *best->lastActiveAt)
            best = project;
    }
    co_return best;
}

QCoro::Task<ProjectMatch> ProjectRegistry::resolve(QString query) {
    const QString trimmed = query.trimmed();
    ProjectMatch match;
    if (trimmed.isEmpty()) {
        auto finding = lastActive();
        match.project = co_await std::move(finding);
        co_return match;
    }
    if (looksAbsolute(trimmed)) {
        if (QFileInfo(trimmed).isDir()) {
            auto remembering = remember(trimmed, true);
            match.project = co_await std::move(remembering);
        } else {
            match.query = trimmed;
        }
        co_return match;
    }

    const QString q = trimmed.toLower();
    const QString s = spaced(q);
    const QList<CodeProject> projects = loaded();
    const std::function<bool(const CodeProject &)> tiers[] = {
        [&q](const CodeProject &p) { return p.name.toLower() == q; },
        [&q, &s](const CodeProject &p) {
            const QSet<QString> terms = p.terms();
            return terms.contains(q) || terms.contains(s);
        },
        [&q, &s](const CodeProject &p) {
            const QString name = p.name.toLower();
            const QString nameSpaced = spaced(name);
            return name.contains(q) || nameSpaced.contains(s) || s.contains(nameSpaced) || q.contains(name);
        },
    };
    match.query = trimmed;
    for (const auto &tier : tiers) {
        QList<CodeProject> hits;
        for (const CodeProject &project : projects)
            if (tier(project))
                hits << project;
        if (hits.size() == 1) {
            match.project = hits.first();
            match.query.clear();
            co_return match;
        }
        if (hits.size() >= 2) {
            match.candidates = hits;
            co_return match;
        }
    }
    co_return match;
}

QCoro::Task<QList<CodeProject>> ProjectRegistry::scan() {
    // The walk reads many folders: it runs on a worker, never on the UI thread.
    const QStringList roots = defaultRoots();
    auto job = [roots] { return scanRoots(roots); };
    auto walking = runOnWorker(std::move(job));
    const QStringList found = co_await std::move(walking);
    QList<CodeProject> out;
    for (const QString &folder : found)
        out << rememberInMemory(folder, false);
    save();
    co_return out;
}

} // namespace qm
