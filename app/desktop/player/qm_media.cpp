#include "desktop/player/qm_media.h"

#include <cmath>

namespace qm {

QString qmFormatDuration(qint64 ms) {
    const qint64 s = ms > 0 ? ms / 1000 : 0;
    const qint64 h = s / 3600;
    const qint64 m = (s % 3600) / 60;
    const QString ss = QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
    if (h == 0)
        return QStringLiteral("%1:%2").arg(m).arg(ss);
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
}

QmMediaGridLayout qmMediaGridLayout(double width, double maxTileWidth, double crossSpacing, double aspectRatio) {
    QmMediaGridLayout grid;
    const double step = maxTileWidth + crossSpacing;
    grid.columns = step > 0 ? qMax(1, int(std::ceil(width / step))) : 1;
    grid.tileWidth = qMax(0.0, (width - crossSpacing * (grid.columns - 1)) / grid.columns);
    grid.tileHeight = aspectRatio > 0 ? grid.tileWidth / aspectRatio : 0;
    return grid;
}

QVariantMap QmMedia::gridLayout(double width, double maxTileWidth, double crossSpacing, double aspectRatio) {
    const QmMediaGridLayout grid = qmMediaGridLayout(width, maxTileWidth, crossSpacing, aspectRatio);
    return {{QStringLiteral("columns"), grid.columns},
            {QStringLiteral("tileWidth"), grid.tileWidth},
            {QStringLiteral("tileHeight"), grid.tileHeight}};
}

} // namespace qm
