#include "features/main/view/search_agent/widgets/images/context_image_strip.h"

#include "features/main/view/search_agent/widgets/images/context_image_picker.h"
#include "foundation/async.h"

namespace qm {

ContextImageStripState::ContextImageStripState(QObject *parent) : QObject(parent) {}

ContextImageStripState::~ContextImageStripState() { *m_alive = false; }

void ContextImageStripState::setImages(const QStringList &images) {
    if (m_images == images)
        return;
    m_images = images;
    emit imagesChanged();
}

void ContextImageStripState::addPicked(const QList<QUrl> &files) {
    if (m_uploading)
        return;
    QStringList paths;
    for (const QUrl &file : files) {
        if (file.isLocalFile())
            paths.append(file.toLocalFile());
    }
    m_uploading = true;
    emit uploadingChanged();
    spawn(upload(paths));
}

QCoro::Task<void> ContextImageStripState::upload(QStringList files) {
    const std::shared_ptr<bool> alive = m_alive;
    QStringList added;
    try {
        added = co_await ContextImagePicker::addFromDevice(m_folder, m_scope, files);
    } catch (...) {
        added.clear();
    }
    // The strip left the screen meanwhile: nothing to tell.
    if (!*alive)
        co_return;
    if (!added.isEmpty())
        emit changed(m_images + added);
    m_uploading = false;
    emit uploadingChanged();
}

void ContextImageStripState::addChosen(const QStringList &addresses) {
    if (m_uploading || addresses.isEmpty())
        return;
    QStringList next = m_images;
    for (const QString &address : addresses) {
        if (!next.contains(address))
            next.append(address);
    }
    emit changed(next);
}

void ContextImageStripState::remove(int index) {
    if (index < 0 || index >= m_images.size())
        return;
    QStringList next = m_images;
    next.removeAt(index);
    emit changed(next);
}

} // namespace qm
