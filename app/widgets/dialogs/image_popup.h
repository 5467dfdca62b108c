#pragma once
// The picture and media sheets: a bottom sheet over the navigator's current place
// with one choice ("Choose image" or "Choose file") that opens the system's file
// picker and hands the chosen file's local path back. Nothing is uploaded.
//
// The sheet yields nothing when the person cancels the picker, when the picker
// fails, when the sheet itself is dismissed (a tap above it, Escape) and when there
// is no current place to show it on. After a choice the sheet closes; a sheet that
// is already gone is not closed again.
//
// Pictures for the `picture` purpose are picked with limits: a copy at most 1080
// pixels wide and 1920 high, re-encoded as JPEG at quality 60 (PNG stays PNG),
// written to the cache folder. The `cover` purpose (an avatar's cover) keeps the
// file at full size.

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "widgets/dialogs/dialog_host.h"

class QJSEngine;
class QQmlEngine;

namespace qm {

class FileChooser;

enum class ImagePickPurpose { picture, cover };

struct MediaResult {
    QString path;
    bool isVideo = false;

    QVariantMap toMap() const;
    static std::optional<MediaResult> fromVariant(const QVariant &value);
    bool operator==(const MediaResult &) const = default;
};

// Whether path names a video: the text after its last "." (the whole text when it
// has none), in lower case, is one of mp4, mov, m4v, avi, mkv, webm, 3gp, hevc.
bool isVideoPath(const QString &path);

struct PickLimits {
    int quality = 60;
    int maxWidth = 1080;
    int maxHeight = 1920;
};

// The limits a purpose picks with (none: full size).
std::optional<PickLimits> pickLimitsFor(ImagePickPurpose purpose);

// Blocking: decodes the picture at path, scales it down to fit the limits (never
// up) and writes it into folder as "picked_<stamp>.jpg" (".png" for PNG input).
// nullopt when the file is not a picture this program can decode, or writing fails.
std::optional<QString> writeLimitedCopy(const QString &path, const PickLimits &limits, const QString &folder,
                                        qint64 stamp);

class ImagePopup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static ImagePopup &instance();
    static ImagePopup *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The picker in use (QuickFileChooser unless one was installed).
    static std::shared_ptr<FileChooser> fileChooser();
    // Installs a picker (nullptr: back to the default).
    static void setFileChooser(std::shared_ptr<FileChooser> chooser);

    // Open the sheets and return their routes (nullptr without a current place).
    // The route closes with the path (text) / the MediaResult map, or null.
    static DialogRoute *openImageBottomSheet(ImagePickPurpose purpose = ImagePickPurpose::picture);
    static DialogRoute *openMediaBottomSheet();

    static QCoro::Task<std::optional<QString>>
    showImageBottomSheet(ImagePickPurpose purpose = ImagePickPurpose::picture);
    static QCoro::Task<std::optional<MediaResult>> showMediaBottomSheet();

    // QML: purpose "picture" (default) or "cover"; onDone(path or null).
    Q_INVOKABLE qm::DialogRoute *showImageBottomSheet(const QString &purpose, const QJSValue &onDone = QJSValue());
    // QML, for a place inside a modal popup (a sheet would open under it): the file
    // picker at once, picked as the sheet picks; onDone(path or null) while place lives.
    Q_INVOKABLE void chooseImage(QObject *place, const QString &purpose, const QJSValue &onDone);
    // QML: onDone({path, isVideo} or null).
    Q_INVOKABLE qm::DialogRoute *showMediaBottomSheet(const QJSValue &onDone);

    // The folder limited copies are written to.
    static QString pickedImagesFolder();

private:
    ImagePopup() = default;
};

} // namespace qm
