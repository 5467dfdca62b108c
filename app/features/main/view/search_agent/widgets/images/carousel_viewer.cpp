#include "features/main/view/search_agent/widgets/images/carousel_viewer.h"

#include "features/main/view/search_agent/widgets/images/context_image_picker.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/publishing/reviews/action_required_service.h"

#include <cmath>

namespace qm {

namespace {

CarouselBackend defaultCarouselBackend() {
    CarouselBackend backend;
    backend.slideInfo = [](QString id) { return ActionRequiredService::carouselSlideInfo(std::move(id)); };
    backend.regenerate = [](QString id, int slot, QString headline, QString prompt, QString sticker,
                            QStringList references) {
        return ActionRequiredService::regenerateCarouselSlide(
            std::move(id), slot, std::move(headline), std::move(prompt), std::move(sticker), std::move(references));
    };
    return backend;
}

CarouselBackend &carouselBackend() {
    static CarouselBackend backend = defaultCarouselBackend();
    return backend;
}

QString slideText(const QVariantMap &slide, const char *key) {
    const QVariant v = slide.value(QLatin1String(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

} // namespace

std::optional<QVariantMap> carouselSlideFor(const std::optional<QVariantMap> &info, int slot) {
    if (!info)
        return std::nullopt;
    const QVariant slides = info->value(QStringLiteral("slides"));
    if (slides.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    for (const QVariant &s : slides.toList()) {
        if (s.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant n = s.toMap().value(QStringLiteral("slot"));
        bool ok = false;
        const double value = n.toDouble(&ok);
        if (ok && n.typeId() != QMetaType::QString && int(std::trunc(value)) == slot)
            return s.toMap();
    }
    return std::nullopt;
}

QString carouselRoleLabel(const QString &role) {
    if (role == QLatin1String("identity"))
        return QStringLiteral("Identity");
    if (role == QLatin1String("prior_slide"))
        return QStringLiteral("Previous slide");
    if (role == QLatin1String("user_reference"))
        return QStringLiteral("Your reference");
    return QStringLiteral("Reference");
}

// ---- the viewer ----------------------------------------------------------------------------------

CarouselViewerState::CarouselViewerState(QObject *parent) : QObject(parent), m_poll(std::make_unique<Timer>()) {
    connect(m_poll.get(), &Timer::timeout, this, [this] { spawn(poll()); });
}

CarouselViewerState::~CarouselViewerState() { *m_alive = false; }

void CarouselViewerState::setBackend(CarouselBackend backend) { carouselBackend() = std::move(backend); }
void CarouselViewerState::resetBackend() { carouselBackend() = defaultCarouselBackend(); }

void CarouselViewerState::setUrls(const QStringList &urls) {
    m_urls = urls;
    m_index = m_urls.isEmpty() ? 0 : std::clamp(m_askedIndex, 0, int(m_urls.size() - 1));
    Q_EMIT urlsChanged();
    Q_EMIT changed();
}

void CarouselViewerState::setIndex(int index) {
    m_askedIndex = index;
    const int clamped = m_urls.isEmpty() ? 0 : std::clamp(index, 0, int(m_urls.size() - 1));
    if (clamped == m_index)
        return;
    m_index = clamped;
    Q_EMIT changed();
}

void CarouselViewerState::setReviewId(const QString &id) {
    m_reviewId = id;
    Q_EMIT changed();
}

void CarouselViewerState::close() {
    *m_alive = false;
    m_alive = std::make_shared<bool>(true);
    m_poll->stop();
    m_regenerating.reset();
    m_info.reset();
    m_loading = false;
    Q_EMIT changed();
}

QString CarouselViewerState::counter() const {
    return QString::number(m_index + 1) + QStringLiteral(" / ") +
           QString::number(std::max<qsizetype>(1, m_urls.size()));
}

QCoro::Task<std::optional<QVariantMap>> CarouselViewerState::ensureSlideInfo(bool force) {
    const std::shared_ptr<bool> alive = m_alive;
    if ((m_info && !force) || m_loading) {
        const std::optional<QVariantMap> held = m_info;
        co_return held;
    }
    m_loading = true;
    std::optional<QVariantMap> info;
    try {
        auto reading = carouselBackend().slideInfo(m_reviewId);
        info = co_await std::move(reading);
    } catch (...) {
        if (*alive)
            m_loading = false;
        throw;
    }
    if (*alive) {
        m_info = info;
        m_loading = false;
    }
    co_return info;
}

QCoro::Task<std::optional<QString>> CarouselViewerState::submit(int slot, QString prompt, QString headline,
                                                                QString sticker, QStringList references) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString old = slot >= 0 && slot < m_urls.size() ? m_urls.at(slot) : QString();
    auto asking = carouselBackend().regenerate(m_reviewId, slot, headline, prompt, sticker, references);
    const std::optional<QString> answer = co_await std::move(asking);
    if (!answer && *alive) {
        m_regenerating = slot;
        Q_EMIT changed();
        startPolling(slot, old);
    }
    co_return answer;
}

void CarouselViewerState::startPolling(int, QString oldAddress) {
    m_poll->stop();
    m_polls = 0;
    m_oldAddress = oldAddress;
    m_poll->startPeriodic(kPollMs);
}

QCoro::Task<void> CarouselViewerState::poll() {
    const std::shared_ptr<bool> alive = m_alive;
    ++m_polls;
    if (!m_regenerating || m_polls > kPollLimit) {
        m_poll->stop();
        m_regenerating.reset();
        Q_EMIT changed();
        co_return;
    }
    const int slot = *m_regenerating;
    std::optional<QVariantMap> info;
    try {
        auto reading = ensureSlideInfo(true);
        info = co_await std::move(reading);
    } catch (...) {
        co_return;
    }
    if (!*alive || !info || !m_regenerating || *m_regenerating != slot)
        co_return;
    const std::optional<QVariantMap> slide = carouselSlideFor(info, slot);
    const QString address = slide ? slideText(*slide, "image_url") : QString();
    const QVariant regen = info->value(QStringLiteral("regen_slot"));
    if (!address.isEmpty() && address != m_oldAddress && (!regen.isValid() || regen.isNull())) {
        m_poll->stop();
        if (slot >= 0 && slot < m_urls.size())
            m_urls[slot] = address;
        m_regenerating.reset();
        Q_EMIT urlsChanged();
        Q_EMIT changed();
    }
}

// ---- the prompt sheet ----------------------------------------------------------------------------

CarouselPromptSheetState::CarouselPromptSheetState(QObject *parent) : QObject(parent) {}
CarouselPromptSheetState::~CarouselPromptSheetState() { *m_alive = false; }

QObject *CarouselPromptSheetState::viewer() const { return m_viewer.data(); }

void CarouselPromptSheetState::setViewer(QObject *viewer) {
    m_viewer = qobject_cast<CarouselViewerState *>(viewer);
    Q_EMIT changed();
}

QVariantList CarouselPromptSheetState::references() const {
    QVariantList out;
    for (const QString &url : m_added)
        out.append(QVariantMap{{"url", url}, {"label", QStringLiteral("Your reference")}, {"removable", true}});
    for (const QVariant &r : m_existing) {
        const QVariantMap map = r.toMap();
        out.append(QVariantMap{{"url", map.value(QStringLiteral("url")).toString()},
                               {"label", carouselRoleLabel(map.value(QStringLiteral("role")).toString())},
                               {"removable", false}});
    }
    return out;
}

void CarouselPromptSheetState::open() {
    ++m_generation;
    m_loaded = false;
    m_prompt.clear();
    m_headline.clear();
    m_sticker.clear();
    m_existing.clear();
    m_added.clear();
    m_error.clear();
    m_submitting = false;
    m_slot = m_viewer ? m_viewer->index() : 0;
    Q_EMIT changed();
    Q_EMIT loadedFields();
    spawn(load(m_generation));
}

QCoro::Task<void> CarouselPromptSheetState::load(quint64 generation) {
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<CarouselViewerState> viewer = m_viewer;
    std::optional<QVariantMap> info;
    if (viewer) {
        try {
            auto reading = viewer->ensureSlideInfo();
            info = co_await std::move(reading);
        } catch (...) {
        }
    }
    if (!*alive || generation != m_generation)
        co_return;
    if (const auto slide = carouselSlideFor(info, m_slot)) {
        m_prompt = slideText(*slide, "scene_prompt");
        m_headline = slideText(*slide, "headline");
        m_sticker = slideText(*slide, "sticker");
        for (const QVariant &r : slide->value(QStringLiteral("references")).toList()) {
            if (r.typeId() == QMetaType::QVariantMap)
                m_existing.append(r);
        }
    }
    m_loaded = true;
    Q_EMIT loadedFields();
    Q_EMIT changed();
}

void CarouselPromptSheetState::addPicked(const QList<QUrl> &files) {
    if (m_uploading || files.isEmpty())
        return;
    QStringList paths;
    for (const QUrl &f : files)
        paths.append(f.isLocalFile() ? f.toLocalFile() : f.toString());
    m_uploading = true;
    Q_EMIT changed();
    spawn(upload(paths));
}

QCoro::Task<void> CarouselPromptSheetState::upload(QStringList files) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString scope = QStringLiteral("regen_") + (m_viewer ? m_viewer->reviewId() : QString());
    QStringList stored;
    try {
        auto uploading = ContextImagePicker::addFromDevice(QStringLiteral("idea_references"), scope, files);
        stored = co_await std::move(uploading);
    } catch (...) {
    }
    if (!*alive)
        co_return;
    m_added.append(stored);
    m_uploading = false;
    Q_EMIT changed();
}

void CarouselPromptSheetState::removeNew(int index) {
    if (index < 0 || index >= m_added.size())
        return;
    m_added.removeAt(index);
    Q_EMIT changed();
}

void CarouselPromptSheetState::submit(const QString &prompt, const QString &headline, const QString &sticker) {
    if (m_submitting || !m_viewer)
        return;
    m_submitting = true;
    m_error.clear();
    Q_EMIT changed();
    spawn(send(prompt, headline, sticker));
}

QCoro::Task<void> CarouselPromptSheetState::send(QString prompt, QString headline, QString sticker) {
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<CarouselViewerState> viewer = m_viewer;
    std::optional<QString> answer = QStringLiteral("Regenerate failed");
    if (viewer) {
        try {
            auto asking = viewer->submit(m_slot, prompt, headline, sticker, m_added);
            answer = co_await std::move(asking);
        } catch (...) {
        }
    }
    if (!*alive)
        co_return;
    m_submitting = false;
    if (answer)
        m_error = *answer;
    Q_EMIT changed();
    if (!answer)
        Q_EMIT accepted();
}

} // namespace qm
