#include "features/story/story_picture.h"

#include "features/story/story_records.h"
#include "features/story/story_service.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "widgets/dialogs/file_chooser.h"
#include "widgets/dialogs/image_popup.h"
#include "widgets/toast/qm_toast.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace qm::story {

std::optional<QString> writeStoryPictureCopy(const QString &path, const QString &folder, qint64 stamp) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const bool png = reader.format().toLower() == "png";
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const PickLimits limits = pickLimitsFor(ImagePickPurpose::picture).value_or(PickLimits{});
    if (image.width() > limits.maxWidth || image.height() > limits.maxHeight)
        image = image.scaled(limits.maxWidth, limits.maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A fresh image carries none of the original's text keys (a PNG's own metadata).
    QImage clean(image.size(), png ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    clean.fill(png ? Qt::transparent : Qt::white);
    {
        QPainter painter(&clean);
        painter.drawImage(0, 0, image);
    }
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QString base = QStringLiteral("story_") + QString::number(stamp);
    const QString suffix = png ? QStringLiteral(".png") : QStringLiteral(".jpg");
    QString target = QDir(folder).filePath(base + suffix);
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = QDir(folder).filePath(base + QLatin1Char('_') + QString::number(n) + suffix);
    QImageWriter writer(target, png ? "png" : "jpeg");
    if (!png)
        writer.setQuality(limits.quality);
    if (!writer.write(clean))
        return std::nullopt;
    return target;
}

QCoro::Task<std::optional<QString>> pickStoryPicture(QPointer<QQuickItem> place) {
    FileChoiceRequest request;
    request.kind = FileChoiceRequest::Kind::image;
    request.title = QStringLiteral("Choose image");
    request.nameFilters = fileChoiceNameFilters(request.kind);
    request.startFolder = picturesFolder();
    request.place = place;
    const std::shared_ptr<FileChooser> chooser = ImagePopup::fileChooser();
    auto choosing = chooser->choose(request);
    const std::optional<QString> chosen = co_await std::move(choosing);
    if (!chosen || chosen->isEmpty())
        co_return std::nullopt;
    const QString source = *chosen;
    const QString folder = ImagePopup::pickedImagesFolder();
    const qint64 stamp = Clock::instance().nowMs();
    auto limiting = runOnWorker([source, folder, stamp] { return writeStoryPictureCopy(source, folder, stamp); });
    const std::optional<QString> copy = co_await std::move(limiting);
    // Only a picture read and written again goes out: never the file as it is.
    if (!copy) {
        log::debug(QStringLiteral("[story] not a picture this program can read: ") + source);
        throw StoryEditError(QStringLiteral("That picture could not be uploaded."));
    }
    co_return copy;
}

StoryPictureActionsModel::StoryPictureActionsModel(QObject *parent) : QObject(parent) {}

StoryPictureActionsModel::~StoryPictureActionsModel() { m_closed = true; }

void StoryPictureActionsModel::setKind(const QString &kind) {
    const bool scene = kind == QLatin1String("scenario");
    if (scene == m_scene)
        return;
    m_scene = scene;
    Q_EMIT kindChanged();
}

void StoryPictureActionsModel::setEntityId(const QString &id) {
    if (id == m_id)
        return;
    m_id = id;
    Q_EMIT kindChanged();
}

QString StoryPictureActionsModel::drawLabel() const {
    return m_starting ? QStringLiteral("Starting\u2026") : QStringLiteral("Draw a new one");
}

void StoryPictureActionsModel::draw() {
    if (m_starting || m_closed || m_id.isEmpty())
        return;
    spawn(drawTask());
}

QCoro::Task<void> StoryPictureActionsModel::drawTask() {
    const std::weak_ptr<int> guard = m_guard;
    m_starting = true;
    Q_EMIT startingChanged();
    QString said;
    try {
        auto redrawing = StoryService::redrawPicture(m_scene ? StoryKind::scenario : StoryKind::character, m_id);
        co_await std::move(redrawing);
        said = QString::fromUtf8(kStarted);
    } catch (const StoryEditError &e) {
        said = e.message();
    } catch (const std::exception &) {
        said = QString::fromUtf8(kNotStarted);
    }
    // The toast tells the person what became of the request even after the editor
    // closed (then on the window's own toast); the buttons only change while they are
    // shown.
    if (guard.expired() || m_closed) {
        QmToast::instance().showInfoToast(said);
        co_return;
    }
    showToast(said);
    m_starting = false;
    Q_EMIT startingChanged();
}

void StoryPictureActionsModel::showToast(const QString &text) {
    m_toast = text;
    ++m_toastSerial;
    Q_EMIT toastChanged();
}

} // namespace qm::story
