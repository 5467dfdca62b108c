#pragma once
// The working state of a content plan's detail sheet: a copy of the plan's values
// that edit mode changes, the change test against the plan, and the save that hands
// only the changed fields to the posting calendar and closes the sheet when the
// backend took them. The plan itself is never changed.

#include "features/scheduler/scheduled_posts_controller.h"
#include "models/publishing/content_plan.h"
#include "services/publishing/scheduled_posts_service.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

class ContentPlanEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::ScheduledPostsController *controller READ controller WRITE setController NOTIFY planChanged)
    Q_PROPERTY(QVariantMap header READ header NOTIFY planChanged)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY planChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY valuesChanged)
    Q_PROPERTY(QString planBrief READ planBrief NOTIFY planChanged)
    Q_PROPERTY(QString brief READ brief WRITE setBrief NOTIFY valuesChanged)
    Q_PROPERTY(QString contentType READ contentType NOTIFY valuesChanged)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY valuesChanged)
    Q_PROPERTY(QString typeIcon READ typeIcon NOTIFY valuesChanged)
    Q_PROPERTY(QVariantList typeChoices READ typeChoices NOTIFY valuesChanged)
    Q_PROPERTY(QVariantList platformChoices READ platformChoices NOTIFY valuesChanged)
    Q_PROPERTY(QString scheduledDate READ scheduledDate NOTIFY valuesChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY valuesChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY valuesChanged)
    Q_PROPERTY(bool autoApprove READ autoApprove WRITE setAutoApprove NOTIFY valuesChanged)
    Q_PROPERTY(QString error READ error NOTIFY planChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY planChanged)

public:
    explicit ContentPlanEditor(QObject *parent = nullptr);

    ScheduledPostsController *controller() const { return m_controller; }
    void setController(ScheduledPostsController *controller);
    // Opens on a plan; editable only with a calendar to save to.
    void open(const ContentPlan &plan, bool withSave);
    Q_INVOKABLE bool openPlan(const QString &planId);
    // Opens read only on a plan handed over as its record (the planner's).
    Q_INVOKABLE void showPlan(const QVariantMap &plan);

    QVariantMap header() const;
    bool canEdit() const { return m_withSave && m_plan.isEditable(); }
    bool editing() const { return m_editing; }
    bool saving() const { return m_saving; }
    bool hasChanges() const;
    QString planBrief() const { return m_plan.brief; }
    QString brief() const { return m_brief; }
    void setBrief(const QString &brief);
    QString contentType() const { return m_contentType; }
    QString typeLabel() const;
    QString typeIcon() const;
    QVariantList typeChoices() const;
    QVariantList platformChoices() const;
    QString scheduledDate() const { return m_scheduledDate; }
    QString dateText() const;
    QStringList tags() const { return m_tags; }
    bool autoApprove() const { return m_autoApprove; }
    void setAutoApprove(bool on);
    QString error() const { return m_plan.lastError.value_or(QString()); }
    bool hasError() const { return (m_plan.isFailed() || m_plan.isPaused()) && m_plan.lastError.has_value(); }

    Q_INVOKABLE void startEditing();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void chooseType(const QString &type);
    Q_INVOKABLE void togglePlatform(const QString &platform);
    // A tag typed and submitted: false (the input keeps its text) when it is blank or
    // already there.
    Q_INVOKABLE bool addTag(const QString &text);
    Q_INVOKABLE void removeTag(const QString &tag);
    // The date picker: its range (today .. a year ahead), the day it opens on (the
    // plan's day held inside the range) and the day picked ("yyyy-MM-dd").
    Q_INVOKABLE QString pickerFirst() const;
    Q_INVOKABLE QString pickerLast() const;
    Q_INVOKABLE QString pickerStart() const;
    Q_INVOKABLE void pickDate(const QString &isoDay);
    Q_INVOKABLE void save();

    // Only the fields that differ from the plan, in the sheet's order.
    QVariantMap changeMap() const;
    static ScheduledPostsService::PlanChanges changesOf(const QVariantMap &map);
    // Same entries, order ignored, repeats counted.
    static bool sameEntries(QStringList a, QStringList b);
    QCoro::Task<bool> saveChanges();

Q_SIGNALS:
    void planChanged();
    void stateChanged();
    void valuesChanged();
    // The save was taken: the sheet closes.
    void closeRequested();

private:
    void resetValues();
    QDate today() const;

    QPointer<ScheduledPostsController> m_controller;
    ContentPlan m_plan;
    bool m_withSave = false;
    bool m_editing = false;
    bool m_saving = false;
    QString m_brief;
    QString m_contentType;
    QStringList m_platforms;
    QString m_scheduledDate;
    QStringList m_tags;
    bool m_autoApprove = false;
};

} // namespace qm
