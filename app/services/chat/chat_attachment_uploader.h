#pragma once
// Photos, videos and audio files for a chat message: picking them, uploading them to
// the account's folders in object storage (with progress), announcing each upload to
// the agent's attachment library, and uploading an image pasted from the clipboard.
//
// Storage layout (uid the signed-in account, ms the time the file's upload starts,
// i its position in the picked list):
//   picked image   agent_chat_images/<uid>/<ms>_<i>_<name>.jpg   image/jpeg (compressed when large)
//   video, audio   agent_chat_media/<uid>/<ms>_<i>_<name>         by extension
//   pasted image   agent_chat_images/<uid>/<ms>_paste.jpg        image/jpeg
// where name is the picked file's name with blanks turned into "_".

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// Where to pick from. On the desktop both composers pick with files.
enum class ChatAttachmentSource { camera, gallery, files };

struct PickedChatFile {
    QString path; // full path
    QString name; // the file name as shown
    bool operator==(const PickedChatFile &other) const = default;
};

struct UploadedChatAttachment {
    QString url; // cleaned download address
    QString name;
    QString kind;        // "image", "video" or "audio"
    QString storagePath; // full object path
    qint64 sizeBytes = 0;
    bool operator==(const UploadedChatAttachment &other) const = default;
};

// A transient notice for the person.
enum class ChatNoticeKind { error, warning };

class ChatAttachmentUploader {
public:
    struct KindInfo {
        QString kind;
        QString contentType;
    };

    // The files chosen for a source; nullopt when the person cancelled. Throws when
    // the picker cannot open.
    using Chooser = std::function<QCoro::Task<std::optional<QList<PickedChatFile>>>(ChatAttachmentSource source)>;
    using NoticeSink = std::function<void(ChatNoticeKind kind, const QString &title, const QString &message)>;
    using Progress = std::function<void(double fraction)>;

    // The picked files; empty when cancelled or when the picker cannot open (a
    // warning notice says so).
    static QCoro::Task<QList<PickedChatFile>> pick(ChatAttachmentSource source);

    // Uploads the files one after another and gives those uploaded, in the picked
    // order; files that could not be uploaded are left out silently. onProgress gets
    // fractions from 0 to 0.999 while running and 1.0 after at least one upload.
    static QCoro::Task<QList<UploadedChatAttachment>> upload(QList<PickedChatFile> files, Progress onProgress = {});

    // Uploads a pasted image; none when the bytes are empty or anything fails.
    static QCoro::Task<std::optional<UploadedChatAttachment>>
    uploadImageBytes(QByteArray bytes, QString name = QStringLiteral("Pasted image"), bool inLibrary = true);

    // "<n> photo(s)/file(s) could not be uploaded. Try again." or none.
    static std::optional<QString> missedUploadsNotice(bool photos, int picked, int uploaded);

    // Kind and content type by lower-cased extension (the 20 supported ones).
    static std::optional<KindInfo> kindForExtension(const QString &extension);
    static QStringList supportedExtensions();

    // Seams: the chooser (default: the system file dialog; no camera on the desktop)
    // and where notices go (default: the application's snack bar). Empty restores.
    static void setChooser(Chooser chooser);
    static void setNoticeSink(NoticeSink sink);
};

// The host of the object storage service's download addresses.
inline constexpr const char *kStorageServiceHost = "firebasestorage.googleapis.com";

// The download address with the explicit ":443" after the storage service's host
// removed (its first occurrence followed by "/"); any other address unchanged.
QString cleanStorageUrl(const QString &url);

} // namespace qm
