#include "widgets/marks/line_icons.h"

#include "widgets/marks/svg_markup.h"

#include <QHash>
#include <QPainter>

namespace qm {
namespace {

const QString kFilmStrip = QStringLiteral(
    "<rect width=\"18\" height=\"18\" x=\"3\" y=\"3\" rx=\"2\"/><path d=\"M7 3v18\"/><path d=\"M3 7.5h4\"/>"
    "<path d=\"M3 12h18\"/><path d=\"M3 16.5h4\"/><path d=\"M17 3v18\"/><path d=\"M17 7.5h4\"/>"
    "<path d=\"M17 16.5h4\"/>");

const QHash<QString, QString> &editorGlyphs() {
    static const QHash<QString, QString> table{
        {QStringLiteral("board"),
         QStringLiteral("<rect x=\"2\" y=\"3.2\" width=\"20\" height=\"13.2\" rx=\"2.6\"/>"
                        "<path d=\"M6.3 12.4 9.1 7.9 11.3 11.6 13.5 7.9 15.6 11.6 17.8 9\"/>"
                        "<path d=\"M9.9 16.4v1.5a1.2 1.2 0 0 0 1.2 1.2h1.8a1.2 1.2 0 0 0 1.2-1.2v-1.5\"/>")},
        {QStringLiteral("video"), kFilmStrip},
        {QStringLiteral("studio"), kFilmStrip},
        {QStringLiteral("music"), QStringLiteral("<path d=\"M9 18V5l12-2v13\"/><circle cx=\"6\" cy=\"18\" r=\"3\"/>"
                                                 "<circle cx=\"18\" cy=\"16\" r=\"3\"/>")},
        {QStringLiteral("image"),
         QStringLiteral("<rect width=\"18\" height=\"18\" x=\"3\" y=\"3\" rx=\"2\"/><circle cx=\"9\" cy=\"9\" r=\"2\"/>"
                        "<path d=\"m21 15-3.1-3.1a2 2 0 0 0-2.8 0L6 21\"/>")},
    };
    return table;
}

const QString kVerifiedBadge = QStringLiteral(
    "<path d=\"M23 12l-2.44-2.79.34-3.69-3.61-.82-1.89-3.2L12 2.96 8.6 1.5 6.71 4.69 3.1 5.5l.34 3.7L1 12l2.44 "
    "2.79-.34 3.7 3.61.82L8.6 22.5l3.4-1.47 3.4 1.46 1.89-3.19 3.61-.82-.34-3.69L23 12zm-12.91 4.72l-3.8-3.81 "
    "1.48-1.48 2.32 2.33 5.85-5.87 1.48 1.48-7.33 7.35z\"/>");

} // namespace

QString editorGlyphMarkup(const QString &surface) { return editorGlyphs().value(surface.trimmed().toLower()); }

bool isEditorSurface(const QString &name) { return editorGlyphs().contains(name.trimmed().toLower()); }

QString navGlyphMarkup(const QString &name) {
    if (name == u"lotus") {
        return QStringLiteral(
            "<circle cx=\"12\" cy=\"4.9\" r=\"2.5\"/>"
            "<path d=\"M12 10c-3 0-5.6 1.7-6.9 4.2-.45.85.07 1.85 1.02 2.05 1.83.39 3.82.6 5.88.6s4.05-.21 "
            "5.88-.6c.95-.2 1.47-1.2 1.02-2.05C17.6 11.7 15 10 12 10z\"/>"
            "<path d=\"M6.3 19.6c1.75.45 3.68.7 5.7.7s3.95-.25 5.7-.7\"/>");
    }
    return {};
}

double qmIconStrokeWidth(double size) {
    if (size <= 15)
        return 1.9;
    if (size < 28)
        return 1.75;
    return 1.6;
}

VectorIconItem::VectorIconItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitWidth(m_size);
    setImplicitHeight(m_size);
}

void VectorIconItem::setSize(qreal size) {
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    setImplicitWidth(size);
    setImplicitHeight(size);
    update();
    Q_EMIT sizeChanged();
}

void VectorIconItem::setColor(const QColor &color) {
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

void VectorIconItem::setMarkup(const QString &markup) {
    if (m_markup == markup && !markup.isEmpty())
        return;
    const bool had = hasGlyph();
    m_markup = markup;
    m_path = pathFromSvgMarkup(markup);
    if (filled())
        m_path.setFillRule(Qt::OddEvenFill);
    update();
    if (had != hasGlyph())
        Q_EMIT glyphChanged();
}

void VectorIconItem::paint(QPainter *painter) {
    if (m_path.isEmpty())
        return;
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 24.0, side / 24.0);
    if (filled()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_color);
    } else {
        QPen pen(m_color, currentStrokeWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawPath(m_path);
}

QmIcon::QmIcon(QQuickItem *parent) : VectorIconItem(parent) {}

void QmIcon::setIconMarkup(const QString &markup) {
    if (m_markup == markup)
        return;
    m_markup = markup;
    setMarkup(markup);
    Q_EMIT markupChanged();
}

QmNavGlyph::QmNavGlyph(QQuickItem *parent) : VectorIconItem(parent) {}

void QmNavGlyph::setName(const QString &name) {
    if (m_name == name)
        return;
    m_name = name;
    setMarkup(navGlyphMarkup(name));
    Q_EMIT nameChanged();
}

void QmNavGlyph::setStrokeWidth(double width) {
    if (qFuzzyCompare(m_strokeWidth, width))
        return;
    m_strokeWidth = width;
    update();
    Q_EMIT strokeWidthChanged();
}

EditorGlyph::EditorGlyph(QQuickItem *parent) : VectorIconItem(parent) {}

void EditorGlyph::setSurface(const QString &surface) {
    if (m_surface == surface)
        return;
    m_surface = surface;
    setMarkup(editorGlyphMarkup(surface));
    Q_EMIT surfaceChanged();
}

VerifiedBadge::VerifiedBadge(QQuickItem *parent) : VectorIconItem(parent) { setMarkup(kVerifiedBadge); }

} // namespace qm
