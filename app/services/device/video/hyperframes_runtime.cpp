#include "services/device/video/hyperframes_runtime.h"

#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "platform/paths.h"
#include "services/local/quillmere_paths.h"
#include "services/shell/child_process.h"
#include "services/shell/node_runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace qm {

namespace {

QString &rememberedScaffold() {
    static QString folder;
    return folder;
}

QString assetPath(const QString &path) { return QStringLiteral(":/qt/qml/Quillmere/assets/") + path; }

void writeWhole(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(("could not write " + path + ": " + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size())
        throw std::runtime_error(("could not write " + path + ": " + file.errorString()).toStdString());
}

QString readWhole(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("could not read " + path).toStdString());
    return QString::fromUtf8(file.readAll());
}

void writeStarterBlock(const QString &folder, const QVariantMap &entry) {
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("could not create " + folder).toStdString());
    writeWhole(QDir(folder).filePath(QStringLiteral("block.html")),
               stringText(entry.value(QStringLiteral("html"))).toUtf8());
    const QVariant meta = entry.value(QStringLiteral("meta"));
    writeWhole(QDir(folder).filePath(QStringLiteral("block.json")),
               json::encode(isMap(meta) ? meta : QVariant::fromValue(OrderedMap())));
}

} // namespace

const QStringList &HyperframesRuntime::scaffoldFiles() {
    static const QStringList files{QStringLiteral("hyperframes.json"), QStringLiteral("package.json"),
                                   QStringLiteral("meta.json")};
    return files;
}

QByteArray HyperframesRuntime::asset(const QString &path) {
    QFile file(assetPath(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("the application asset assets/" + path + " is missing").toStdString());
    return file.readAll();
}

QString HyperframesRuntime::ensureScaffold() {
    QString &remembered = rememberedScaffold();
    if (!remembered.isEmpty())
        return remembered;
    const QString folder = QDir(platform::productLocalDir()).filePath(QStringLiteral("hyperframes"));
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("could not create " + folder).toStdString());
    for (const QString &name : scaffoldFiles())
        writeWhole(QDir(folder).filePath(name), asset(QStringLiteral("hyperframes/") + name));
    remembered = folder;
    return folder;
}

int HyperframesRuntime::ensureStarterBlocks() {
    try {
        const QString version = QString::fromUtf8(asset(QStringLiteral("blocks/library.version"))).trimmed();
        const QString starter = QuillmerePaths::blocksDir(QStringLiteral("starter"));
        const QString marker = QDir(starter).filePath(QStringLiteral(".starter-installed.json"));

        QSet<QString> installed;
        QString previous;
        if (QFileInfo::exists(marker)) {
            try {
                const std::optional<QVariant> parsed = json::decode(readWhole(marker).toUtf8());
                if (parsed && isMap(*parsed)) {
                    const QVariantMap record = parsed->toMap();
                    previous = textForm(record.value(QStringLiteral("version")));
                    for (const QVariant &name : listOf(record.value(QStringLiteral("names"))))
                        installed.insert(textForm(name));
                }
            } catch (const std::exception &) {
                previous.clear();
            }
        }
        if (previous == version && !installed.isEmpty())
            return 0;

        const std::optional<OrderedMap> library = json::decodeOrdered(asset(QStringLiteral("blocks/library.json")));
        if (!library)
            return 0;
        const QVariant blocksValue = library->value(QStringLiteral("blocks"));
        if (!blocksValue.canConvert<OrderedMap>())
            return 0;
        const OrderedMap blocks = blocksValue.value<OrderedMap>();
        const QVariant replacedValue = library->value(QStringLiteral("replaced"));
        const QVariantMap replaced = isMap(replacedValue) ? replacedValue.toMap() : QVariantMap();

        int count = 0;
        for (const OrderedMap::Member &member : blocks.members()) {
            if (!isMap(member.second))
                continue;
            const QString &name = member.first;
            try {
                const QVariantMap entry = member.second.toMap();
                const QString folder = QuillmerePaths::blockDir(QStringLiteral("starter"), name);
                const QString html = QDir(folder).filePath(QStringLiteral("block.html"));
                if (!installed.contains(name) && !QFileInfo::exists(html)) {
                    writeStarterBlock(folder, entry);
                    installed.insert(name);
                    ++count;
                    continue;
                }
                installed.insert(name);
                const QVariantList hashes = listOf(replaced.value(name));
                if (!hashes.isEmpty() && QFileInfo::exists(html)) {
                    const QString current = blockHash(readWhole(html));
                    const bool unedited = std::any_of(hashes.begin(), hashes.end(), [&current](const QVariant &hash) {
                        return textForm(hash) == current;
                    });
                    if (unedited) {
                        writeStarterBlock(folder, entry);
                        ++count;
                    }
                }
            } catch (const std::exception &) {
                // This block stays as it was; the others go on.
            }
        }

        QStringList names(installed.begin(), installed.end());
        std::sort(names.begin(), names.end());
        OrderedMap record{{QStringLiteral("version"), version}, {QStringLiteral("names"), names}};
        writeWhole(marker, json::encode(QVariant::fromValue(record)));
        return count;
    } catch (const std::exception &) {
        return 0;
    }
}

bool HyperframesRuntime::ensureLocalGsap(const QString &project) {
    try {
        const QString assets = QDir(project).filePath(QStringLiteral("assets"));
        const QString file = QDir(assets).filePath(QStringLiteral("gsap-3.14.2.min.js"));
        const QFileInfo info(file);
        if (info.isFile() && info.size() > 0)
            return true;
        const QByteArray bytes = asset(QStringLiteral("hyperframes/gsap-3.14.2.min.js"));
        if (!QDir().mkpath(assets))
            return false;
        writeWhole(file, bytes);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QString HyperframesRuntime::blockHash(const QString &text) {
    quint32 hash = 0x811c9dc5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 0x01000193u;
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

QString HyperframesRuntime::browser() {
    const QString configured = qEnvironmentVariable("QUILLMERE_AGENT_CHROME").trimmed();
    if (!configured.isEmpty())
        return findProgram(configured);
    for (const char *name : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
        const QString found = findProgram(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QCoro::Task<QProcessEnvironment> HyperframesRuntime::environment(QProcessEnvironment extra) {
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    for (const QString &key : extra.keys())
        base.insert(key, extra.value(key));
    base.insert(QStringLiteral("HYPERFRAMES_NO_TELEMETRY"), QStringLiteral("1"));
    base.insert(QStringLiteral("DO_NOT_TRACK"), QStringLiteral("1"));
    base.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    // The renderer drives this computer's Chromium; with a browser named it fetches none.
    const QString chrome = browser();
    if (!chrome.isEmpty()) {
        base.insert(QStringLiteral("HYPERFRAMES_BROWSER_PATH"), chrome);
        base.insert(QStringLiteral("PRODUCER_HEADLESS_SHELL_PATH"), chrome);
        base.insert(QStringLiteral("PUPPETEER_EXECUTABLE_PATH"), chrome);
        base.insert(QStringLiteral("PUPPETEER_SKIP_DOWNLOAD"), QStringLiteral("1"));
        // A full Chromium has no begin-frame capture: frames are taken as screenshots.
        base.insert(QStringLiteral("PRODUCER_FORCE_SCREENSHOT"), QStringLiteral("true"));
    }
    auto building = NodeRuntime::environment(base);
    QProcessEnvironment env = co_await std::move(building);
    co_return env;
}

void HyperframesRuntime::resetForTests() { rememberedScaffold().clear(); }

} // namespace qm
