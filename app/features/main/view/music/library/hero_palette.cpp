#include "features/main/view/music/library/hero_palette.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/requests/review_media.h"
#include "utils/http_fetch.h"

#include <QHash>
#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace qm {

namespace {

QHash<QString, std::pair<QColor, QColor>> &paletteCache() {
    static QHash<QString, std::pair<QColor, QColor>> cache;
    return cache;
}

struct Box {
    QList<QRgb> pixels;
    int channel = 0; // the widest channel: 0 red, 1 green, 2 blue
    int range = 0;
    void measure() {
        int lo[3] = {255, 255, 255};
        int hi[3] = {0, 0, 0};
        for (QRgb p : pixels) {
            const int c[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], c[i]);
                hi[i] = std::max(hi[i], c[i]);
            }
        }
        range = -1;
        for (int i = 0; i < 3; ++i) {
            if (hi[i] - lo[i] > range) {
                range = hi[i] - lo[i];
                channel = i;
            }
        }
    }
    QColor average() const {
        qint64 sum[3] = {0, 0, 0};
        for (QRgb p : pixels) {
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
        }
        const qint64 n = std::max<qint64>(1, pixels.size());
        return QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
    }
};

int channelOf(QRgb p, int channel) {
    switch (channel) {
    case 0:
        return qRed(p);
    case 1:
        return qGreen(p);
    default:
        return qBlue(p);
    }
}

} // namespace

QList<std::pair<QColor, int>> HeroPalette::quantise(const QImage &sample, int maxColours) {
    QList<std::pair<QColor, int>> colours;
    if (sample.isNull() || maxColours <= 0)
        return colours;
    const QImage rgb = sample.convertToFormat(QImage::Format_ARGB32);
    Box all;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (qAlpha(line[x]) >= 125)
                all.pixels.append(line[x]);
        }
    }
    if (all.pixels.isEmpty())
        return colours;
    all.measure();
    QList<Box> boxes{all};
    while (boxes.size() < maxColours) {
        // Split the box with the widest spread at the median of that channel.
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) {
            return a.range * qint64(a.pixels.size()) < b.range * qint64(b.pixels.size());
        });
        if (widest->range <= 0 || widest->pixels.size() < 2)
            break;
        Box box = *widest;
        boxes.erase(widest);
        const int channel = box.channel;
        std::sort(box.pixels.begin(), box.pixels.end(),
                  [channel](QRgb a, QRgb b) { return channelOf(a, channel) < channelOf(b, channel); });
        const qsizetype half = box.pixels.size() / 2;
        Box low;
        Box high;
        low.pixels = box.pixels.mid(0, half);
        high.pixels = box.pixels.mid(half);
        low.measure();
        high.measure();
        boxes << low << high;
    }
    for (const Box &box : boxes)
        colours.append({box.average(), int(box.pixels.size())});
    std::stable_sort(colours.begin(), colours.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return colours;
}

HeroColours HeroPalette::extract(const QImage &image) {
    HeroColours result;
    if (image.isNull())
        return result;
    const QImage sample = image.scaled(kSampleEdge, kSampleEdge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto colours = quantise(sample, kMaxColours);
    if (colours.isEmpty())
        return result;
    result.dominant = colours.first().first;
    for (const auto &[colour, count] : colours) {
        const double s = colour.hslSaturationF();
        const double l = colour.lightnessF();
        if (!result.vibrant && s >= 0.35 && l >= 0.3 && l <= 0.75)
            result.vibrant = colour;
        if (!result.muted && s < 0.35 && l >= 0.3 && l <= 0.7)
            result.muted = colour;
    }
    return result;
}

int HeroPalette::artworkDecodeEdge(double edge, std::optional<double> devicePixelRatio) {
    const double ratio = devicePixelRatio.value_or(3.0);
    return std::clamp(static_cast<int>(std::lround(edge * ratio)), 48, 1024);
}

std::optional<std::pair<QColor, QColor>> HeroPalette::cached(const QString &key) {
    const auto it = paletteCache().constFind(key);
    if (it == paletteCache().constEnd())
        return std::nullopt;
    return *it;
}

void HeroPalette::remember(const QString &key, const QColor &dominant, const QColor &accent) {
    paletteCache().insert(key, {dominant, accent});
}

void HeroPalette::clearCacheForTests() { paletteCache().clear(); }

// ---------------------------------------------------------------- the hero's step

HeroPaletteState::HeroPaletteState(QObject *parent) : QObject(parent) { schedule(); }

HeroPaletteState::~HeroPaletteState() { *m_alive = false; }

void HeroPaletteState::setArtworkUrl(const QString &url) {
    if (url == m_artworkUrl)
        return;
    m_artworkUrl = url;
    Q_EMIT inputsChanged();
    schedule();
}

void HeroPaletteState::setFileUrl(const QString &url) {
    if (url == m_fileUrl)
        return;
    m_fileUrl = url;
    Q_EMIT inputsChanged();
    schedule();
}

void HeroPaletteState::setEmbeddedArt(const QByteArray &bytes) {
    if (bytes == m_embedded)
        return;
    m_embedded = bytes;
    Q_EMIT inputsChanged();
    schedule();
}

void HeroPaletteState::schedule() {
    // Several inputs set together make one step.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            spawn(extractPalette());
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> HeroPaletteState::extractPalette() {
    const QString key = !m_artworkUrl.trimmed().isEmpty() ? m_artworkUrl.trimmed() : m_fileUrl.trimmed();
    if (key == m_key && m_resolved)
        co_return;
    m_key = key;
    const int generation = ++m_generation;
    if (const auto pair = HeroPalette::cached(key)) {
        m_dominant = pair->first;
        m_accent = pair->second;
        m_resolved = true;
        Q_EMIT changed();
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    QByteArray bytes = m_embedded;
    const QString artwork = m_artworkUrl.trimmed();
    if (bytes.isEmpty() && artwork.isEmpty()) {
        m_resolved = true;
        Q_EMIT changed();
        co_return;
    }
    try {
        if (bytes.isEmpty()) {
            const QString stored = ourStoragePath(artwork);
            if (!stored.isEmpty()) {
                auto reading = platform::Platform::instance().storage().getData(stored);
                bytes = co_await std::move(reading);
            } else {
                auto fetching = httpGet(QUrl(artwork), 15'000);
                const HttpFetchResult fetched = co_await std::move(fetching);
                if (fetched.statusCode != 200)
                    throw std::runtime_error("the picture answered " + std::to_string(fetched.statusCode));
                bytes = fetched.body;
            }
        }
        // Bytes that are no picture are a failure; a picture without any colour to take
        // (all of it transparent) gives the hero none.
        auto job = [bytes]() -> std::optional<HeroColours> {
            const QImage image = QImage::fromData(bytes);
            if (image.isNull())
                return std::nullopt;
            return HeroPalette::extract(image);
        };
        const std::optional<HeroColours> read = co_await runOnWorker(std::move(job));
        if (!*alive || generation != m_generation)
            co_return;
        if (!read)
            throw std::runtime_error("the picture could not be read");
        const HeroColours &colours = *read;
        const std::optional<QColor> accent = colours.accent();
        if (colours.dominant && accent)
            HeroPalette::remember(key, *colours.dominant, *accent);
        m_dominant = colours.dominant;
        m_accent = accent;
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("music-hero"), QStringLiteral("palette not taken: ") + QString::fromUtf8(e.what()));
        if (!*alive || generation != m_generation)
            co_return;
    }
    m_resolved = true;
    Q_EMIT changed();
}

} // namespace qm
