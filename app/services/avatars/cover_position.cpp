#include "services/avatars/cover_position.h"

#include <QHashFunctions>
#include <QLocale>
#include <QRectF>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

std::optional<double> coverNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double number = value.toDouble();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        const double number = text.toDouble(&ok);
        return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QString coverDecimal(double value) {
    // The shortest decimal that reads back as the same number (33.3, not 33.299999999999997),
    // written out in full: 0.0001, not 1e-04.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

std::optional<CoverPosition> CoverPosition::parse(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const std::optional<double> x = coverNumber(map.value(QStringLiteral("x")));
    const std::optional<double> y = coverNumber(map.value(QStringLiteral("y")));
    const QVariant zoomValue = map.value(QStringLiteral("zoom"));
    const std::optional<double> zoom =
        !zoomValue.isValid() || zoomValue.isNull() ? std::optional<double>(1.0) : coverNumber(zoomValue);
    if (!x || !y || !zoom)
        return std::nullopt;
    return CoverPosition(std::clamp(*x, 0.0, 100.0), std::clamp(*y, 0.0, 100.0), std::clamp(*zoom, 1.0, 3.0));
}

QRectF CoverPosition::frame(QSizeF picture, QSizeF box) const {
    if (picture.isEmpty() || box.isEmpty())
        return QRectF(QPointF(0, 0), box);
    const double cover = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF covering = picture * cover;
    const QPointF align = alignment();
    // -1 puts the picture's left (top) edge on the box's, +1 its right (bottom) edge.
    const double left = (box.width() - covering.width()) * (align.x() + 1) / 2;
    const double top = (box.height() - covering.height()) * (align.y() + 1) / 2;
    QRectF placed(QPointF(left, top), covering);
    if (!zooms())
        return placed;
    const QPointF pivot(box.width() * (align.x() + 1) / 2, box.height() * (align.y() + 1) / 2);
    return QRectF(pivot + (placed.topLeft() - pivot) * m_zoom, covering * m_zoom);
}

QString CoverPosition::toString() const {
    return QStringLiteral("CoverPosition(") + coverDecimal(m_x) + QStringLiteral(", ") + coverDecimal(m_y) +
           QStringLiteral(", ") + coverDecimal(m_zoom) + QLatin1Char(')');
}

size_t qHash(const CoverPosition &position, size_t seed) {
    return qHashMulti(seed, position.x(), position.y(), position.zoom());
}

} // namespace qm
