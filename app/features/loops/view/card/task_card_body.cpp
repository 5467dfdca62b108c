#include "features/loops/view/card/task_card_body.h"

#include "features/loops/model/board/assignees.h"
#include "features/loops/view/card/activity_task_card.h"
#include "features/loops/view/parts/meta_line.h"
#include "services/theme/app_theme_service.h"
#include "widgets/marks/line_icons.h"
#include "widgets/marks/svg_markup.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

constexpr qreal kFaceSide = 38;
constexpr qreal kFaceGap = 12;
constexpr qreal kTrailingGap = 10;
constexpr qreal kMoreWidth = 28;
constexpr qreal kMoreHeight = 22;
constexpr qreal kMoreGap = 4;
constexpr qreal kIconSlot = 22;
constexpr qreal kTitleLineHeight = 1.3;
constexpr qreal kStatusLineHeight = 1.35;
constexpr qreal kTimeTopLineHeight = 1.25;
constexpr qreal kSmallLineHeight = 1.3;
constexpr qreal kDividerX = 64;
// A request row's content sits this far inside the row (RequestCardRow's inset).
constexpr qreal kRequestRowInset = 14;

QFont fontOf(const QString &family, int pixelSize, QFont::Weight weight) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The path of a stroked 24 x 24 icon, read once.
const QPainterPath &iconPath(const QString &name) {
    static const QHash<QString, QPainterPath> paths{
        {QStringLiteral("check"), pathFromSvgMarkup(QStringLiteral("<path d=\"M20 6 9 17l-5-5\"/>"))},
        {QStringLiteral("repeat"),
         pathFromSvgMarkup(QStringLiteral("<path d=\"m17 2 4 4-4 4\"/><path d=\"M3 11v-1a4 4 0 0 1 4-4h14\"/>"
                                          "<path d=\"m7 22-4-4 4-4\"/><path d=\"M21 13v1a4 4 0 0 1-4 4H3\"/>"))},
        {QStringLiteral("chevron"), pathFromSvgMarkup(QStringLiteral("<path d=\"m9 18 6-6-6-6\"/>"))},
        {QStringLiteral("pause"), pathFromSvgMarkup(QStringLiteral("<circle cx=\"12\" cy=\"12\" r=\"10\"/>"
                                                                   "<path d=\"M10 15V9\"/><path d=\"M14 15V9\"/>"))},
        {QStringLiteral("computer"),
         pathFromSvgMarkup(QStringLiteral("<rect x=\"2\" y=\"3\" width=\"20\" height=\"14\" rx=\"2\"/>"
                                          "<path d=\"M8 21h8\"/><path d=\"M12 17v4\"/>"))},
    };
    static const QPainterPath none;
    const auto found = paths.constFind(name);
    return found == paths.cend() ? none : *found;
}

// Draws a stroked icon into a square of `side` at `at`, as QmIcon does. Each icon is
// stroked once per size, colour and pixel ratio and kept as a picture: stroking its
// path is far dearer than drawing the picture.
void drawIcon(QPainter *painter, const QString &name, const QPointF &at, qreal side, const QColor &color) {
    const QPainterPath &path = iconPath(name);
    if (path.isEmpty())
        return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(name).arg(side).arg(color.rgba()).arg(ratio);
    static QHash<QString, QImage> pictures;
    auto found = pictures.constFind(key);
    if (found == pictures.cend()) {
        if (pictures.size() > 64)
            pictures.clear();
        QImage picture(QSize(qCeil(side * ratio), qCeil(side * ratio)), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter stroke(&picture);
        stroke.setRenderHint(QPainter::Antialiasing, true);
        stroke.scale(side / 24.0, side / 24.0);
        stroke.setPen(QPen(color, qmIconStrokeWidth(side), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        stroke.setBrush(Qt::NoBrush);
        stroke.drawPath(path);
        stroke.end();
        found = pictures.insert(key, picture);
    }
    painter->drawImage(at, *found);
}

// A centred child's offset as anchors place it: whole pixels.
qreal centred(qreal outer, qreal inner) { return std::round((outer - inner) / 2); }

// The height of one line of text as Qt Quick's Text lays it out: the font's ascent
// and descent rounded up to whole pixels.
qreal lineHeightOf(const QFont &font) {
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent());
}

} // namespace

// ---- the fonts -------------------------------------------------------------------------

const TaskCardFonts &TaskCardFonts::standard() {
    static const TaskCardFonts fonts = [] {
        const QString family = AppThemeService::fontFamily();
        TaskCardFonts out;
        out.title = fontOf(family, 16, QFont::DemiBold);
        out.status = fontOf(family, 13, QFont::Medium);
        out.timeTop = fontOf(family, 15, QFont::DemiBold);
        out.timeBottom = fontOf(family, 12, QFont::Normal);
        out.anytime = out.timeBottom;
        out.error = out.timeBottom;
        out.letter = QFont(family);
        out.letter.setPixelSize(qRound(kFaceSide * 0.42));
        out.letter.setWeight(QFont::Bold);
        out.glyph = QFont(AppThemeService::iconFontFamily());
        out.glyph.setStyleName(QStringLiteral("Solid"));
        out.glyph.setPixelSize(19);
        out.badge = out.glyph;
        out.badge.setPixelSize(11);
        return out;
    }();
    return fonts;
}

// ---- the layout ------------------------------------------------------------------------

QList<TaskCardLayout::Line> TaskCardLayout::wrapped(const QString &text, const QFont &font, qreal width, int maxLines,
                                                    qreal lineHeight, qreal top, qreal *height) {
    QList<Line> lines;
    const QFontMetricsF metrics(font);
    const qreal step = lineHeightOf(font) * lineHeight;
    if (text.isEmpty()) {
        if (height)
            *height = step;
        return {Line{QString(), top + metrics.ascent()}};
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<std::pair<int, int>> spans;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max<qreal>(0, width));
        if (spans.size() == maxLines) {
            more = true;
            break;
        }
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    for (int i = 0; i < spans.size(); ++i) {
        QString shown = text.mid(spans[i].first, spans[i].second);
        if (more && i == spans.size() - 1)
            shown = metrics.elidedText(text.mid(spans[i].first).simplified(), Qt::ElideRight, width);
        while (shown.endsWith(QLatin1Char(' ')) || shown.endsWith(QChar::LineSeparator) ||
               shown.endsWith(QLatin1Char('\n')))
            shown.chop(1);
        lines.append(Line{shown, top + i * step + metrics.ascent()});
    }
    if (height)
        *height = step * lines.size();
    return lines;
}

TaskCardLayout TaskCardLayout::of(const Input &in, const TaskCardFonts &fonts) {
    TaskCardLayout out;
    const qreal bodyX = in.insetX;
    const qreal bodyY = in.insetY;
    const qreal bodyWidth = in.width - 2 * in.insetX;
    out.face = QRectF(bodyX, bodyY, kFaceSide, kFaceSide);

    // The control at the end: its width sets the text's.
    const bool watching = in.trailing == u"chevron" && in.watchWidth > 0;
    qreal trailingWidth = 0;
    qreal trailingHeight = 0;
    if (watching) {
        trailingWidth = in.watchWidth;
        trailingHeight = in.watchHeight;
    } else if (in.trailing == u"time") {
        const QFontMetricsF top(fonts.timeTop);
        const QFontMetricsF bottom(fonts.timeBottom);
        out.timeTop = in.timeTop;
        out.timeBottom = in.timeBottom;
        out.timeTopWidth = top.horizontalAdvance(in.timeTop);
        out.timeBottomWidth = in.timeBottom.isEmpty() ? 0 : bottom.horizontalAdvance(in.timeBottom);
        trailingWidth = std::max(out.timeTopWidth, out.timeBottomWidth);
        trailingHeight = lineHeightOf(fonts.timeTop) * kTimeTopLineHeight +
                         (in.timeBottom.isEmpty() ? 0 : lineHeightOf(fonts.timeBottom) * kSmallLineHeight);
    } else if (in.trailing == u"anytime") {
        const QFontMetricsF metrics(fonts.anytime);
        out.anytimeWidth = metrics.horizontalAdvance(in.anytime);
        trailingWidth = out.anytimeWidth;
        trailingHeight = lineHeightOf(fonts.anytime) * kSmallLineHeight;
    } else if (!in.trailing.isEmpty()) {
        trailingWidth = kIconSlot;
        trailingHeight = kIconSlot;
    }

    out.textX = bodyX + kFaceSide + kFaceGap;
    out.textWidth = std::max<qreal>(0, bodyWidth - (kFaceSide + kFaceGap) - trailingWidth - kTrailingGap -
                                           (in.more ? kMoreWidth + kMoreGap : 0));

    // The text column: the title, the ask line, the status line, the busy bar, the error.
    qreal y = bodyY;
    qreal titleHeight = 0;
    out.title = wrapped(in.title, fonts.title, out.textWidth, 2, kTitleLineHeight, y, &titleHeight);
    out.titleRect = QRectF(out.textX, y, out.textWidth, titleHeight);
    y += titleHeight;
    out.askY = y;
    y += in.askHeight;
    out.status = !in.statusParts.isEmpty();
    if (out.status) {
        y += 3;
        const QFontMetricsF metrics(fonts.status);
        // The marks centre on the font's height; the line is 1.35 of the font's whole-pixel
        // line, the room above the text as Qt Quick's Text leaves it (none: it goes below).
        const qreal textHeight = metrics.ascent() + metrics.descent();
        const qreal lineHeight = lineHeightOf(fonts.status) * kStatusLineHeight;
        const bool dot = in.leadingMark.startsWith(u"dot");
        const bool icon = in.leadingMark == u"check" || in.leadingMark == u"repeat";
        const qreal markWidth = dot ? 14 : icon ? 22 : 0;
        const qreal lineWidth = std::max<qreal>(0, out.textWidth - markWidth);
        if (dot)
            out.mark = QRectF(out.textX, y + std::round((textHeight - 7) / 2), 7, 7);
        else if (icon)
            out.mark = QRectF(out.textX, y + std::round((textHeight - 16) / 2), 16, 16);
        const QStringList shown = ActivityMetaLine::fitting(in.statusParts, in.droppable,
                                                            ActivityMetaLine::widthTest(fonts.status, lineWidth));
        out.statusText = metrics.elidedText(ActivityMetaLine::joined(shown), Qt::ElideRight, lineWidth);
        out.statusRect = QRectF(out.textX + markWidth, y, lineWidth, lineHeight);
        out.statusBaseline = y + metrics.ascent();
        y += std::max(lineHeight, dot ? 7.0 : icon ? 16.0 : 0.0);
    }
    if (in.busy) {
        y += 6;
        out.busyY = y;
        y += 2;
    } else {
        out.busyY = y;
    }
    if (!in.error.isEmpty()) {
        y += 4;
        qreal errorHeight = 0;
        out.error = wrapped(in.error, fonts.error, out.textWidth, 1000, 1.0, y, &errorHeight);
        y += errorHeight;
    }
    const qreal columnHeight = y - bodyY;
    const qreal bodyHeight = std::max({kFaceSide, columnHeight, trailingHeight, kMoreHeight});
    out.height = bodyHeight + 2 * in.insetY;

    out.more =
        QRectF(out.textX + out.textWidth + kMoreGap, bodyY + centred(bodyHeight, kMoreHeight), kMoreWidth, kMoreHeight);
    out.trailing = QRectF(bodyX + bodyWidth - trailingWidth, bodyY + centred(bodyHeight, trailingHeight), trailingWidth,
                          trailingHeight);
    if (in.trailing == u"time") {
        const QFontMetricsF top(fonts.timeTop);
        const QFontMetricsF bottom(fonts.timeBottom);
        out.timeTopBaseline = out.trailing.y() + top.ascent();
        out.timeBottomBaseline = out.trailing.y() + lineHeightOf(fonts.timeTop) * kTimeTopLineHeight + bottom.ascent();
    } else if (in.trailing == u"anytime") {
        out.anytimeBaseline = out.trailing.y() + QFontMetricsF(fonts.anytime).ascent();
    }
    return out;
}

// ---- the item --------------------------------------------------------------------------

TaskCardBody::TaskCardBody(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitWidth(360);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    connect(&AppThemeService::instance(), &AppThemeService::themeChanged, this, [this] { update(); });
}

void TaskCardBody::setCard(ActivityTaskCardModel *card) {
    if (card == m_card)
        return;
    disconnect(m_presentationWatch);
    disconnect(m_runWatch);
    m_card = card;
    if (card) {
        m_presentationWatch = connect(card, &ActivityTaskCardModel::presentationChanged, this, &TaskCardBody::refresh);
        m_runWatch = connect(card, &ActivityTaskCardModel::runChanged, this, &TaskCardBody::refresh);
    }
    Q_EMIT inputsChanged();
    refresh();
}

#define QM_BODY_INPUT(setter, type, member)                                                                            \
    void TaskCardBody::setter(type value) {                                                                            \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT inputsChanged();                                                                                        \
        relayout();                                                                                                    \
    }

QM_BODY_INPUT(setShowMore, bool, m_showMore)
QM_BODY_INPUT(setWatchWidth, qreal, m_watchWidth)
QM_BODY_INPUT(setWatchHeight, qreal, m_watchHeight)
QM_BODY_INPUT(setAskHeight, qreal, m_askHeight)
QM_BODY_INPUT(setRequestHeight, qreal, m_requestHeight)

#undef QM_BODY_INPUT

void TaskCardBody::setPictureShown(bool on) {
    if (m_pictureShown == on)
        return;
    m_pictureShown = on;
    Q_EMIT inputsChanged();
    update();
}

void TaskCardBody::setTapEnabled(bool on) {
    if (m_tapEnabled == on)
        return;
    m_tapEnabled = on;
    setAcceptedMouseButtons(on ? Qt::LeftButton : Qt::NoButton);
    Q_EMIT inputsChanged();
}

// ---- the pointer and the keyboard ------------------------------------------------------

void TaskCardBody::hoverEnterEvent(QHoverEvent *event) {
    event->accept();
    if (!m_hovered) {
        m_hovered = true;
        Q_EMIT hoveredChanged();
    }
}

void TaskCardBody::hoverLeaveEvent(QHoverEvent *event) {
    event->accept();
    if (m_hovered) {
        m_hovered = false;
        Q_EMIT hoveredChanged();
    }
}

void TaskCardBody::mousePressEvent(QMouseEvent *event) {
    if (!m_tapEnabled || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_heldLong = false;
    m_pressAt = event->position();
    m_pressScene = event->scenePosition();
    if (!m_holdTimer) {
        m_holdTimer = new QTimer(this);
        m_holdTimer->setSingleShot(true);
        connect(m_holdTimer, &QTimer::timeout, this, [this] {
            if (!m_pressed)
                return;
            m_heldLong = true;
            Q_EMIT longPressed(m_pressScene);
        });
    }
    m_holdTimer->start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    event->accept();
}

void TaskCardBody::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressed)
        return;
    if (QLineF(m_pressAt, event->position()).length() > QGuiApplication::styleHints()->startDragDistance())
        mouseUngrabEvent();
}

void TaskCardBody::mouseReleaseEvent(QMouseEvent *event) {
    const bool tap = m_pressed && !m_heldLong && contains(event->position());
    mouseUngrabEvent();
    if (tap)
        Q_EMIT tapped();
}

void TaskCardBody::mouseUngrabEvent() {
    m_pressed = false;
    if (m_holdTimer)
        m_holdTimer->stop();
}

void TaskCardBody::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Menu:
        if (!event->isAutoRepeat())
            Q_EMIT menuKeyPressed();
        event->accept();
        return;
    default:
        event->ignore();
    }
}

void TaskCardBody::followDirectory() {
    if (m_directory || !AssigneeDirectory::isRegistered())
        return;
    m_directory = &AssigneeDirectory::to();
    connect(m_directory.data(), &AssigneeDirectory::changed, this, &TaskCardBody::refresh);
}

void TaskCardBody::refresh() {
    ActivityTaskCardModel *card = m_card.data();
    const auto before =
        std::make_tuple(m_found, m_request, m_title, m_leadingMark, m_trailing, m_overdue, m_error, m_face, m_frame);
    m_found = card && card->found();
    m_request = m_found && card->isRequest();
    if (m_found && !m_request) {
        followDirectory();
        const TaskCardPresentation &view = card->presentation();
        m_title = card->title();
        m_leadingMark = view.leadingMark;
        m_trailing = view.trailing;
        m_overdue = view.time.overdue;
        m_error = card->error();
        m_face = FaceSpec::of(*card->card(), m_directory.data());
        m_input.title = view.title;
        m_input.statusParts = view.statusParts;
        m_input.droppable = view.stepText;
        m_input.leadingMark = view.leadingMark;
        m_input.trailing = view.trailing;
        m_input.timeTop = view.time.top;
        m_input.timeBottom = view.time.bottom;
        m_input.anytime = card->anytimeText();
        m_input.busy = card->busy();
        m_input.error = m_error;
    } else {
        m_title.clear();
        m_leadingMark.clear();
        m_trailing.clear();
        m_overdue = false;
        m_error.clear();
        m_face = FaceSpec();
        m_input = TaskCardLayout::Input();
        if (m_request) {
            followDirectory();
            m_face = FaceSpec::of(*card->card(), m_directory.data());
        }
    }
    m_frame = card ? card->frame() : TaskCardFrame();
    relayout();
    if (before !=
        std::make_tuple(m_found, m_request, m_title, m_leadingMark, m_trailing, m_overdue, m_error, m_face, m_frame))
        Q_EMIT laidOut();
}

void TaskCardBody::componentComplete() {
    QQuickPaintedItem::componentComplete();
    relayout();
}

void TaskCardBody::relayout() {
    // While the view is being made its inputs arrive one by one: lay out once, when it
    // is complete.
    if (!isComponentComplete())
        return;
    ActivityTaskCardModel *card = m_card.data();
    const TaskCardFrame frame = card ? card->frame() : TaskCardFrame();
    m_input.width = width();
    m_input.insetX = frame.insetX;
    m_input.insetY = frame.insetY;
    m_input.askHeight = m_askHeight;
    m_input.watchWidth = m_watchWidth;
    m_input.watchHeight = m_watchHeight;
    m_input.more = m_showMore;
    auto from = std::make_tuple(m_input, m_found, m_request, m_requestHeight);
    if (m_laidFrom == from) {
        update();
        return;
    }
    m_laidFrom = std::move(from);
    if (!m_found) {
        m_layout = TaskCardLayout();
    } else if (m_request) {
        // The request row draws its text; the body its frame and the face in the
        // row's face slot, inside the row's own inset.
        m_layout = TaskCardLayout();
        m_layout.height = m_requestHeight + 2 * frame.insetY;
        m_layout.face = QRectF(frame.insetX + kRequestRowInset, frame.insetY + kRequestRowInset, kFaceSide, kFaceSide);
    } else {
        m_layout = TaskCardLayout::of(m_input, TaskCardFonts::standard());
    }
    setImplicitHeight(m_layout.height);
    update();
    Q_EMIT laidOut();
}

void TaskCardBody::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (!qFuzzyCompare(newGeometry.width(), oldGeometry.width()))
        relayout();
}

QVariantList TaskCardBody::drawnTexts() const {
    QVariantList out;
    const auto add = [&out](const QString &text, const QRectF &rect) {
        if (!text.isEmpty() && !rect.isEmpty())
            out.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("rect"), rect}});
    };
    add(titleLines().join(QLatin1Char(' ')), titleRect());
    add(statusText(), statusRect());
    add(timeTop(), trailingRect());
    add(timeBottom(), trailingRect());
    add(anytimeText(), trailingRect());
    return out;
}

QStringList TaskCardBody::titleLines() const {
    QStringList out;
    for (const TaskCardLayout::Line &line : m_layout.title)
        out << line.text;
    return out;
}

QColor TaskCardBody::markColor() const {
    const AppThemeService &theme = AppThemeService::instance();
    if (m_leadingMark == u"dot")
        return theme.successColor();
    if (m_leadingMark == u"dot_retrying")
        return theme.textHint();
    if (m_leadingMark == u"check")
        return theme.successColor();
    if (m_leadingMark == u"repeat")
        return theme.textSecondary();
    return {};
}

QString TaskCardBody::trailingMark() const {
    if (m_trailing == u"chevron" && m_watchWidth > 0)
        return QStringLiteral("watch");
    return m_trailing;
}

QColor TaskCardBody::timeColor() const {
    const AppThemeService &theme = AppThemeService::instance();
    return m_overdue ? theme.dangerColor() : theme.textPrimary();
}

QString TaskCardBody::anytimeText() const { return m_trailing == u"anytime" ? m_input.anytime : QString(); }

bool TaskCardBody::divider() const { return m_found && m_frame.divider; }

bool TaskCardBody::showsLetter() const {
    return m_face.faceCase == FaceCase::letter || (m_face.faceCase == FaceCase::avatar && !m_pictureShown);
}

QString TaskCardBody::faceText() const {
    if (!m_found)
        return {};
    if (showsLetter())
        return FaceSpec::letter(m_face.name);
    return m_pictureShown ? QString() : m_face.icon;
}

// ---- painting --------------------------------------------------------------------------

void TaskCardBody::paint(QPainter *painter) {
    if (!m_found || !m_card)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    paintFrame(painter);
    paintFace(painter);
    if (m_request)
        return;

    const AppThemeService &theme = AppThemeService::instance();
    const TaskCardFonts &fonts = TaskCardFonts::standard();
    painter->setFont(fonts.title);
    painter->setPen(theme.textPrimary());
    for (const TaskCardLayout::Line &line : m_layout.title)
        painter->drawText(QPointF(m_layout.textX, line.baseline), line.text);

    if (m_layout.status) {
        if (m_leadingMark.startsWith(u"dot")) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(markColor());
            painter->drawEllipse(m_layout.mark);
        } else if (m_leadingMark == u"check" || m_leadingMark == u"repeat") {
            drawIcon(painter, m_leadingMark, m_layout.mark.topLeft(), 16, markColor());
        }
        painter->setFont(fonts.status);
        painter->setPen(theme.textSecondary());
        painter->drawText(QPointF(m_layout.statusRect.x(), m_layout.statusBaseline), m_layout.statusText);
    }
    if (!m_layout.error.isEmpty()) {
        painter->setFont(fonts.error);
        painter->setPen(theme.dangerColor());
        for (const TaskCardLayout::Line &line : m_layout.error)
            painter->drawText(QPointF(m_layout.textX, line.baseline), line.text);
    }

    const QRectF &end = m_layout.trailing;
    if (m_trailing == u"time") {
        painter->setFont(fonts.timeTop);
        painter->setPen(timeColor());
        painter->drawText(QPointF(end.right() - m_layout.timeTopWidth, m_layout.timeTopBaseline), m_layout.timeTop);
        if (!m_layout.timeBottom.isEmpty()) {
            painter->setFont(fonts.timeBottom);
            painter->setPen(m_overdue ? theme.dangerColor() : theme.textSecondary());
            painter->drawText(QPointF(end.right() - m_layout.timeBottomWidth, m_layout.timeBottomBaseline),
                              m_layout.timeBottom);
        }
    } else if (m_trailing == u"anytime") {
        painter->setFont(fonts.anytime);
        painter->setPen(theme.textHint());
        painter->drawText(QPointF(end.right() - m_layout.anytimeWidth, m_layout.anytimeBaseline), m_input.anytime);
    } else if (m_trailing == u"chevron" && m_watchWidth <= 0) {
        drawIcon(painter, m_trailing, QPointF(end.x() + centred(end.width(), 22), end.y() + centred(end.height(), 22)),
                 22, theme.textHint());
    } else if (m_trailing == u"pause") {
        drawIcon(painter, m_trailing, QPointF(end.x() + centred(end.width(), 22), end.y() + centred(end.height(), 22)),
                 22, theme.textSecondary());
    } else if (m_trailing == u"computer") {
        drawIcon(painter, m_trailing, QPointF(end.x() + centred(end.width(), 20), end.y() + centred(end.height(), 20)),
                 20, theme.textSecondary());
    }
}

void TaskCardBody::paintFrame(QPainter *painter) const {
    const AppThemeService &theme = AppThemeService::instance();
    const TaskCardFrame &frame = m_card->frame();
    const qreal w = width();
    const qreal h = height();
    const qreal radius = std::max(frame.radiusTop, frame.radiusBottom);
    const bool anyBorder = frame.left || frame.right || frame.top || frame.bottom;
    // A side whose corners stay square, or that has no border line, reaches past the
    // clip so that its rounding and its line are not drawn.
    const bool cutTop = (radius > 0 && frame.radiusTop == 0) || (anyBorder && !frame.top);
    const bool cutBottom = (radius > 0 && frame.radiusBottom == 0) || (anyBorder && !frame.bottom);
    const QColor line = frame.accent ? theme.accentColor() : theme.cardBorderColor();

    painter->save();
    painter->setClipRect(QRectF(0, 0, w, h));
    const qreal top = cutTop ? -(radius + 2) : 0;
    const qreal bottom = h + (cutBottom ? radius + 2 : 0);
    const QRectF outer(0, top, w, bottom - top);
    painter->setPen(Qt::NoPen);
    if (anyBorder) {
        // The line lies inside the frame, over what is under the card, and the fill
        // inside the line, as Qt Quick draws a bordered rectangle.
        const QRectF inner = outer.adjusted(1, 1, -1, -1);
        const qreal innerRadius = std::max<qreal>(0, radius - 1);
        painter->setBrush(theme.cardColor());
        painter->drawRoundedRect(inner, innerRadius, innerRadius);
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(outer, radius, radius);
        ring.addRoundedRect(inner, innerRadius, innerRadius);
        painter->setBrush(line);
        painter->drawPath(ring);
    } else {
        painter->setBrush(theme.cardColor());
        painter->drawRoundedRect(outer, radius, radius);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(line);
    if (frame.top && cutTop)
        painter->drawRect(QRectF(0, 0, w, 1));
    if (frame.bottom && cutBottom)
        painter->drawRect(QRectF(0, h - 1, w, 1));
    if (frame.divider) {
        painter->setBrush(theme.cardBorderColor());
        painter->drawRect(QRectF(kDividerX, 0, std::max<qreal>(0, w - kDividerX), 1));
    }
    painter->restore();
}

void TaskCardBody::paintFace(QPainter *painter) const {
    const AppThemeService &theme = AppThemeService::instance();
    const TaskCardFonts &fonts = TaskCardFonts::standard();
    const QRectF &face = m_layout.face;
    QColor circle;
    if (m_face.faceCase == FaceCase::kind) {
        circle = theme.accentColor();
        circle.setAlphaF(0.16f);
    } else {
        circle = theme.isLightMode() ? QColor::fromRgbF(0x0B / 255.0f, 0x12 / 255.0f, 0x20 / 255.0f, 0.07f)
                                     : QColor::fromRgbF(1, 1, 1, 0.08f);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(circle);
    painter->drawEllipse(face);

    const auto centredText = [painter](const QString &text, const QFont &font, const QRectF &box) {
        const QFontMetricsF metrics(font);
        const qreal textWidth = metrics.horizontalAdvance(text);
        const qreal textHeight = lineHeightOf(font);
        painter->setFont(font);
        painter->drawText(QPointF(box.x() + centred(box.width(), textWidth),
                                  box.y() + centred(box.height(), textHeight) + metrics.ascent()),
                          text);
    };
    if (showsLetter()) {
        painter->setPen(theme.textSecondary());
        centredText(FaceSpec::letter(m_face.name), fonts.letter, face);
    } else if (!m_pictureShown) {
        painter->setPen(m_face.faceCase == FaceCase::kind ? theme.accentInk() : theme.textSecondary());
        centredText(m_face.icon, fonts.glyph, face);
    }
    // The badge sits over the picture: a pictured face's item draws it.
    const QString badge = faceBadge();
    if (!badge.isEmpty() && m_face.faceCase != FaceCase::kind && faceImage().isEmpty()) {
        const QRectF ring(face.x() + kFaceSide + 3 - 18, face.y() + kFaceSide + 3 - 18, 18, 18);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.cardColor());
        painter->drawEllipse(ring);
        painter->setPen(theme.accentInk());
        centredText(badge, fonts.badge, ring);
    }
}

} // namespace qm
