#pragma once
// The one-line status text of an activity card: its parts joined with " · ". When the
// whole line is too wide, the step text goes first, then trailing parts one by one
// until the line fits or one part is left (which the view then cuts with an ellipsis).
//
// `ActivityMetaLine::fitting` is the rule over any width test; `ActivityMetaLineModel`
// (QML) measures with the line's font and gives the text ActivityMetaLine.qml shows.

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace qm {

class ActivityMetaLine {
public:
    static constexpr const char *kSeparator = " \u00b7 ";

    // Whether a text fits the available width.
    using FitTest = std::function<bool(const QString &text)>;

    // The parts to show: the non-blank parts (kept as they are) when they fit whole;
    // else without every copy of `droppable` (when given and present), then without
    // trailing parts while more than one remains and the line does not fit. The test
    // runs once for the whole line and once per candidate after that.
    static QStringList fitting(const QStringList &parts, const QString &droppable, const FitTest &fits);
    // The parts joined with " · ".
    static QString joined(const QStringList &parts);
    // The width test of a font and an available width: everything fits an unbounded
    // (negative or infinite) width, nothing is measured then.
    static FitTest widthTest(const QFont &font, qreal availableWidth);
};

class ActivityMetaLineModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityMetaLineModel)
    Q_PROPERTY(QStringList parts READ parts WRITE setParts NOTIFY inputsChanged)
    // The part that may go first (the step text); empty for none.
    Q_PROPERTY(QString droppable READ droppable WRITE setDroppable NOTIFY inputsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY inputsChanged)
    // The width the line may take; negative for an unbounded width.
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY inputsChanged)
    Q_PROPERTY(QStringList shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString text READ text NOTIFY shownChanged)

public:
    explicit ActivityMetaLineModel(QObject *parent = nullptr);

    const QStringList &parts() const { return m_parts; }
    void setParts(const QStringList &parts);
    const QString &droppable() const { return m_droppable; }
    void setDroppable(const QString &droppable);
    const QFont &font() const { return m_font; }
    void setFont(const QFont &font);
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);

    const QStringList &shown() const { return m_shown; }
    QString text() const { return ActivityMetaLine::joined(m_shown); }

Q_SIGNALS:
    void inputsChanged();
    void shownChanged();

private:
    void refit();

    QStringList m_parts;
    QString m_droppable;
    QFont m_font;
    qreal m_availableWidth = -1;
    QStringList m_shown;
};

} // namespace qm
