#pragma once
// The board's filter bar: one chip per "who" the board can be narrowed to (everyone,
// the person, each agent, each avatar), each with the number of open cards it would
// show, in one line; the chips that do not fit go into a "More" menu.
//
// `BoardFilterBar` builds the choices from the controller's snapshot and filter in force
// and the assignee directory, and sets the controller's filter when one is tapped.
// `WhoChipRow` measures the chips in the chip fonts and decides how many stand in the
// row at a given width. The views are BoardFilterBar.qml and WhoChipRow.qml.

#include "features/loops/model/board/board_filter.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ActivitySnapshot;
class AssigneeDirectory;
class LoopsController;

// One chip of the bar.
struct WhoChoice {
    // "__all__", "__me__", an agent id, or "av:" and an avatar id.
    QString id;
    QString label;
    int count = 0;
    // The choice is the filter in force.
    bool selected = false;

    bool operator==(const WhoChoice &) const = default;

    // {"id", "label", "count", "selected"}.
    QVariantMap toMap() const;
    static WhoChoice fromMap(const QVariantMap &map);
};

class WhoChipRow : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WhoChipRowModel)
    // The chips in order, maps as `WhoChoice::toMap` writes them.
    Q_PROPERTY(QVariantList choices READ choices WRITE setChoices NOTIFY choicesChanged)
    // The width the row may take.
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    // The chips that stand in the row: the choice's map with "width" (the chip's) and
    // "countText" (empty without cards).
    Q_PROPERTY(QVariantList shown READ shown NOTIFY layoutChanged)
    // The chips of the overflow menu: the choice's map with "text" (the label, and two
    // spaces and the count when it has cards).
    Q_PROPERTY(QVariantList overflow READ overflow NOTIFY layoutChanged)
    Q_PROPERTY(bool overflows READ overflows NOTIFY layoutChanged)
    // The overflow chip: the label of the first selected overflowing choice, else "More".
    Q_PROPERTY(QString moreLabel READ moreLabel NOTIFY layoutChanged)
    Q_PROPERTY(bool moreSelected READ moreSelected NOTIFY layoutChanged)
    Q_PROPERTY(qreal moreWidth READ moreWidth NOTIFY layoutChanged)

public:
    static constexpr qreal kGap = 6;
    static constexpr qreal kLabelMaxWidth = 160;
    static constexpr qreal kMoreLabelMaxWidth = 140;
    static constexpr qreal kChipInsets = 22;
    static constexpr qreal kCountGap = 6;
    static constexpr qreal kMoreIconGap = 4;
    static constexpr qreal kMoreIconSize = 18;
    static constexpr qreal kRowHeight = 32;
    static constexpr const char *kMoreLabel = "More";

    explicit WhoChipRow(QObject *parent = nullptr);

    // "Urbanist" at 13 px, weight 600; the count's at weight 500.
    static QFont chipFont();
    static QFont countFont();
    // The width of the text on one line in the font.
    static qreal measure(const QString &text, const QFont &font);
    // The label (at most 160), the insets, the count with its gap when there are cards,
    // and one pixel of slack.
    static qreal chipWidth(const WhoChoice &choice);
    // The overflow chip sized for "More" or the label of the first selected choice
    // among all (at most 140), whichever is wider, with its icon.
    static qreal moreWidthFor(const QList<WhoChoice> &choices);
    // How many of the chips stand in the row: all of them when they fit side by side;
    // else each chip after the first takes a gap and leaves room for the overflow chip
    // beside it, and the first chip that does not fit ends the row.
    static int fitting(const QList<qreal> &widths, qreal moreWidth, qreal availableWidth);

    QVariantList choices() const;
    void setChoices(const QVariantList &choices);
    const QList<WhoChoice> &choiceList() const { return m_choices; }
    void setChoiceList(const QList<WhoChoice> &choices);
    qreal availableWidth() const { return m_available; }
    void setAvailableWidth(qreal width);

    int shownCount() const { return m_shown; }
    QVariantList shown() const;
    QVariantList overflow() const;
    bool overflows() const { return m_shown < m_choices.size(); }
    QString moreLabel() const;
    bool moreSelected() const;
    qreal moreWidth() const { return m_moreWidth; }

Q_SIGNALS:
    void choicesChanged();
    void availableWidthChanged();
    // What the row shows changed.
    void layoutChanged();

private:
    void relayout(bool choicesMoved);

    QList<WhoChoice> m_choices;
    QList<qreal> m_widths;
    qreal m_available = 0;
    qreal m_moreWidth = 0;
    int m_shown = 0;
};

class BoardFilterBar : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(BoardFilterBarModel)
    // The page's LoopsController.
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setControllerObject NOTIFY controllerChanged)
    // The chips, maps as `WhoChoice::toMap` writes them.
    Q_PROPERTY(QVariantList choices READ choices NOTIFY choicesChanged)

public:
    explicit BoardFilterBar(QObject *parent = nullptr);
    explicit BoardFilterBar(AssigneeDirectory &directory, QObject *parent = nullptr);
    ~BoardFilterBar() override;

    // The chips for the snapshot under the filter in force: everyone, the person, the
    // agents (the primary, board, image and video agents when they exist, then those
    // with cards), then the avatars.
    static QList<WhoChoice> choicesFor(const ActivitySnapshot &snapshot, const BoardFilter &inForce,
                                       const AssigneeDirectory &directory);
    // The filter a tap on the chip sets; a second tap on the selected avatar clears it.
    static BoardFilter filterOnTap(const WhoChoice &choice);

    QObject *controllerObject() const;
    void setControllerObject(QObject *controller);
    LoopsController *controller() const;
    void setController(LoopsController *controller);

    const QList<WhoChoice> &choiceList() const { return m_choices; }
    QVariantList choices() const;

    // Applies the chip with that id; an id that is not a chip now does nothing.
    Q_INVOKABLE void tap(const QString &id);

Q_SIGNALS:
    void controllerChanged();
    void choicesChanged();

private:
    void refresh();

    QPointer<AssigneeDirectory> m_directory;
    QPointer<LoopsController> m_controller;
    QList<QMetaObject::Connection> m_controllerConnections;
    QList<WhoChoice> m_choices;
    quint64 m_minuteListener = 0;
};

} // namespace qm
