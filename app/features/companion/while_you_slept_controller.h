#pragma once
// The "While you slept" screen's state: the night it shows (the requested date's
// night, else the latest of the last seven), loading and error, and the person's
// feedback on each finding, shown at once and put back when the backend refuses it.

#include "features/companion/night_report_view.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class WhileYouSleptController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The night asked for (empty: the latest); set before start().
    Q_PROPERTY(QString requestedDate READ requestedDate WRITE setRequestedDate NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool error READ error NOTIFY changed)
    Q_PROPERTY(bool hasNight READ hasNight NOTIFY changed)
    // NightReportView::toView of the shown night.
    Q_PROPERTY(QVariantMap night READ night NOTIFY changed)
    // The sentence of a night without findings.
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)

public:
    explicit WhileYouSleptController(QObject *parent = nullptr);
    ~WhileYouSleptController() override;

    QString requestedDate() const { return m_requestedDate; }
    void setRequestedDate(const QString &date);
    bool loading() const { return m_loading; }
    bool error() const { return m_error; }
    bool hasNight() const { return m_night.has_value(); }
    QVariantMap night() const;
    QString emptyLine() const;
    std::optional<NightRecord> shownNight() const { return m_night; }

    QCoro::Task<void> load();
    QCoro::Task<void> giveFeedback(int index, QString pressed);

    Q_INVOKABLE void start() { reload(); }
    Q_INVOKABLE void reload();
    Q_INVOKABLE void feedback(int index, const QString &pressed);
    // Copies a draft; the view says "Copied".
    Q_INVOKABLE void copy(const QString &text);
    Q_INVOKABLE bool openUrl(const QString &url);
    Q_INVOKABLE bool sendOnWhatsApp(const QString &text);

Q_SIGNALS:
    void changed();
    void copied();

private:
    void applyFeedback(const QString &date, int index, const QString &value);

    QString m_requestedDate;
    bool m_loading = true;
    bool m_error = false;
    std::optional<NightRecord> m_night;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
