#pragma once
// What the health screens show: the profile the health service computed (its cached
// one at start), whether health data is connected (read from the settings box each
// time), and connecting. On this desktop the service has no source: connecting answers
// "unavailable" and the dashboard shows its not-connected view.

#include "services/health/health_service.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class HealthController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Read from the settings box again whenever loading or the profile changes.
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(bool hasProfile READ hasProfile NOTIFY profileChanged)
    Q_PROPERTY(QString baselineTitle READ baselineTitle NOTIFY profileChanged)
    // Each card's rows as {"label", "value"}; value "—" when none.
    Q_PROPERTY(QVariantList baselineRows READ baselineRows NOTIFY profileChanged)
    Q_PROPERTY(QVariantList recentRows READ recentRows NOTIFY profileChanged)
    // The answer of the last connect: "", "granted", "denied" or "unavailable".
    Q_PROPERTY(QString lastPermission READ lastPermission NOTIFY loadingChanged)
public:
    explicit HealthController(QObject *parent = nullptr);

    // The screens' shared controller: the registered one, else a new one registered for
    // the life of owner (the screen that made it; it goes when that screen goes).
    static std::shared_ptr<HealthController> shared(QObject *owner);

    bool loading() const { return m_loading; }
    static bool isConnected();
    bool hasProfile() const { return m_profile.has_value(); }
    const std::optional<HealthProfile> &profile() const { return m_profile; }
    QString baselineTitle() const;
    QVariantList baselineRows() const;
    QVariantList recentRows() const;
    QString lastPermission() const { return m_lastPermission; }

    // The number as the rows write it: whole without a fraction, else one decimal; a
    // space and the unit after it; "—" for none.
    static QString valueText(std::optional<double> value, const QString &unit);

    void onInit();
    QCoro::Task<void> reload(bool force = false);
    Q_INVOKABLE void refresh();
    QCoro::Task<HealthPermission> connectSource();
    Q_INVOKABLE void connectHealth();

Q_SIGNALS:
    void loadingChanged();
    void profileChanged();
    void connectedChanged();
    // The connect finished: "granted", "denied" or "unavailable".
    void connected(const QString &permission);

private:
    void setLoading(bool on);

    bool m_loading = false;
    std::optional<HealthProfile> m_profile;
    QString m_lastPermission;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The controller both health screens share, for QML: the first screen built registers
// it against itself, and the others use that one.
class HealthScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE qm::HealthController *controllerFor(QObject *screen) const {
        return HealthController::shared(screen).get();
    }
};

} // namespace qm
