#include "widgets/dialogs/image_popup.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/dialogs/file_chooser.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJSEngine>
#include <QQmlEngine>
#include <QStandardPaths>

namespace qm {

namespace {

enum class SheetKind { image, media };

// The picker's answer as a sheet's value: the path (a limited copy for pictures), the
// media map, or null when nothing was chosen. alive says whether anyone still waits.
QCoro::Task<QVariant> pickedValue(SheetKind kind, ImagePickPurpose purpose, QPointer<QQuickItem> place,
                                  std::function<bool()> alive) {
    FileChoiceRequest request;
    request.kind = kind == SheetKind::image ? FileChoiceRequest::Kind::image : FileChoiceRequest::Kind::media;
    request.title = kind == SheetKind::image ? QString::fromUtf8("Choose image") : QString::fromUtf8("Choose file");
    request.nameFilters = fileChoiceNameFilters(request.kind);
    request.startFolder = picturesFolder();
    request.place = place;

    std::shared_ptr<FileChooser> chooser = ImagePopup::fileChooser();
    std::optional<QString> chosen;
    try {
        QCoro::Task<std::optional<QString>> choosing = chooser->choose(request);
        chosen = co_await choosing;
    } catch (const std::exception &e) {
        log::print(log::tagged(QString::fromUtf8("picker"),
                               QString::fromUtf8("File picker failed: ") + QString::fromUtf8(e.what())));
        chosen.reset();
    }

    // Nobody waits for the file any more (the sheet was closed while the picker was
    // open): it is neither decoded nor copied.
    if (!alive())
        co_return QVariant();

    QVariant result;
    if (chosen && !chosen->isEmpty()) {
        if (kind == SheetKind::media) {
            result = MediaResult{*chosen, isVideoPath(*chosen)}.toMap();
        } else if (const auto limits = pickLimitsFor(purpose)) {
            const QString source = *chosen;
            const PickLimits pickLimits = *limits;
            const QString folder = ImagePopup::pickedImagesFolder();
            const qint64 stamp = Clock::instance().nowMs();
            auto job = [source, pickLimits, folder, stamp] {
                return writeLimitedCopy(source, pickLimits, folder, stamp);
            };
            QCoro::Task<std::optional<QString>> limiting = runOnWorker(std::move(job));
            const std::optional<QString> limited = co_await limiting;
            // A file this program cannot decode (say, HEIC) is handed over as it is.
            result = limited ? *limited : source;
        } else {
            result = *chosen;
        }
    }
    co_return result;
}

// Turns the picker's answer into the route's value (off the route, so a sheet that
// was dismissed meanwhile is simply not closed again).
QCoro::Task<void> pickInto(QPointer<DialogRoute> route, SheetKind kind, ImagePickPurpose purpose) {
    auto picking =
        pickedValue(kind, purpose, route ? route->item() : nullptr, [route] { return route && route->isOpen(); });
    const QVariant result = co_await std::move(picking);
    if (!route || !route->isOpen())
        co_return;
    DialogHost::maybeClose(route.data(), result);
}

void answerPicked(const QJSValue &onDone, QQuickItem *place, const QVariant &result) {
    QJSEngine *engine = place ? qjsEngine(place) : nullptr;
    if (!engine || !onDone.isCallable())
        return;
    QJSValueList args;
    args << (result.isNull() ? QJSValue(QJSValue::NullValue) : engine->toScriptValue(result));
    QJSValue out = QJSValue(onDone).call(args);
    if (out.isError())
        log::print(log::tagged(QStringLiteral("picker"), out.toString()));
}

// The picker at once, for a place with no sheet: its answer goes to onDone while the
// place is still there.
QCoro::Task<void> chooseInto(QPointer<QQuickItem> place, ImagePickPurpose purpose, QJSValue onDone) {
    auto picking = pickedValue(SheetKind::image, purpose, place, [place] { return !place.isNull(); });
    const QVariant result = co_await std::move(picking);
    if (place)
        answerPicked(onDone, place, result);
}

DialogRoute *openSheet(SheetKind kind, ImagePickPurpose purpose) {
    const QVariantMap properties{
        {QStringLiteral("label"),
         kind == SheetKind::image ? QStringLiteral("Choose image") : QStringLiteral("Choose file")},
    };
    DialogRoute *route = DialogHost::instance().open(
        DialogHost::instance().navigatorPlace(), QStringLiteral("widgets/dialogs/MediaPickerSheet.qml"), properties);
    if (!route)
        return nullptr;
    auto picking = std::make_shared<bool>(false);
    QObject::connect(route, &DialogRoute::pressed, route, [route, kind, purpose, picking](const QString &choice) {
        if (choice != QLatin1String("choose") || *picking)
            return;
        *picking = true;
        if (route->item())
            route->item()->setProperty("picking", true);
        spawn(pickInto(QPointer<DialogRoute>(route), kind, purpose));
    });
    return route;
}

void callWhenClosed(DialogRoute *route, const QJSValue &onDone) {
    if (!route || !onDone.isCallable())
        return;
    QPointer<QQuickItem> item = route->item();
    QObject::connect(route, &DialogRoute::closed, route, [onDone, item](const QVariant &result) {
        QJSEngine *engine = item ? qjsEngine(item) : nullptr;
        QJSValueList args;
        if (engine)
            args << (result.isNull() ? QJSValue(QJSValue::NullValue) : engine->toScriptValue(result));
        QJSValue out = QJSValue(onDone).call(args);
        if (out.isError())
            log::print(log::tagged(QStringLiteral("picker"), out.toString()));
    });
}

} // namespace

QVariantMap MediaResult::toMap() const {
    return {{QStringLiteral("path"), path}, {QStringLiteral("isVideo"), isVideo}};
}

std::optional<MediaResult> MediaResult::fromVariant(const QVariant &value) {
    if (value.metaType() != QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QString path = map.value(QStringLiteral("path")).toString();
    if (path.isEmpty())
        return std::nullopt;
    return MediaResult{path, map.value(QStringLiteral("isVideo")).toBool()};
}

bool isVideoPath(const QString &path) {
    static const QStringList kVideoExtensions{
        QStringLiteral("mp4"), QStringLiteral("mov"),  QStringLiteral("m4v"), QStringLiteral("avi"),
        QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("3gp"), QStringLiteral("hevc"),
    };
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString extension = (dot < 0 ? path : path.mid(dot + 1)).toLower();
    return kVideoExtensions.contains(extension);
}

std::optional<PickLimits> pickLimitsFor(ImagePickPurpose purpose) {
    if (purpose == ImagePickPurpose::cover)
        return std::nullopt;
    return PickLimits{};
}

std::optional<QString> writeLimitedCopy(const QString &path, const PickLimits &limits, const QString &folder,
                                        qint64 stamp) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > limits.maxWidth || image.height() > limits.maxHeight)
        image = image.scaled(limits.maxWidth, limits.maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const bool png = format == "png";
    const QString base = QStringLiteral("picked_") + QString::number(stamp);
    const QString suffix = png ? QStringLiteral(".png") : QStringLiteral(".jpg");
    QString target = QDir(folder).filePath(base + suffix);
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(base + QLatin1Char('_') + QString::number(n) + suffix);
    QImageWriter writer(target, png ? "png" : "jpeg");
    if (!png) {
        writer.setQuality(limits.quality);
        if (image.hasAlphaChannel())
            image = image.convertToFormat(QImage::Format_RGB32);
    }
    if (!writer.write(image))
        return std::nullopt;
    return target;
}

ImagePopup &ImagePopup::instance() {
    return StaticService<ImagePopup>::instance([] { return new ImagePopup(); });
}

ImagePopup *ImagePopup::create(QQmlEngine *, QJSEngine *) {
    ImagePopup *self = &instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

std::shared_ptr<FileChooser> ImagePopup::fileChooser() {
    return StaticService<FileChooser>::shared([] { return new QuickFileChooser(); });
}

void ImagePopup::setFileChooser(std::shared_ptr<FileChooser> chooser) {
    StaticService<FileChooser>::install(std::move(chooser));
}

QString ImagePopup::pickedImagesFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("picked_images"));
}

DialogRoute *ImagePopup::openImageBottomSheet(ImagePickPurpose purpose) { return openSheet(SheetKind::image, purpose); }

DialogRoute *ImagePopup::openMediaBottomSheet() { return openSheet(SheetKind::media, ImagePickPurpose::picture); }

QCoro::Task<std::optional<QString>> ImagePopup::showImageBottomSheet(ImagePickPurpose purpose) {
    DialogRoute *route = openImageBottomSheet(purpose);
    if (!route)
        co_return std::nullopt;
    QCoro::Task<QVariant> pending = route->result();
    const QVariant result = co_await pending;
    if (result.metaType() != QMetaType::fromType<QString>() || result.toString().isEmpty())
        co_return std::nullopt;
    co_return result.toString();
}

QCoro::Task<std::optional<MediaResult>> ImagePopup::showMediaBottomSheet() {
    DialogRoute *route = openMediaBottomSheet();
    if (!route)
        co_return std::nullopt;
    QCoro::Task<QVariant> pending = route->result();
    const QVariant result = co_await pending;
    co_return MediaResult::fromVariant(result);
}

DialogRoute *ImagePopup::showImageBottomSheet(const QString &purpose, const QJSValue &onDone) {
    DialogRoute *route =
        openImageBottomSheet(purpose == QLatin1String("cover") ? ImagePickPurpose::cover : ImagePickPurpose::picture);
    callWhenClosed(route, onDone);
    return route;
}

void ImagePopup::chooseImage(QObject *place, const QString &purpose, const QJSValue &onDone) {
    spawn(chooseInto(QPointer<QQuickItem>(qobject_cast<QQuickItem *>(place)),
                     purpose == QLatin1String("cover") ? ImagePickPurpose::cover : ImagePickPurpose::picture, onDone));
}

DialogRoute *ImagePopup::showMediaBottomSheet(const QJSValue &onDone) {
    DialogRoute *route = openMediaBottomSheet();
    callWhenClosed(route, onDone);
    return route;
}

} // namespace qm
