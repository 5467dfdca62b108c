#include "widgets/marks/svg_markup.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringView>
#include <QtMath>

#include <cmath>
#include <optional>

namespace qm {
namespace {

class PathDataReader {
public:
    explicit PathDataReader(const QString &d) : m_d(d) {}

    void skipSeparators() {
        while (m_pos < m_d.size() && (m_d[m_pos].isSpace() || m_d[m_pos] == u','))
            ++m_pos;
    }
    bool atEnd() {
        skipSeparators();
        return m_pos >= m_d.size();
    }
    bool atCommand() {
        skipSeparators();
        return m_pos < m_d.size() && m_d[m_pos].isLetter() && m_d[m_pos] != u'e' && m_d[m_pos] != u'E';
    }
    QChar command() { return m_d[m_pos++]; }

    bool number(double &out) {
        skipSeparators();
        const int start = m_pos;
        if (m_pos < m_d.size() && (m_d[m_pos] == u'-' || m_d[m_pos] == u'+'))
            ++m_pos;
        bool digits = false, dot = false;
        while (m_pos < m_d.size()) {
            const QChar c = m_d[m_pos];
            if (c.isDigit()) {
                digits = true;
                ++m_pos;
            } else if (c == u'.' && !dot) {
                dot = true;
                ++m_pos;
            } else {
                break;
            }
        }
        if (digits && m_pos < m_d.size() && (m_d[m_pos] == u'e' || m_d[m_pos] == u'E')) {
            int p = m_pos + 1;
            if (p < m_d.size() && (m_d[p] == u'-' || m_d[p] == u'+'))
                ++p;
            if (p < m_d.size() && m_d[p].isDigit()) {
                m_pos = p;
                while (m_pos < m_d.size() && m_d[m_pos].isDigit())
                    ++m_pos;
            }
        }
        if (!digits) {
            m_pos = start;
            return false;
        }
        out = m_d.mid(start, m_pos - start).toDouble();
        return true;
    }
    // Arc flags may be written without separators ("a2 2 0 0 0-2.8 0" or "0 01.2").
    bool flag(bool &out) {
        skipSeparators();
        if (m_pos < m_d.size() && (m_d[m_pos] == u'0' || m_d[m_pos] == u'1')) {
            out = m_d[m_pos] == u'1';
            ++m_pos;
            return true;
        }
        return false;
    }

private:
    const QString &m_d;
    int m_pos = 0;
};

// Appends the SVG elliptical arc from the current point to (x, y) as cubic curves.
void arcTo(QPainterPath &path, double rx, double ry, double rotationDeg, bool largeArc, bool sweep, double x,
           double y) {
    const QPointF p0 = path.currentPosition();
    if (qFuzzyCompare(p0.x(), x) && qFuzzyCompare(p0.y(), y))
        return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        path.lineTo(x, y);
        return;
    }
    const double phi = qDegreesToRadians(rotationDeg);
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (p0.x() - x) / 2, dy = (p0.y() - y) / 2;
    const double x1p = cosPhi * dx + sinPhi * dy;
    const double y1p = -sinPhi * dx + cosPhi * dy;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    if (largeArc == sweep)
        coef = -coef;
    const double cxp = coef * rx * y1p / ry;
    const double cyp = -coef * ry * x1p / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (p0.x() + x) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (p0.y() + y) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    else if (sweep && delta < 0)
        delta += 2 * M_PI;
    const int segments = std::max(1, int(std::ceil(std::abs(delta) / (M_PI / 2))));
    const double step = delta / segments;
    const double t = 4.0 / 3.0 * std::tan(step / 4);
    double a = theta1;
    for (int i = 0; i < segments; ++i) {
        const double b = a + step;
        // Control points on the unit ellipse, then mapped.
        auto mapped = [&](double ux, double uy) {
            const double ex = rx * ux, ey = ry * uy;
            return QPointF(cosPhi * ex - sinPhi * ey + cx, sinPhi * ex + cosPhi * ey + cy);
        };
        const QPointF q1 = mapped(std::cos(a) - t * std::sin(a), std::sin(a) + t * std::cos(a));
        const QPointF q2 = mapped(std::cos(b) + t * std::sin(b), std::sin(b) - t * std::cos(b));
        const QPointF end = (i == segments - 1) ? QPointF(x, y) : mapped(std::cos(b), std::sin(b));
        path.cubicTo(q1, q2, end);
        a = b;
    }
}

// The value of the attribute `name` in an element's text (name="value" or name='value',
// the name at the start or after white space); none when it is not there.
std::optional<QStringView> attrValue(QStringView element, QStringView name) {
    const auto quote = [](QChar c) { return c == u'"' || c == u'\''; };
    for (qsizetype at = element.indexOf(name); at >= 0; at = element.indexOf(name, at + 1)) {
        if (at > 0 && !element.at(at - 1).isSpace())
            continue;
        qsizetype i = at + name.size();
        while (i < element.size() && element.at(i).isSpace())
            ++i;
        if (i >= element.size() || element.at(i) != u'=')
            continue;
        ++i;
        while (i < element.size() && element.at(i).isSpace())
            ++i;
        if (i >= element.size() || !quote(element.at(i)))
            continue;
        const qsizetype begin = ++i;
        while (i < element.size() && !quote(element.at(i)))
            ++i;
        if (i >= element.size())
            continue;
        return element.sliced(begin, i - begin);
    }
    return std::nullopt;
}

double attr(const QString &element, const QString &name, double fallback = 0) {
    const auto value = attrValue(element, name);
    if (!value)
        return fallback;
    bool ok = false;
    const double v = value->trimmed().toDouble(&ok);
    return ok ? v : fallback;
}

QString textAttr(const QString &element, const QString &name) {
    const auto value = attrValue(element, name);
    return value ? value->toString() : QString();
}

QPainterPath polyPath(const QString &points, bool close) {
    QPainterPath path;
    PathDataReader reader(points);
    double x = 0, y = 0;
    bool first = true;
    while (reader.number(x) && reader.number(y)) {
        if (first)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
        first = false;
    }
    if (close && !first)
        path.closeSubpath();
    return path;
}

} // namespace

QPainterPath pathFromSvgPathData(const QString &d) {
    QPainterPath path;
    PathDataReader reader(d);
    QChar cmd;
    QPointF current, start, lastControl;
    QChar lastCmd;
    while (!reader.atEnd()) {
        if (reader.atCommand())
            cmd = reader.command();
        else if (cmd.isNull())
            break;
        const bool rel = cmd.isLower();
        const QChar up = cmd.toUpper();
        const QPointF base = rel ? current : QPointF();
        double a = 0, b = 0, c = 0, e = 0, f = 0, g = 0;
        if (up == u'Z') {
            path.closeSubpath();
            current = start;
            lastCmd = up;
            cmd = QChar();
            continue;
        }
        bool ok = true;
        if (up == u'M') {
            ok = reader.number(a) && reader.number(b);
            if (!ok)
                break;
            current = base + QPointF(a, b);
            start = current;
            path.moveTo(current);
            cmd = rel ? QChar(u'l') : QChar(u'L');
        } else if (up == u'L') {
            ok = reader.number(a) && reader.number(b);
            if (!ok)
                break;
            current = base + QPointF(a, b);
            path.lineTo(current);
        } else if (up == u'H') {
            ok = reader.number(a);
            if (!ok)
                break;
            current.setX(rel ? current.x() + a : a);
            path.lineTo(current);
        } else if (up == u'V') {
            ok = reader.number(a);
            if (!ok)
                break;
            current.setY(rel ? current.y() + a : a);
            path.lineTo(current);
        } else if (up == u'C') {
            ok = reader.number(a) && reader.number(b) && reader.number(c) && reader.number(e) && reader.number(f) &&
                 reader.number(g);
            if (!ok)
                break;
            const QPointF c1 = base + QPointF(a, b), c2 = base + QPointF(c, e), end = base + QPointF(f, g);
            path.cubicTo(c1, c2, end);
            lastControl = c2;
            current = end;
        } else if (up == u'S') {
            ok = reader.number(c) && reader.number(e) && reader.number(f) && reader.number(g);
            if (!ok)
                break;
            const QPointF c1 = (lastCmd == u'C' || lastCmd == u'S') ? 2 * current - lastControl : current;
            const QPointF c2 = base + QPointF(c, e), end = base + QPointF(f, g);
            path.cubicTo(c1, c2, end);
            lastControl = c2;
            current = end;
        } else if (up == u'Q') {
            ok = reader.number(a) && reader.number(b) && reader.number(f) && reader.number(g);
            if (!ok)
                break;
            const QPointF c1 = base + QPointF(a, b), end = base + QPointF(f, g);
            path.quadTo(c1, end);
            lastControl = c1;
            current = end;
        } else if (up == u'T') {
            ok = reader.number(f) && reader.number(g);
            if (!ok)
                break;
            const QPointF c1 = (lastCmd == u'Q' || lastCmd == u'T') ? 2 * current - lastControl : current;
            const QPointF end = base + QPointF(f, g);
            path.quadTo(c1, end);
            lastControl = c1;
            current = end;
        } else if (up == u'A') {
            bool large = false, sweep = false;
            ok = reader.number(a) && reader.number(b) && reader.number(c) && reader.flag(large) && reader.flag(sweep) &&
                 reader.number(f) && reader.number(g);
            if (!ok)
                break;
            const QPointF end = base + QPointF(f, g);
            arcTo(path, a, b, c, large, sweep, end.x(), end.y());
            current = end;
        } else {
            break;
        }
        lastCmd = up;
    }
    return path;
}

QPainterPath pathFromSvgMarkup(const QString &markup) {
    // Icons repeat across the views of a list: each markup is read once per thread.
    thread_local QHash<QString, QPainterPath> read;
    if (const auto hit = read.constFind(markup); hit != read.cend())
        return *hit;
    if (read.size() > 512)
        read.clear();
    QPainterPath out;
    static const QRegularExpression elementRe(QStringLiteral("<\\s*([a-zA-Z]+)([^>]*)>"));
    auto it = elementRe.globalMatch(markup);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString name = m.captured(1).toLower();
        const QString body = QStringLiteral(" ") + m.captured(2);
        if (name == u"path") {
            out.addPath(pathFromSvgPathData(textAttr(body, QStringLiteral("d"))));
        } else if (name == u"circle") {
            const double r = attr(body, QStringLiteral("r"));
            if (r > 0)
                out.addEllipse(QPointF(attr(body, QStringLiteral("cx")), attr(body, QStringLiteral("cy"))), r, r);
        } else if (name == u"ellipse") {
            const double rx = attr(body, QStringLiteral("rx")), ry = attr(body, QStringLiteral("ry"));
            if (rx > 0 && ry > 0)
                out.addEllipse(QPointF(attr(body, QStringLiteral("cx")), attr(body, QStringLiteral("cy"))), rx, ry);
        } else if (name == u"rect") {
            const double w = attr(body, QStringLiteral("width")), h = attr(body, QStringLiteral("height"));
            if (w <= 0 || h <= 0)
                continue;
            double rx = attr(body, QStringLiteral("rx"), -1), ry = attr(body, QStringLiteral("ry"), -1);
            if (rx < 0)
                rx = ry < 0 ? 0 : ry;
            if (ry < 0)
                ry = rx;
            rx = std::min(rx, w / 2);
            ry = std::min(ry, h / 2);
            out.addRoundedRect(QRectF(attr(body, QStringLiteral("x")), attr(body, QStringLiteral("y")), w, h), rx, ry);
        } else if (name == u"line") {
            QPainterPath line;
            line.moveTo(attr(body, QStringLiteral("x1")), attr(body, QStringLiteral("y1")));
            line.lineTo(attr(body, QStringLiteral("x2")), attr(body, QStringLiteral("y2")));
            out.addPath(line);
        } else if (name == u"polyline" || name == u"polygon") {
            out.addPath(polyPath(textAttr(body, QStringLiteral("points")), name == u"polygon"));
        }
    }
    read.insert(markup, out);
    return out;
}

} // namespace qm
