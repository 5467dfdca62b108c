#include "features/cloud/input/remote_input_rules.h"

#include "features/cloud/input/remote_typing.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QStyleHints>

#include <cmath>

namespace qm::remote_view {

namespace {

QVariantMap wireMessage(const char *type, std::initializer_list<std::pair<QString, QVariant>> fields) {
    QVariantMap m{{QStringLiteral("t"), QString::fromLatin1(type)}};
    for (const auto &[key, value] : fields)
        m.insert(key, value);
    return m;
}

QVariantMap typedMessage(const QString &text) { return wireMessage("text", {{QStringLiteral("s"), text}}); }

QVariantMap chordMessage(const QString &combo) { return wireMessage("combo", {{QStringLiteral("s"), combo}}); }

} // namespace

std::optional<NamedKey> namedKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Backspace:
        return NamedKey{67, QStringLiteral("BackSpace")};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return NamedKey{66, QStringLiteral("Return")};
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return NamedKey{61, QStringLiteral("Tab")};
    case Qt::Key_Escape:
        return NamedKey{111, QStringLiteral("Escape")};
    case Qt::Key_Left:
        return NamedKey{21, QStringLiteral("Left")};
    case Qt::Key_Right:
        return NamedKey{22, QStringLiteral("Right")};
    case Qt::Key_Up:
        return NamedKey{19, QStringLiteral("Up")};
    case Qt::Key_Down:
        return NamedKey{20, QStringLiteral("Down")};
    case Qt::Key_Delete:
        return NamedKey{112, QStringLiteral("Delete")};
    case Qt::Key_Home:
        return NamedKey{122, QStringLiteral("Home")};
    case Qt::Key_End:
        return NamedKey{123, QStringLiteral("End")};
    case Qt::Key_PageUp:
        return NamedKey{92, QStringLiteral("Page_Up")};
    case Qt::Key_PageDown:
        return NamedKey{93, QStringLiteral("Page_Down")};
    case Qt::Key_Insert:
        return NamedKey{124, QStringLiteral("Insert")};
    case Qt::Key_F12:
        return NamedKey{142, QStringLiteral("F12")};
    default:
        break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F10) {
        const int n = qtKey - Qt::Key_F1 + 1;
        return NamedKey{130 + n, QStringLiteral("F") + QString::number(n)};
    }
    return std::nullopt;
}

std::optional<QString> keySpecName(int qtKey, const QString &label) {
    if (const auto named = namedKey(qtKey))
        return named->name;
    if (qtKey == Qt::Key_Space)
        return QStringLiteral("space");
    if (label.size() == 1) {
        const QChar c = label.at(0).toLower();
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return QString(c);
    }
    return std::nullopt;
}

std::optional<QString> pasteChordFor(int qtKey, const Mods &mods, const QSet<QString> &caps) {
    if (!caps.contains(QStringLiteral("clip")))
        return std::nullopt;
    if (qtKey == Qt::Key_V && mods.ctrl && !mods.alt)
        return mods.shift ? QStringLiteral("ctrl+shift+v") : QStringLiteral("ctrl+v");
    if (qtKey == Qt::Key_Insert && mods.shift && !mods.ctrl && !mods.alt)
        return QStringLiteral("shift+Insert");
    return std::nullopt;
}

QList<QVariantMap> keyPress(int code) {
    return {wireMessage("key", {{QStringLiteral("a"), 0}, {QStringLiteral("k"), code}}),
            wireMessage("key", {{QStringLiteral("a"), 1}, {QStringLiteral("k"), code}})};
}

KeyOutcome keyOutcome(int qtKey, const QString &label, const QString &text, const Mods &mods, bool repeat,
                      const QSet<QString> &caps) {
    KeyOutcome outcome;
    if (qtKey == Qt::Key_F11) {
        outcome.kind = repeat ? KeyOutcome::Handled : KeyOutcome::ToggleImmersive;
        return outcome;
    }
    if (const auto chord = pasteChordFor(qtKey, mods, caps)) {
        outcome.kind = repeat ? KeyOutcome::Handled : KeyOutcome::Paste;
        outcome.chord = *chord;
        return outcome;
    }
    const bool printable = !text.isEmpty() && text.at(0).unicode() > 31;
    if (mods.ctrl && mods.alt && printable && text.compare(label, Qt::CaseInsensitive) != 0) {
        outcome.kind = KeyOutcome::Send;
        outcome.out << typedMessage(text);
        return outcome;
    }
    if (mods.ctrl || mods.alt || mods.meta) {
        outcome.kind = KeyOutcome::Handled;
        const std::optional<QString> name = keySpecName(qtKey, label);
        if (!name)
            return outcome;
        QStringList parts;
        if (mods.ctrl)
            parts << QStringLiteral("ctrl");
        if (mods.alt)
            parts << QStringLiteral("alt");
        if (mods.meta)
            parts << QStringLiteral("super");
        if (mods.shift)
            parts << QStringLiteral("shift");
        parts << *name;
        outcome.kind = KeyOutcome::Send;
        outcome.out << chordMessage(parts.join(QLatin1Char('+')));
        return outcome;
    }
    if (const auto named = namedKey(qtKey)) {
        outcome.kind = KeyOutcome::Send;
        if (mods.shift)
            outcome.out << chordMessage(QStringLiteral("shift+") + named->name);
        else
            outcome.out << keyPress(named->code);
        return outcome;
    }
    if (!printable)
        return outcome;
    outcome.kind = KeyOutcome::Send;
    outcome.out << typedMessage(text);
    return outcome;
}

QList<QVariantMap> typedText(const QString &text, bool *lineBreak) {
    QList<QVariantMap> out;
    RemoteTyping::Actions actions;
    actions.key = [&out](const RemoteKey &key) { out << keyPress(key.code); };
    actions.text = [&out](const QString &run) { out << typedMessage(run); };
    RemoteTyping typing(std::move(actions));
    const bool sentBreak = typing.emitText(text);
    if (lineBreak)
        *lineBreak = sentBreak;
    return out;
}

std::optional<std::pair<qint64, qint64>> WheelAccumulator::take() {
    const qint64 h = static_cast<qint64>(std::trunc(m_h));
    const qint64 v = static_cast<qint64>(std::trunc(m_v));
    if (h == 0 && v == 0)
        return std::nullopt;
    m_h -= double(h);
    m_v -= double(v);
    return std::make_pair(h, v);
}

double pxPerNotchFor(std::optional<int> lines) {
    if (!lines || *lines <= 0 || *lines > 99)
        return 100.0;
    return double(*lines) * 100.0 / 3.0;
}

double pxPerNotch() {
    static const double value = [] {
        std::optional<int> lines;
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            lines = QGuiApplication::styleHints()->wheelScrollLines();
        return pxPerNotchFor(lines);
    }();
    return value;
}

const QList<ButtonBit> &buttonOrder() {
    static const QList<ButtonBit> order = {
        {Qt::LeftButton, 1}, {Qt::MiddleButton, 2}, {Qt::RightButton, 3}, {Qt::BackButton, 8}, {Qt::ForwardButton, 9}};
    return order;
}

QRectF videoRect(int frameW, int frameH, const QSizeF &area) {
    if (frameW <= 0 || frameH <= 0)
        return QRectF(QPointF(0, 0), area);
    const double scale = qBound(0.0, area.width() / frameW, area.height() / frameH);
    const double w = frameW * scale;
    const double h = frameH * scale;
    return QRectF((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

QPointF framePoint(const QPointF &point, const QRectF &rect) {
    if (rect.width() <= 0 || rect.height() <= 0)
        return {0, 0};
    return {qBound(0.0, (point.x() - rect.left()) / rect.width(), 1.0),
            qBound(0.0, (point.y() - rect.top()) / rect.height(), 1.0)};
}

QPointF zoomOffset(double zoom, double cursorX, double cursorY, const QSizeF &size) {
    if (zoom <= 1)
        return {0, 0};
    const double e = zoom - 1;
    const double w = size.width(), h = size.height();
    return {qBound(-w * e / 2, (0.5 - cursorX) * w * e, w * e / 2),
            qBound(-h * e / 2, (0.5 - cursorY) * h * e, h * e / 2)};
}

SourceLayout sourceLayout(const QList<SourceInfo> &sources, double availableWidth) {
    SourceLayout layout;
    QList<SourceInfo> monitors;
    for (const SourceInfo &s : sources) {
        if (s.type == QLatin1String("screen") && s.width && s.height && *s.width > 0 && *s.height > 0)
            monitors << s;
        else
            layout.rowIds << s.id;
    }
    layout.subtitle = monitors.size() < 2 ? QStringLiteral("Pick a screen or a single window.")
                                          : QStringLiteral("Monitors are shown the way they are arranged.");
    if (monitors.isEmpty())
        return layout;
    qint64 minLeft = 0, minTop = 0, maxRight = 0, maxBottom = 0;
    bool first = true;
    for (const SourceInfo &m : std::as_const(monitors)) {
        const qint64 l = m.left.value_or(0), t = m.top.value_or(0);
        if (first) {
            minLeft = l;
            minTop = t;
            maxRight = l + *m.width;
            maxBottom = t + *m.height;
            first = false;
        } else {
            minLeft = std::min(minLeft, l);
            minTop = std::min(minTop, t);
            maxRight = std::max(maxRight, l + *m.width);
            maxBottom = std::max(maxBottom, t + *m.height);
        }
    }
    const double spanW = double(maxRight - minLeft), spanH = double(maxBottom - minTop);
    if (spanW <= 0 || spanH <= 0)
        return layout;
    const double scale = qBound(0.0, availableWidth / spanW, 220.0 / spanH);
    layout.mapSize = QSizeF(spanW * scale, spanH * scale);
    for (const SourceInfo &m : std::as_const(monitors))
        layout.tiles << SourceTile{m.id, QRectF(double(m.left.value_or(0) - minLeft) * scale,
                                                double(m.top.value_or(0) - minTop) * scale, double(*m.width) * scale,
                                                double(*m.height) * scale)};
    return layout;
}

QString liveDetail(int width, int height, int fps, int kbps, const QString &hostLimit, const QString &deviceName) {
    QStringList parts{QStringLiteral("Live")};
    if (width > 0 && height > 0)
        parts << QString::number(width) + QStringLiteral("×") + QString::number(height);
    if (fps > 0)
        parts << QString::number(fps) + QStringLiteral(" fps");
    if (kbps > 0) {
        if (kbps < 1000)
            parts << QString::number(kbps) + QStringLiteral(" kbps");
        else
            parts << QString::number(kbps / 1000.0, 'f', 1) + QStringLiteral(" Mbps");
    }
    if (hostLimit == QLatin1String("bandwidth"))
        parts << QStringLiteral("slow connection");
    else if (hostLimit == QLatin1String("cpu"))
        parts << QStringLiteral("computer busy");
    else
        parts << deviceName;
    return parts.join(QStringLiteral("  ·  "));
}

QString coverAndroidH264Level(const QString &sdp) {
    static const QRegularExpression pattern(QStringLiteral("profile-level-id=([0-9a-fA-F]{4})([0-9a-fA-F]{2})"));
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(sdp);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += sdp.mid(last, m.capturedStart() - last);
        bool ok = false;
        const int level = m.captured(2).toInt(&ok, 16);
        if (ok && level < 0x33)
            out += QStringLiteral("profile-level-id=") + m.captured(1) + QStringLiteral("33");
        else
            out += m.captured(0);
        last = m.capturedEnd();
    }
    out += sdp.mid(last);
    return out;
}

QString elapsedText(qint64 ms) {
    const qint64 totalSeconds = qMax<qint64>(0, ms) / 1000;
    const qint64 h = totalSeconds / 3600;
    const qint64 totalMinutes = totalSeconds / 60;
    const qint64 m = totalMinutes - h * 60;
    const qint64 s = totalSeconds - totalMinutes * 60;
    const QString mm = QString::number(m).rightJustified(2, QLatin1Char('0'));
    const QString ss = QString::number(s).rightJustified(2, QLatin1Char('0'));
    if (h < 1)
        return mm + QLatin1Char(':') + ss;
    return QString::number(h) + QLatin1Char(':') + mm + QLatin1Char(':') + ss;
}

} // namespace qm::remote_view
