#pragma once
// The "While you slept" panel above the companion's conversation: the newest night
// in full, up to six earlier nights folded, and while a night shift runs its live
// line. It loads when made, each time a night's report is stored and each time the
// window comes back to the front; feedback shows at once and is put back when the
// backend refuses it.

#include "features/companion/night_report_view.h"

#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class NightShiftPanelModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Whether the panel takes any space.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY changed)
    Q_PROPERTY(QString liveLine READ liveLine NOTIFY changed)
    Q_PROPERTY(bool hasNewest READ hasNewest NOTIFY changed)
    // NightReportView::toView of the newest night, with "line" (its one sentence when it
    // failed or found nothing).
    Q_PROPERTY(QVariantMap newest READ newest NOTIFY changed)
    Q_PROPERTY(bool hasEarlier READ hasEarlier NOTIFY changed)
    Q_PROPERTY(bool showEarlier READ showEarlier NOTIFY changed)
    // The earlier nights (at most six): the view plus "count" text, "unfolded" and "line".
    Q_PROPERTY(QVariantList earlier READ earlier NOTIFY changed)

public:
    static constexpr int kEarlierShown = 6;

    explicit NightShiftPanelModel(QObject *parent = nullptr);
    ~NightShiftPanelModel() override;

    void classBegin() override {}
    void componentComplete() override;

    // Whether the panel belongs to the conversation: the companion's thread.
    Q_INVOKABLE static bool show(const QString &conversationId);
    static bool isCompanionThread(const QString &conversationId);
    // The body's greatest height for a window height: 40 %, within 160-420.
    Q_INVOKABLE static double bodyMaxHeight(double windowHeight);
    // "Did not finish", "Nothing found", "1 thing" or "{n} things".
    static QString countText(const NightRecord &night);

    bool shown() const;
    bool loaded() const { return m_loaded; }
    QString title() const;
    bool collapsed() const;
    QString liveLine() const;
    bool hasNewest() const { return !m_nights.isEmpty(); }
    QVariantMap newest() const;
    bool hasEarlier() const { return m_nights.size() >= 2; }
    bool showEarlier() const { return m_showEarlier; }
    QVariantList earlier() const;
    QList<NightRecord> nights() const { return m_nights; }

    QCoro::Task<void> load();
    QCoro::Task<void> giveFeedback(QString date, int index, QString pressed);

    Q_INVOKABLE void reload();
    Q_INVOKABLE void toggleCollapsed();
    Q_INVOKABLE void toggleEarlier();
    Q_INVOKABLE void toggleNight(const QString &date);
    Q_INVOKABLE void feedback(const QString &date, int index, const QString &pressed);
    Q_INVOKABLE void copy(const QString &text);
    Q_INVOKABLE bool openUrl(const QString &url);

Q_SIGNALS:
    void changed();

private:
    void setFeedback(const QString &date, int index, const QString &value);

    QList<NightRecord> m_nights;
    bool m_loaded = false;
    bool m_showEarlier = false;
    QSet<QString> m_unfolded;
    int m_lifecycleToken = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
