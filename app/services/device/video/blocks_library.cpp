#include "services/device/video/blocks_library.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/device/video/block_render.h"
#include "services/device/video/hyperframes_runtime.h"
#include "services/local/quillmere_paths.h"
#include "services/shell/child_process.h"
#include "services/shell/node_runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace qm {

namespace {

const QStringList &tiers() {
    static const QStringList both{QStringLiteral("user"), QStringLiteral("starter")};
    return both;
}

QVariantList textItems(const QVariant &value) {
    QVariantList out;
    if (!isList(value))
        return out;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() == QMetaType::QString)
            out << item.toString();
    }
    return out;
}

QVariant listOr(const QVariantMap &meta, const QString &key) {
    const QVariant value = meta.value(key);
    if (!meta.contains(key) || isNull(value))
        return QVariantList();
    return value;
}

void writeBlockFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(("could not write " + path + ": " + file.errorString()).toStdString());
}

// A text argument: absent or null gives an empty text; another type is refused.
QString blockTextArg(const QVariantMap &args, const char *key) {
    const QVariant value = args.value(QString::fromLatin1(key));
    if (isNull(value))
        return {};
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument(std::string("\"") + key + "\" must be text");
    return value.toString();
}

QString nodeMissing(const QString &what) {
    return what +
           QStringLiteral(" needs the Node.js that comes with Quillmere, and it is missing from this install. "
                          "Reinstall Quillmere from ") +
           ServerAddresses::publicUrl(ServerAddresses::Server::Website) + QStringLiteral("/download, then try again.");
}

QString lastCharacters(const QString &text, qsizetype count) {
    if (text.size() <= count)
        return text;
    qsizetype from = text.size() - count;
    // Never begin inside a surrogate pair.
    if (from > 0 && text.at(from).isLowSurrogate())
        ++from;
    return text.mid(from);
}

} // namespace

std::optional<QString> BlocksLibrary::signedInUid() {
    try {
        const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
        if (!user || user->uid.isEmpty())
            return std::nullopt;
        return user->uid;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QVariantMap BlocksLibrary::blockMeta(const QString &folder) {
    QFile file(QDir(folder).filePath(QStringLiteral("block.json")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<QVariant> parsed = json::decode(file.readAll());
    if (!parsed || !isMap(*parsed))
        return {};
    return parsed->toMap();
}

bool BlocksLibrary::blockBelongsTo(const QVariantMap &meta, const std::optional<QString> &uid) {
    const QString owner = textForm(meta.value(QStringLiteral("ownerUid"))).trimmed();
    if (owner.isEmpty())
        return true;
    return uid && owner == *uid;
}

QStringList BlocksLibrary::declaredVariables(const QString &html) {
    static const QRegularExpression declared(QStringLiteral(R"re(data-composition-variables\s*=\s*(['"])(.*?)\1)re"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = declared.match(html);
    if (!match.hasMatch())
        return {};
    QString value = match.captured(2);
    value.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    value.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    value.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    const std::optional<QVariant> parsed = json::decode(value.toUtf8());
    if (!parsed || !isList(*parsed))
        return {};
    QStringList ids;
    for (const QVariant &item : parsed->toList()) {
        if (!isMap(item))
            continue;
        const QString id = textForm(item.toMap().value(QStringLiteral("id")));
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

std::optional<LibraryBlock> BlocksLibrary::readBlock(const QString &name) {
    const std::optional<QString> uid = signedInUid();
    for (const QString &tier : tiers()) {
        QString folder;
        try {
            folder = QuillmerePaths::blockDir(tier, name);
        } catch (const std::exception &) {
            continue;
        }
        QFile html(QDir(folder).filePath(QStringLiteral("block.html")));
        if (!html.exists())
            continue;
        const QVariantMap meta = blockMeta(folder);
        if (tier == QLatin1String("user") && !blockBelongsTo(meta, uid))
            continue;
        if (!html.open(QIODevice::ReadOnly))
            continue;
        return LibraryBlock{QString::fromUtf8(html.readAll()), meta};
    }
    return std::nullopt;
}

QCoro::Task<DeviceToolResult> BlocksLibrary::listBlocks() {
    // The starter set is listed on a fresh install too, not only after a first render.
    HyperframesRuntime::ensureStarterBlocks();
    const std::optional<QString> uid = signedInUid();
    QVariantList entries;
    for (const QString &tier : tiers()) {
        const QDir folder(QuillmerePaths::blocksDir(tier));
        const QFileInfoList subfolders = folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &sub : subfolders) {
            const QDir block(sub.absoluteFilePath());
            if (!QFileInfo(block.filePath(QStringLiteral("block.html"))).isFile())
                continue;
            const QVariantMap meta = blockMeta(block.path());
            if (tier == QLatin1String("user") && !blockBelongsTo(meta, uid))
                continue;
            OrderedMap entry;
            const QString storedName = stringText(meta.value(QStringLiteral("name")));
            entry.insert(QStringLiteral("name"), storedName.trimmed().isEmpty() ? sub.fileName() : storedName);
            entry.insert(QStringLiteral("tier"), tier);
            const QVariant description = meta.value(QStringLiteral("description"));
            entry.insert(QStringLiteral("description"), isNull(description) ? QVariant(QString()) : description);
            entry.insert(QStringLiteral("tags"), listOr(meta, QStringLiteral("tags")));
            entry.insert(QStringLiteral("variables"), listOr(meta, QStringLiteral("variables")));
            entry.insert(QStringLiteral("slots"), BlockRender::slotNames(meta.value(QStringLiteral("slots"))));
            const QVariant duration = meta.value(QStringLiteral("durationSec"));
            if (isNumber(duration))
                entry.insert(QStringLiteral("durationSec"), duration);
            const QVariant overlay = meta.value(QStringLiteral("overlay"));
            if (overlay.typeId() == QMetaType::Bool && overlay.toBool())
                entry.insert(QStringLiteral("overlay"), true);
            entry.insert(QStringLiteral("aspects"), listOr(meta, QStringLiteral("aspects")));
            entry.insert(QStringLiteral("hasPreview"),
                         QFileInfo::exists(block.filePath(QStringLiteral("preview.png"))));
            entries << QVariant::fromValue(entry);
        }
    }
    const QVariantList ranked = BlockRender::rankBlocks(entries);
    co_return DeviceToolResult::answer({{QStringLiteral("tool"), QStringLiteral("list_blocks")},
                                        {QStringLiteral("count"), static_cast<qint64>(ranked.size())},
                                        {QStringLiteral("blocks"), ranked}});
}

QCoro::Task<DeviceToolResult> BlocksLibrary::saveBlock(QVariantMap args) {
    const QString name = blockTextArg(args, "name").trimmed();
    const QString html = blockTextArg(args, "html");
    const QString description = blockTextArg(args, "description").trimmed();
    if (name.isEmpty())
        co_return DeviceToolResult::failed(QStringLiteral("save_block needs a name"));
    if (html.isEmpty())
        co_return DeviceToolResult::failed(QStringLiteral("save_block needs the composition html"));
    QString folder;
    try {
        folder = QuillmerePaths::blockDir(QStringLiteral("user"), name);
    } catch (const std::exception &error) {
        co_return DeviceToolResult::failed(QStringLiteral("invalid block name: ") + QString::fromUtf8(error.what()));
    }
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("could not create " + folder).toStdString());
    writeBlockFile(QDir(folder).filePath(QStringLiteral("block.html")), html.toUtf8());
    const QStringList variables = declaredVariables(html);
    OrderedMap meta;
    meta.insert(QStringLiteral("name"), name);
    meta.insert(QStringLiteral("description"), description);
    meta.insert(QStringLiteral("tags"), textItems(args.value(QStringLiteral("tags"))));
    meta.insert(QStringLiteral("variables"), variables);
    meta.insert(QStringLiteral("aspects"), textItems(args.value(QStringLiteral("aspects"))));
    meta.insert(QStringLiteral("savedAt"),
                Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    if (const std::optional<QString> uid = signedInUid())
        meta.insert(QStringLiteral("ownerUid"), *uid);
    writeBlockFile(QDir(folder).filePath(QStringLiteral("block.json")),
                   json::encodeIndented(QVariant::fromValue(meta), 2));
    co_return DeviceToolResult::answer({{QStringLiteral("tool"), QStringLiteral("save_block")},
                                        {QStringLiteral("name"), name},
                                        {QStringLiteral("tier"), QStringLiteral("user")},
                                        {QStringLiteral("variables"), variables},
                                        {QStringLiteral("path"), folder}});
}

QVariantList BlocksLibrary::addedVariables(const QString &html) {
    static const QRegularExpression declared(QStringLiteral(R"re(data-composition-variables='([^']*)')re"));
    const QRegularExpressionMatch match = declared.match(html);
    if (!match.hasMatch())
        return {};
    QString value = match.captured(1);
    value.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    const std::optional<QVariant> parsed = json::decode(value.toUtf8());
    if (!parsed || !isList(*parsed))
        return {};
    QVariantList out;
    for (const QVariant &item : parsed->toList()) {
        if (!isMap(item))
            continue;
        const QVariantMap from = item.toMap();
        OrderedMap variable;
        variable.insert(QStringLiteral("id"), from.value(QStringLiteral("id")));
        variable.insert(QStringLiteral("type"), from.value(QStringLiteral("type")));
        for (const char *key : {"default", "label"}) {
            const QVariant value = from.value(QString::fromLatin1(key));
            if (from.contains(QString::fromLatin1(key)) && !isNull(value))
                variable.insert(QString::fromLatin1(key), value);
        }
        out << QVariant::fromValue(variable);
    }
    return out;
}

std::optional<double> BlocksLibrary::addedDuration(const QString &html) {
    static const QRegularExpression duration(QStringLiteral(R"re(data-duration="([0-9.]+)")re"));
    const QRegularExpressionMatch match = duration.match(html);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double seconds = match.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return seconds;
}

QCoro::Task<DeviceToolResult> BlocksLibrary::hyperframesAdd(QVariantMap args) {
    const QString name = textForm(args.value(QStringLiteral("name"))).trimmed().toLower();
    static const QRegularExpression itemName(QStringLiteral("^[a-z0-9][a-z0-9-]{0,80}$"));
    if (!itemName.match(name).hasMatch())
        co_return DeviceToolResult::failed(QStringLiteral("give a registry item name, e.g. \"orbit-card\""));
    const QString failedPrefix = QStringLiteral("hyperframes add ") + name + QStringLiteral(" failed: ");
    try {
        const QString scaffold = HyperframesRuntime::ensureScaffold();
        const QString project = QuillmerePaths::hyperframesProject();
        for (const QString &file : HyperframesRuntime::scaffoldFiles()) {
            const QString from = QDir(scaffold).filePath(file);
            const QString to = QDir(project).filePath(file);
            if (QFileInfo::exists(from) && !QFileInfo::exists(to) && !QFile::copy(from, to))
                throw std::runtime_error(("could not copy " + file + " into the project").toStdString());
        }
        auto checking = NodeRuntime::isAvailable();
        const bool haveNode = co_await std::move(checking);
        if (!haveNode)
            co_return DeviceToolResult::failed(nodeMissing(QStringLiteral("Installing blocks")));
        auto finding = NodeRuntime::npx();
        const std::optional<QString> npx = co_await std::move(finding);
        auto building = HyperframesRuntime::environment();
        const QProcessEnvironment env = co_await std::move(building);

        ChildRequest request;
        request.program = npx.value_or(QStringLiteral("npx"));
        request.arguments = {QStringLiteral("-y"),
                             HyperframesRuntime::package(),
                             QStringLiteral("add"),
                             name,
                             QStringLiteral("--dir"),
                             project,
                             QStringLiteral("--no-clipboard"),
                             QStringLiteral("--json")};
        request.folder = project;
        request.env = env;
        request.timeoutMs = kAddTimeoutMs;
        auto running = runChild(std::move(request));
        const ChildOutcome outcome = co_await std::move(running);
        if (!outcome.started)
            throw std::runtime_error(("npx could not be started: " + outcome.startError).toStdString());
        if (outcome.timedOut)
            throw std::runtime_error("it ran longer than 240 s and was stopped");
        const QString out = QString::fromUtf8(outcome.out);
        QVariantMap cli;
        const qsizetype brace = out.indexOf(QLatin1Char('{'));
        if (brace >= 0) {
            json::DecodeError error;
            const std::optional<QVariantMap> parsed = json::decodeMap(out.mid(brace).toUtf8(), &error);
            if (!parsed)
                throw std::runtime_error("its answer is not a JSON object");
            cli = *parsed;
        }
        if (outcome.exitCode.value_or(-1) != 0 && cli.isEmpty())
            co_return DeviceToolResult::failed(failedPrefix +
                                               lastCharacters(QString::fromUtf8(outcome.err).trimmed(), 300));

        QString source;
        QString html;
        for (const QString &candidate :
             {QStringLiteral("compositions/") + name + QLatin1Char('/') + name + QStringLiteral(".html"),
              QStringLiteral("compositions/") + name + QStringLiteral(".html"),
              QStringLiteral("compositions/components/") + name + QStringLiteral(".html")}) {
            QFile file(QDir(project).filePath(candidate));
            if (!file.exists())
                continue;
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(("could not read " + candidate).toStdString());
            source = candidate;
            html = QString::fromUtf8(file.readAll());
            break;
        }
        QVariantMap result{{QStringLiteral("ok"), true},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("variables"), addedVariables(html)}};
        if (!source.isEmpty())
            result.insert(QStringLiteral("src"), source);
        if (const std::optional<double> seconds = addedDuration(html))
            result.insert(QStringLiteral("durationSec"), *seconds);
        if (!isNull(cli.value(QStringLiteral("snippet"))))
            result.insert(QStringLiteral("snippet"), cli.value(QStringLiteral("snippet")));
        QVariant files = cli.value(QStringLiteral("files"));
        if (isNull(files))
            files = cli.value(QStringLiteral("written"));
        result.insert(QStringLiteral("files"), isNull(files) ? QVariant(QVariantList()) : files);
        co_return DeviceToolResult::answer(result);
    } catch (const std::exception &error) {
        co_return DeviceToolResult::failed(failedPrefix + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
