#pragma once
// The states of the small activity views, each holding the activity light while shown
// (QML ChatActivityMark, ChatsWaitingChip and ActivityCountBadge):
//
// - ChatActivityMarkState: one chat's activity as `ChatActivityState.of` gives it
//   ("waiting", "problem", "working" or "" for none) and its label, the tooltip and
//   spoken name ("Waiting on you", "Could not finish", "Working").
// - ChatsWaitingChipState: the number of chats that wait on the person, the chip's
//   words ("Waiting on you (<n>)") and the process-wide waiting filter, which a tap turns
//   over. With nothing waiting a filter left on is switched off after the current frame,
//   so no list stays narrowed to nothing.
// - ActivityCountBadgeState: everything that waits on the person (the light's
//   `waitingCount`), 0 while no light is held.
// - ChatsWaitingList: a conversation list's rows (each carrying its chat id under "id")
//   as the process-wide waiting filter shows them: every row while the filter is off or
//   nothing waits, else the rows of the chats that wait, in their order.

#include "features/loops/activity_light.h"
#include "foundation/list_model.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class ChatActivityMarkState : public qm::ActivityLightHolder {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY changed)
    Q_PROPERTY(QString activity READ activity NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    explicit ChatActivityMarkState(QObject *parent = nullptr);

    QString chatId() const { return m_chatId; }
    void setChatId(const QString &chatId);
    QString activity() const { return m_activity; }
    QString label() const;
    bool shown() const { return !m_activity.isEmpty(); }

    // "waiting", "problem", "working", or "" for none.
    static QString nameOf(const std::optional<ChatActivity> &activity);
    // The words of an activity name ("" for none).
    static QString labelOf(const QString &activity);

Q_SIGNALS:
    void changed();

protected:
    void lightMoved() override { refresh(); }

private:
    void refresh();

    QString m_chatId;
    QString m_activity;
};

class ChatsWaitingChipState : public qm::ActivityLightHolder {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool filterOn READ filterOn NOTIFY changed)
public:
    explicit ChatsWaitingChipState(QObject *parent = nullptr);

    int count() const { return m_count; }
    QString text() const;
    bool filterOn() const;

    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void changed();

protected:
    void lightMoved() override { refresh(); }

private:
    void refresh();

    int m_count = 0;
    bool m_resetDue = false;
};

class ActivityCountBadgeState : public qm::ActivityLightHolder {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    explicit ActivityCountBadgeState(QObject *parent = nullptr);

    int count() const { return m_count; }

Q_SIGNALS:
    void changed();

protected:
    void lightMoved() override { refresh(); }

private:
    void refresh();

    int m_count = 0;
};

class ChatsWaitingList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QAbstractItemModel *rows READ rows NOTIFY sourceChanged)
public:
    explicit ChatsWaitingList(QObject *parent = nullptr);

    QAbstractItemModel *source() const { return m_source.data(); }
    void setSource(QAbstractItemModel *source);
    // The shown rows, with the source's roles; null without a source.
    QAbstractItemModel *rows() const { return m_rows; }

Q_SIGNALS:
    void sourceChanged();

private:
    void rebuild();

    QPointer<QAbstractItemModel> m_source;
    QHash<int, QByteArray> m_roles;
    VariantListModel *m_rows = nullptr;
};

} // namespace qm
