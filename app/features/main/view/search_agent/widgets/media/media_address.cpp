#include "features/main/view/search_agent/widgets/media/media_address.h"

#include "services/requests/review_media.h"

#include <QFileInfo>
#include <QUrl>

#include <cmath>

namespace qm {

std::optional<QString> resolveMediaUrl(const QString &address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty() || isLocalMachineMedia(trimmed))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return trimmed;
    if (scheme == QLatin1String("file") && isOurStorageUrl(trimmed))
        return trimmed;
    return std::nullopt;
}

QString ownStorageFile(const QString &address) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isLocalFile() || !isOurStorageUrl(trimmed))
        return {};
    return QFileInfo(url.toLocalFile()).canonicalFilePath();
}

bool isLocalMachineMedia(const QString &address) { return address.trimmed().startsWith(QLatin1Char('/')); }

bool isDisplayableImageUrl(const QString &address) {
    const std::optional<QString> resolved = resolveMediaUrl(address);
    if (!resolved)
        return false;
    const QUrl url(*resolved);
    const QString path = (url.isValid() && !url.path().isEmpty() ? url.path() : *resolved).toLower();
    static const char *const videoEndings[] = {".mp4", ".mov", ".webm", ".m4v", ".mkv", ".avi"};
    for (const char *ending : videoEndings) {
        if (path.endsWith(QLatin1String(ending)))
            return false;
    }
    return true;
}

int decodeWidthFor(double devicePixelRatio, double logicalWidth) {
    const double ratio = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 2.0;
    const double pixels = std::isfinite(logicalWidth) ? std::round(logicalWidth * ratio) : 64.0;
    return int(std::clamp(pixels, 64.0, 2048.0));
}

QString MediaAddress::playSource(const QString &address) const {
    const std::optional<QString> resolved = resolveMediaUrl(address);
    if (!resolved)
        return {};
    const QUrl url(*resolved);
    return url.isLocalFile() ? url.toLocalFile() : *resolved;
}

bool MediaAddress::isOwnStorage(const QString &address) const { return isOurStorageUrl(address.trimmed()); }

QString mediaClockText(qint64 seconds) {
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace qm
