#include "services/chat/chat_attachment_uploader.h"

#include "core/screen_requests.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/agent/tools/attachment_library.h"
#include "utils/image_utils.h"

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace qm {

namespace {

struct Extension {
    const char *extension;
    const char *kind;
    const char *contentType;
};

constexpr Extension kExtensions[] = {
    {"jpg", "image", "image/jpeg"},      {"jpeg", "image", "image/jpeg"},      {"png", "image", "image/png"},
    {"webp", "image", "image/webp"},     {"gif", "image", "image/gif"},        {"bmp", "image", "image/bmp"},
    {"heic", "image", "image/heic"},     {"heif", "image", "image/heif"},      {"mp4", "video", "video/mp4"},
    {"mov", "video", "video/quicktime"}, {"m4v", "video", "video/x-m4v"},      {"webm", "video", "video/webm"},
    {"avi", "video", "video/x-msvideo"}, {"mkv", "video", "video/x-matroska"}, {"mp3", "audio", "audio/mpeg"},
    {"wav", "audio", "audio/wav"},       {"m4a", "audio", "audio/mp4"},        {"aac", "audio", "audio/aac"},
    {"ogg", "audio", "audio/ogg"},       {"flac", "audio", "audio/flac"},
};

ChatAttachmentUploader::Chooser &installedChooser() {
    static ChatAttachmentUploader::Chooser chooser;
    return chooser;
}

ChatAttachmentUploader::NoticeSink &installedNoticeSink() {
    static ChatAttachmentUploader::NoticeSink sink;
    return sink;
}

void showNotice(ChatNoticeKind kind, const QString &title, const QString &message) {
    if (const auto &sink = installedNoticeSink()) {
        sink(kind, title, message);
        return;
    }
    // Errors on red, warnings on orange; the snack bar picks the contrasting text.
    const QColor background =
        kind == ChatNoticeKind::error ? QColor(QStringLiteral("#FFD32F2F")) : QColor(QStringLiteral("#FFF57C00"));
    screens::showSnackbar(message, title, background);
}

// The desktop's picker: the system file dialog (through the desktop portal when the
// platform theme uses one). There is no camera capture on the desktop.
QCoro::Task<std::optional<QList<PickedChatFile>>> systemChooser(ChatAttachmentSource source) {
    if (source == ChatAttachmentSource::camera)
        throw std::runtime_error("no camera capture on this computer");
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("no file dialog without a widget application");
    QStringList patterns;
    for (const Extension &e : kExtensions) {
        if (source == ChatAttachmentSource::files || QLatin1String(e.kind) == QLatin1String("image"))
            patterns.append(QString::fromUtf8("*.") + QString::fromLatin1(e.extension));
    }
    const QString filter = (source == ChatAttachmentSource::gallery ? QString::fromUtf8("Images (")
                                                                    : QString::fromUtf8("Photos, videos and audio (")) +
                           patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    const QString folder = source == ChatAttachmentSource::gallery
                               ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                               : QString();
    const QStringList chosen = QFileDialog::getOpenFileNames(nullptr, QString(), folder, filter);
    if (chosen.isEmpty())
        co_return std::nullopt;
    QList<PickedChatFile> files;
    for (const QString &path : chosen) {
        if (path.isEmpty())
            continue;
        files.append(PickedChatFile{path, QFileInfo(path).fileName()});
    }
    co_return files;
}

std::optional<QString> signedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

QString storageName(const QString &name) {
    QString out = name;
    out.replace(QLatin1Char(' '), QLatin1Char('_'));
    return out;
}

// Uploads one task's object and gives its metadata, reporting progress while it runs.
QCoro::Task<platform::ObjectMetadata> runUpload(std::shared_ptr<platform::UploadTask> task,
                                                std::function<void(qint64, qint64)> onProgress) {
    QMetaObject::Connection connection;
    if (onProgress)
        connection = QObject::connect(task.get(), &platform::UploadTask::progress, task.get(),
                                      [onProgress](qint64 sent, qint64 total) { onProgress(sent, total); });
    try {
        const platform::ObjectMetadata metadata = co_await task->result();
        QObject::disconnect(connection);
        co_return metadata;
    } catch (...) {
        QObject::disconnect(connection);
        throw;
    }
}

} // namespace

void ChatAttachmentUploader::setChooser(Chooser chooser) { installedChooser() = std::move(chooser); }
void ChatAttachmentUploader::setNoticeSink(NoticeSink sink) { installedNoticeSink() = std::move(sink); }

std::optional<ChatAttachmentUploader::KindInfo> ChatAttachmentUploader::kindForExtension(const QString &extension) {
    const QString lower = extension.toLower();
    for (const Extension &e : kExtensions) {
        if (lower == QLatin1String(e.extension))
            return KindInfo{QString::fromLatin1(e.kind), QString::fromLatin1(e.contentType)};
    }
    return std::nullopt;
}

QStringList ChatAttachmentUploader::supportedExtensions() {
    QStringList out;
    for (const Extension &e : kExtensions)
        out.append(QString::fromLatin1(e.extension));
    return out;
}

QString cleanStorageUrl(const QString &url) {
    const QString host = QString::fromLatin1(kStorageServiceHost);
    const qsizetype at = url.indexOf(host + QStringLiteral(":443/"));
    if (at < 0)
        return url;
    QString out = url;
    out.remove(at + host.size(), 4);
    return out;
}

std::optional<QString> ChatAttachmentUploader::missedUploadsNotice(bool photos, int picked, int uploaded) {
    const int missed = picked - uploaded;
    if (missed < 1)
        return std::nullopt;
    QString text =
        QString::number(missed) + QLatin1Char(' ') + (photos ? QStringLiteral("photo") : QStringLiteral("file"));
    if (missed != 1)
        text += QLatin1Char('s');
    return text + QStringLiteral(" could not be uploaded. Try again.");
}

QCoro::Task<QList<PickedChatFile>> ChatAttachmentUploader::pick(ChatAttachmentSource source) {
    Chooser chooser = installedChooser() ? installedChooser() : Chooser(&systemChooser);
    std::optional<QList<PickedChatFile>> chosen;
    bool failed = false;
    try {
        chosen = co_await chooser(source);
    } catch (...) {
        failed = true;
        log::debug(QString::fromUtf8("ChatAttachmentUploader"),
                   QString::fromUtf8("picker failed: ") + log::describe(std::current_exception()));
    }
    if (failed) {
        const QString message = source == ChatAttachmentSource::camera
                                    ? QString::fromUtf8("Camera unavailable. Check the app's camera permission.")
                                    : QString::fromUtf8("Could not open the picker. Check the app's permissions.");
        showNotice(ChatNoticeKind::warning, QString::fromUtf8("Could not open"), message);
        co_return QList<PickedChatFile>();
    }
    if (!chosen)
        co_return QList<PickedChatFile>();
    QList<PickedChatFile> files;
    for (const PickedChatFile &file : *chosen) {
        if (file.path.isEmpty())
            continue;
        PickedChatFile named = file;
        if (source == ChatAttachmentSource::gallery)
            named.name = file.path.mid(file.path.lastIndexOf(QLatin1Char('\\')) + 1);
        files.append(named);
    }
    co_return files;
}

QCoro::Task<QList<UploadedChatAttachment>> ChatAttachmentUploader::upload(QList<PickedChatFile> files,
                                                                          Progress onProgress) {
    QList<UploadedChatAttachment> uploaded;
    const std::optional<QString> uid = signedInUid();
    if (!uid) {
        showNotice(ChatNoticeKind::error, QString::fromUtf8("Upload Failed"),
                   QString::fromUtf8("Please sign in to attach files."));
        co_return uploaded;
    }
    platform::ObjectStorage &storage = platform::Platform::instance().storage();
    const qsizetype n = files.size();
    for (qsizetype i = 0; i < n; ++i) {
        const PickedChatFile file = files.at(i);
        const qsizetype dot = file.name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            continue;
        const std::optional<KindInfo> info = kindForExtension(file.name.mid(dot + 1));
        if (!info)
            continue;
        const QFileInfo onDisk(file.path);
        if (!onDisk.exists() || !onDisk.isFile())
            continue;
        try {
            const bool image = info->kind == QLatin1String("image");
            QString localFile = file.path;
            QString contentType = info->contentType;
            if (image) {
                localFile = co_await ImageUtils::compressImage(file.path);
                contentType = QString::fromUtf8("image/jpeg");
            }
            const QString prefix = QString::number(Clock::instance().nowMs()) + QLatin1Char('_') + QString::number(i) +
                                   QLatin1Char('_') + storageName(file.name);
            const QString path = image ? QString::fromUtf8("agent_chat_images/%1/%2.jpg").arg(*uid, prefix)
                                       : QString::fromUtf8("agent_chat_media/%1/%2").arg(*uid, prefix);
            std::function<void(qint64, qint64)> progress;
            if (onProgress) {
                progress = [onProgress, i, n](qint64 sent, qint64 total) {
                    if (total <= 0)
                        return;
                    const double fraction = (double(i) + double(sent) / double(total)) / double(n);
                    onProgress(std::clamp(fraction, 0.0, 0.999));
                };
            }
            std::shared_ptr<platform::UploadTask> task = storage.putFile(path, localFile, contentType);
            const platform::ObjectMetadata metadata = co_await runUpload(task, progress);
            const QUrl address = co_await storage.downloadUrl(path);
            const QString url = cleanStorageUrl(address.toString());
            AttachmentLibrary::registerUpload(metadata.size, info->kind, contentType, file.name, path, url);
            uploaded.append(UploadedChatAttachment{url, file.name, info->kind, path, onDisk.size()});
        } catch (...) {
            log::debug(QString::fromUtf8("ChatAttachmentUploader"),
                       QString::fromUtf8("upload skipped: ") + log::describe(std::current_exception()));
        }
    }
    if (!uploaded.isEmpty() && onProgress)
        onProgress(1.0);
    co_return uploaded;
}

QCoro::Task<std::optional<UploadedChatAttachment>>
ChatAttachmentUploader::uploadImageBytes(QByteArray bytes, QString name, bool inLibrary) {
    if (bytes.isEmpty())
        co_return std::nullopt;
    const std::optional<QString> uid = signedInUid();
    if (!uid) {
        showNotice(ChatNoticeKind::error, QString::fromUtf8("Sign in to attach"),
                   QString::fromUtf8("Please sign in to paste an image."));
        co_return std::nullopt;
    }
    try {
        const QByteArray compressed = co_await ImageUtils::compressImageBytes(bytes);
        const QString path =
            QString::fromUtf8("agent_chat_images/%1/%2_paste.jpg").arg(*uid).arg(Clock::instance().nowMs());
        platform::ObjectStorage &storage = platform::Platform::instance().storage();
        std::shared_ptr<platform::UploadTask> task = storage.putData(path, compressed, QString::fromUtf8("image/jpeg"));
        const std::function<void(qint64, qint64)> noProgress;
        const platform::ObjectMetadata metadata = co_await runUpload(task, noProgress);
        const QUrl address = co_await storage.downloadUrl(path);
        const QString url = cleanStorageUrl(address.toString());
        if (inLibrary)
            AttachmentLibrary::registerUpload(metadata.size, QString::fromUtf8("image"),
                                              QString::fromUtf8("image/jpeg"), name, path, url);
        co_return UploadedChatAttachment{url, name, QString::fromUtf8("image"), path, qint64(compressed.size())};
    } catch (...) {
        log::debug(QString::fromUtf8("ChatAttachmentUploader"),
                   QString::fromUtf8("pasted image not uploaded: ") + log::describe(std::current_exception()));
        co_return std::nullopt;
    }
}

} // namespace qm
