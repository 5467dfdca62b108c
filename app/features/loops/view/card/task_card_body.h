#pragma once
// The drawn body of a task card (ActivityTaskCard.qml): the frame with its borders and
// divider, the face, the title in up to two lines, the status line with its dot, check
// or repeat mark, and the control at the card's end (the due time, "Anytime", the
// chevron, the pause or the computer), all painted in one item from the card's model.
// The parts that take input or move (the "More actions" button, the watch-live button,
// the busy bar, the ask line, a face's picture, the tooltips) are real items the view
// places over the rectangles this item lays out; it leaves room for them.
//
// `TaskCardLayout::of` is the layout itself over any text measures, so the view and
// its tests share one rule; the status line is fitted with ActivityMetaLine.
//
// What the body shows is readable for tests the way the person sees it: the title
// lines as drawn, the fitted status text, the marks and the time texts with their
// colour.

#include "features/loops/view/card/task_card_presenter.h"
#include "features/loops/view/parts/activity_face.h"

#include <QColor>
#include <QFont>
#include <QMetaObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <tuple>

namespace qm {

class ActivityTaskCardModel;
class AssigneeDirectory;

// The card's fonts: the title, the status line, the due time's two lines, "Anytime",
// an error under the card, a face's initial, glyph and badge glyph.
struct TaskCardFonts {
    QFont title;
    QFont status;
    QFont timeTop;
    QFont timeBottom;
    QFont anytime;
    QFont error;
    QFont letter;
    QFont glyph;
    QFont badge;

    static const TaskCardFonts &standard();
};

// Where everything of a card's body goes, in the body item's coordinates.
struct TaskCardLayout {
    struct Line {
        QString text;
        qreal baseline = 0; // from the item's top
    };

    qreal height = 0; // the frame's height
    QRectF face;
    qreal textX = 0;
    qreal textWidth = 0;
    QList<Line> title;
    QRectF titleRect;
    qreal askY = 0;
    bool status = false;
    QRectF statusRect;
    QString statusText;
    qreal statusBaseline = 0;
    QRectF mark; // the dot or the check or repeat icon
    qreal busyY = 0;
    QList<Line> error;
    QRectF more; // the slot of the "More actions" button
    QRectF trailing;
    QString timeTop;
    qreal timeTopBaseline = 0;
    qreal timeTopWidth = 0;
    QString timeBottom;
    qreal timeBottomBaseline = 0;
    qreal timeBottomWidth = 0;
    qreal anytimeBaseline = 0;
    qreal anytimeWidth = 0;

    struct Input {
        qreal width = 0;
        int insetX = 14;
        int insetY = 14;
        QString title;
        qreal askHeight = 0;
        QStringList statusParts;
        QString droppable;
        QString leadingMark; // "", "dot", "dot_retrying", "check", "repeat"
        QString trailing;    // "chevron", "pause", "computer", "time", "anytime", ""
        QString timeTop;
        QString timeBottom;
        QString anytime;
        qreal watchWidth = 0; // the watch-live button when it shows, else 0
        qreal watchHeight = 0;
        bool more = false; // room for the "More actions" button
        bool busy = false;
        QString error;
        bool operator==(const Input &) const = default;
    };
    static TaskCardLayout of(const Input &input, const TaskCardFonts &fonts);

    // The lines of a text wrapped at words (or anywhere in a word too long for a line)
    // into the width, at most maxLines of them, the last one cut with an ellipsis when
    // the text goes on; each line's height is the font's times lineHeight.
    static QList<Line> wrapped(const QString &text, const QFont &font, qreal width, int maxLines, qreal lineHeight,
                               qreal top, qreal *height);
};

class TaskCardBody : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    // ---- inputs ----
    Q_PROPERTY(qm::ActivityTaskCardModel *card READ card WRITE setCard NOTIFY inputsChanged)
    Q_PROPERTY(bool showMore READ showMore WRITE setShowMore NOTIFY inputsChanged)
    // The watch-live button's size while it shows instead of the chevron (0 x 0: none).
    Q_PROPERTY(qreal watchWidth READ watchWidth WRITE setWatchWidth NOTIFY inputsChanged)
    Q_PROPERTY(qreal watchHeight READ watchHeight WRITE setWatchHeight NOTIFY inputsChanged)
    // The ask line's height (0 without one).
    Q_PROPERTY(qreal askHeight READ askHeight WRITE setAskHeight NOTIFY inputsChanged)
    // A request row's height: the body then draws the frame only, around it.
    Q_PROPERTY(qreal requestHeight READ requestHeight WRITE setRequestHeight NOTIFY inputsChanged)
    // The face's picture is shown over the face (its glyph and initial are not drawn).
    Q_PROPERTY(bool pictureShown READ pictureShown WRITE setPictureShown NOTIFY inputsChanged)
    // Presses on the body are taps (and long presses); off for a request row, whose
    // controls take them.
    Q_PROPERTY(bool tapEnabled READ tapEnabled WRITE setTapEnabled NOTIFY inputsChanged)

    // ---- the pointer and the keyboard ----
    // The pointer is over the body (or over one of its children that lets it through).
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)

    // ---- the layout, for the items placed over the body ----
    Q_PROPERTY(QRectF faceRect READ faceRect NOTIFY laidOut)
    Q_PROPERTY(QRectF titleRect READ titleRect NOTIFY laidOut)
    Q_PROPERTY(QRectF statusRect READ statusRect NOTIFY laidOut)
    Q_PROPERTY(QRectF moreRect READ moreRect NOTIFY laidOut)
    Q_PROPERTY(QRectF trailingRect READ trailingRect NOTIFY laidOut)
    Q_PROPERTY(qreal textX READ textX NOTIFY laidOut)
    Q_PROPERTY(qreal textWidth READ textWidth NOTIFY laidOut)
    Q_PROPERTY(qreal askY READ askY NOTIFY laidOut)
    Q_PROPERTY(qreal busyY READ busyY NOTIFY laidOut)

    // ---- what it shows ----
    Q_PROPERTY(QString title READ title NOTIFY laidOut)
    Q_PROPERTY(QStringList titleLines READ titleLines NOTIFY laidOut)
    // The status line as fitted ("" when there is none).
    Q_PROPERTY(QString statusText READ statusText NOTIFY laidOut)
    // "", "dot", "dot_retrying", "check", "repeat".
    Q_PROPERTY(QString leadingMark READ leadingMark NOTIFY laidOut)
    Q_PROPERTY(QColor markColor READ markColor NOTIFY laidOut)
    // "chevron", "pause", "computer", "time", "anytime", "watch" (the button shows) or "".
    Q_PROPERTY(QString trailingMark READ trailingMark NOTIFY laidOut)
    Q_PROPERTY(QString timeTop READ timeTop NOTIFY laidOut)
    Q_PROPERTY(QString timeBottom READ timeBottom NOTIFY laidOut)
    Q_PROPERTY(QColor timeColor READ timeColor NOTIFY laidOut)
    Q_PROPERTY(QString anytimeText READ anytimeText NOTIFY laidOut)
    Q_PROPERTY(bool divider READ divider NOTIFY laidOut)
    Q_PROPERTY(QString errorText READ errorText NOTIFY laidOut)
    // Every text it draws and where, in its own coordinates: maps of "text" and "rect".
    // For readers that look for words on the screen, not in Text items.
    Q_PROPERTY(QVariantList drawnTexts READ drawnTexts NOTIFY laidOut)
    // The face: "me", "avatar", "kind" or "letter"; its name (the tooltip), its picture
    // ("" for none), its initial or glyph as drawn, and its badge glyph ("" for none).
    Q_PROPERTY(QString faceCase READ faceCase NOTIFY laidOut)
    Q_PROPERTY(QString faceName READ faceName NOTIFY laidOut)
    Q_PROPERTY(QString faceImage READ faceImage NOTIFY laidOut)
    Q_PROPERTY(QString faceText READ faceText NOTIFY laidOut)
    Q_PROPERTY(QString faceBadge READ faceBadge NOTIFY laidOut)

public:
    explicit TaskCardBody(QQuickItem *parent = nullptr);

    ActivityTaskCardModel *card() const { return m_card.data(); }
    void setCard(ActivityTaskCardModel *card);
    bool showMore() const { return m_showMore; }
    void setShowMore(bool on);
    qreal watchWidth() const { return m_watchWidth; }
    void setWatchWidth(qreal width);
    qreal watchHeight() const { return m_watchHeight; }
    void setWatchHeight(qreal height);
    qreal askHeight() const { return m_askHeight; }
    void setAskHeight(qreal height);
    qreal requestHeight() const { return m_requestHeight; }
    void setRequestHeight(qreal height);
    bool pictureShown() const { return m_pictureShown; }
    void setPictureShown(bool on);

    QRectF faceRect() const { return m_layout.face; }
    QRectF titleRect() const { return m_layout.titleRect; }
    QRectF statusRect() const { return m_layout.status ? m_layout.statusRect : QRectF(); }
    QRectF moreRect() const { return m_layout.more; }
    QRectF trailingRect() const { return m_layout.trailing; }
    qreal textX() const { return m_layout.textX; }
    qreal textWidth() const { return m_layout.textWidth; }
    qreal askY() const { return m_layout.askY; }
    qreal busyY() const { return m_layout.busyY; }

    QString title() const { return m_title; }
    QStringList titleLines() const;
    QString statusText() const { return m_layout.status ? m_layout.statusText : QString(); }
    QString leadingMark() const { return m_leadingMark; }
    QColor markColor() const;
    QString trailingMark() const;
    QString timeTop() const { return m_layout.timeTop; }
    QString timeBottom() const { return m_layout.timeBottom; }
    QColor timeColor() const;
    QString anytimeText() const;
    bool divider() const;
    QString errorText() const { return m_error; }
    QVariantList drawnTexts() const;
    QString faceCase() const { return FaceSpec::caseName(m_face.faceCase); }
    QString faceName() const { return m_face.name; }
    QString faceImage() const { return m_face.image; }
    QString faceText() const;
    QString faceBadge() const { return m_face.badge.value_or(QString()); }

    void paint(QPainter *painter) override;

    bool tapEnabled() const { return m_tapEnabled; }
    void setTapEnabled(bool on);
    bool hovered() const { return m_hovered; }

Q_SIGNALS:
    void inputsChanged();
    void laidOut();
    void hoveredChanged();
    // A press and release on the body that neither moved past the drag distance nor
    // was held for a long press.
    void tapped();
    // The body was held down; where, in the window.
    void longPressed(QPointF scenePosition);
    // Space, Return, Enter or the menu key while the body has the keyboard.
    void menuKeyPressed();

protected:
    void componentComplete() override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void keyPressEvent(QKeyEvent *event) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // Reads the card's model again and lays the body out.
    void refresh();
    void relayout();
    void followDirectory();
    bool showsLetter() const;
    void paintFrame(QPainter *painter) const;
    void paintFace(QPainter *painter) const;

    QPointer<ActivityTaskCardModel> m_card;
    QMetaObject::Connection m_presentationWatch;
    QMetaObject::Connection m_runWatch;
    QPointer<AssigneeDirectory> m_directory;
    bool m_showMore = false;
    qreal m_watchWidth = 0;
    qreal m_watchHeight = 0;
    qreal m_askHeight = 0;
    qreal m_requestHeight = 0;
    bool m_pictureShown = false;
    bool m_tapEnabled = true;
    bool m_hovered = false;
    // The press under way: where it started, and whether it became a long press.
    bool m_pressed = false;
    bool m_heldLong = false;
    QPointF m_pressAt;
    QPointF m_pressScene;
    QTimer *m_holdTimer = nullptr;

    // What the model gave at the last refresh.
    bool m_found = false;
    bool m_request = false;
    QString m_title;
    QString m_leadingMark;
    QString m_trailing;
    bool m_overdue = false;
    QString m_error;
    FaceSpec m_face;
    TaskCardFrame m_frame;
    TaskCardLayout::Input m_input;
    TaskCardLayout m_layout;
    // What the layout was made from: it is made again only when that changes.
    std::optional<std::tuple<TaskCardLayout::Input, bool, bool, qreal>> m_laidFrom;
};

} // namespace qm
