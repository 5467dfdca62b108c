#include "services/publishing/creative_media_ingest.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/local/media/media_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm {

namespace {

QString kindOfExtension(const QString &extension) {
    static const QHash<QString, QString> kinds{
        {"png", "image"}, {"jpg", "image"},  {"jpeg", "image"}, {"webp", "image"}, {"exr", "image"},
        {"tif", "image"}, {"tiff", "image"}, {"mp4", "video"},  {"webm", "video"}, {"mov", "video"},
        {"wav", "sfx"},   {"mp3", "music"},  {"flac", "music"}};
    return kinds.value(extension);
}

bool compatible(const QString &declared, const QString &byExtension) {
    static const QHash<QString, QStringList> allowed{{"image", {"image"}},
                                                     {"video", {"video", "render"}},
                                                     {"render", {"video", "render"}},
                                                     {"music", {"music", "sfx"}},
                                                     {"sfx", {"music", "sfx"}},
                                                     {"narration", {"music", "sfx"}},
                                                     {"recording", {"video", "render"}}};
    return allowed.value(declared).contains(byExtension);
}

std::optional<qint64> pixels(const QVariant &value) {
    if (isNumber(value))
        return truncatedNumber(value);
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

// The declarations of a result; text entries that held some are rewritten without them.
QVariantList declarationsIn(QVariantMap *result) {
    const QVariant top = result->value(QStringLiteral("_quillmere_media"));
    if (top.typeId() == QMetaType::QVariantList && !top.toList().isEmpty())
        return top.toList();
    QVariantMap inner = readMap(*result, {QStringLiteral("result")});
    const QVariant contentValue = inner.value(QStringLiteral("content"));
    if (contentValue.typeId() != QMetaType::QVariantList)
        return {};
    QVariantList content = contentValue.toList();
    QVariantList found;
    bool rewritten = false;
    for (QVariant &entry : content) {
        if (!isMap(entry))
            continue;
        QVariantMap map = entry.toMap();
        const QString text = map.value(QStringLiteral("text")).toString();
        if (!text.contains(QLatin1String("_quillmere_media")))
            continue;
        std::optional<QVariantMap> decoded = json::decodeMap(text.toUtf8());
        if (!decoded || decoded->value(QStringLiteral("_quillmere_media")).typeId() != QMetaType::QVariantList)
            continue;
        found << decoded->value(QStringLiteral("_quillmere_media")).toList();
        decoded->remove(QStringLiteral("_quillmere_media"));
        map.insert(QStringLiteral("text"), QString::fromUtf8(json::encode(*decoded)));
        entry = map;
        rewritten = true;
    }
    if (rewritten) {
        inner.insert(QStringLiteral("content"), content);
        result->insert(QStringLiteral("result"), inner);
    }
    return found;
}

QVariantMap notFiled(const QString &path, const QString &error) {
    return {{QStringLiteral("path"), path}, {QStringLiteral("filed"), false}, {QStringLiteral("error"), error}};
}

QCoro::Task<std::optional<QVariantMap>> ingestOne(QVariantMap declaration, QString source, QString account) {
    const QString path = textForm(declaration.value(QStringLiteral("path")));
    if (path.isEmpty())
        co_return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        co_return notFiled(path, QStringLiteral("the file was not there when I went to file it"));
    const QString extension = info.suffix().toLower();
    const QString byExtension = kindOfExtension(extension);
    if (byExtension.isEmpty())
        co_return notFiled(path, QStringLiteral("Quillmere does not file .") + extension +
                                     QStringLiteral(" files into the library"));
    const QString declared = textForm(declaration.value(QStringLiteral("kind")));
    const QString kind = !declared.isEmpty() && compatible(declared, byExtension) ? declared : byExtension;
    const qint64 size = info.size();
    if (size == 0)
        co_return notFiled(path, QStringLiteral("the file was empty"));
    if (size > CreativeMediaIngest::kMaxBytes)
        co_return notFiled(path, QStringLiteral("it is larger than the library accepts"));
    const QString copy = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("qm-ingest-") + QString::number(Clock::instance().nowUs()) +
                                       QLatin1Char('.') + extension);
    QFile original(path);
    if (!original.copy(copy))
        co_return notFiled(path, original.errorString());
    QString title = textForm(declaration.value(QStringLiteral("title")));
    if (title.isEmpty())
        title = source + QStringLiteral(" output");
    SaveRender options;
    options.kind = kind;
    options.extension = extension;
    options.width = pixels(declaration.value(QStringLiteral("width")));
    options.height = pixels(declaration.value(QStringLiteral("height")));
    const QString prompt = textForm(declaration.value(QStringLiteral("prompt")));
    if (!prompt.isEmpty())
        options.prompt = prompt;
    auto saving =
        MediaLibrary::saveRender(Clock::instance().now().toLocalTime(), copy, source, title, account, options);
    const std::optional<MediaItem> item = co_await std::move(saving);
    if (QFileInfo::exists(copy))
        QFile::remove(copy);
    if (!item)
        co_return notFiled(path, QStringLiteral("could not be filed into the library"));
    co_return QVariantMap{{QStringLiteral("filed"), true},        {QStringLiteral("kind"), item->kind},
                          {QStringLiteral("title"), item->title}, {QStringLiteral("libraryPath"), item->libraryPath},
                          {QStringLiteral("bytes"), item->bytes}, {QStringLiteral("originalPath"), path}};
}

} // namespace

QCoro::Task<std::optional<QVariantList>> CreativeMediaIngest::ingestFromResult(QVariantMap *result, QString source) {
    const QVariantList declarations = declarationsIn(result);
    if (declarations.isEmpty())
        co_return std::nullopt;
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return std::nullopt;
    QVariantList outcomes;
    for (const QVariant &declaration : declarations.mid(0, kMaxDeclarations)) {
        if (!isMap(declaration))
            continue;
        auto filing = ingestOne(declaration.toMap(), source, user->uid);
        const std::optional<QVariantMap> outcome = co_await std::move(filing);
        if (outcome)
            outcomes << *outcome;
    }
    if (outcomes.isEmpty())
        co_return std::nullopt;
    co_return outcomes;
}

} // namespace qm
