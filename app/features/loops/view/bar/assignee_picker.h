#pragma once
// Who a card is for, as the views draw it: the face of an assignee (its picture, else a
// glyph of its kind) and the small picker with which the person chooses who a new card
// is for. The views are AssigneeFace.qml and AssigneePicker.qml.
//
// A face is handed to QML as a map: {"id", "name", "imageUrl" (empty unless it is an
// https picture), "kind" ("me", "agent", "objectAgent", "avatar"), "icon" (the fallback
// icon's name) and "iconMarkup" (its stroke markup for QmIcon)}.

#include "features/loops/model/board/assignees.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

// "me", "agent", "objectAgent" or "avatar".
QString assigneeKindName(AssigneeKind kind);
// The stroke markup of an assignee's fallback icon ("movie", "music_note", "image",
// "dashboard", "person", "smart_toy", "theater_comedy", "auto_awesome"); the agent's
// glyph for any other name.
QString assigneeIconMarkup(const QString &iconName);
// The face map of an assignee (see above).
QVariantMap assigneeFace(const Assignee &assignee);

class AssigneePicker : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AssigneePickerModel)
    // The chosen assignee id; empty for the person.
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
    // The face shown: the chosen assignee's, else the person's.
    Q_PROPERTY(QVariantMap face READ face NOTIFY changed)
    // The name shown: the chosen assignee's, else "Me".
    Q_PROPERTY(QString name READ name NOTIFY changed)
    // A value is chosen: the control is filled with the accent.
    Q_PROPERTY(bool chosen READ chosen NOTIFY changed)
    // "For " and the name (the raw value when nobody has it), else "Assign".
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    // The menu: everyone the directory lists, as face maps.
    Q_PROPERTY(QVariantList everyone READ everyone NOTIFY changed)

public:
    static constexpr const char *kAssignTooltip = "Assign";
    static constexpr const char *kForPrefix = "For ";

    explicit AssigneePicker(QObject *parent = nullptr);
    explicit AssigneePicker(AssigneeDirectory &directory, QObject *parent = nullptr);

    // The id `picked` gives for a menu value: none (empty) for the person.
    static QString pickedValue(const QString &menuValue);

    const QString &value() const { return m_value; }
    void setValue(const QString &value);
    QVariantMap face() const;
    QString name() const;
    bool chosen() const { return !m_value.isEmpty(); }
    QString tooltip() const;
    QVariantList everyone() const;

    // Chooses the menu's entry: `picked` with its id, empty for the person.
    Q_INVOKABLE void pick(const QString &menuValue);

Q_SIGNALS:
    void valueChanged();
    void changed();
    void picked(const QString &assigneeId);

private:
    std::optional<Assignee> assignee() const;

    QPointer<AssigneeDirectory> m_directory;
    QString m_value;
};

} // namespace qm
