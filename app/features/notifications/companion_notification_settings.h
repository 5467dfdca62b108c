#pragma once
// The companion's notification settings on the notification history: the most
// messages a day, how often it looks at the person's day, how precisely it may know
// where they are (applied at once, with a way to delete the stored trail) and a
// focus text. The limit, the check-ins and the focus text are saved together.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class CompanionNotificationSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by NotificationHistoryController")
    Q_PROPERTY(int dailyLimit READ dailyLimit NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(QString limitPill READ limitPill NOTIFY changed)
    Q_PROPERTY(QString checkInPreference READ checkInPreference NOTIFY changed)
    Q_PROPERTY(QString locationConsent READ locationConsent NOTIFY changed)
    Q_PROPERTY(QString locationDescription READ locationDescription NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
    Q_PROPERTY(bool prefsLoading READ prefsLoading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool wipingTrail READ wipingTrail NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)

public:
    explicit CompanionNotificationSettings(QObject *parent = nullptr);
    ~CompanionNotificationSettings() override;

    int dailyLimit() const { return m_dailyLimit; }
    double sliderValue() const { return m_dailyLimit > 0 ? m_dailyLimit : 11; }
    QString limitPill() const;
    QString checkInPreference() const { return m_checkIn; }
    QString locationConsent() const { return m_consent; }
    static QString descriptionOf(const QString &consent);
    QString locationDescription() const { return descriptionOf(m_consent); }
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    bool prefsLoading() const { return m_prefsLoading; }
    bool saving() const { return m_saving; }
    bool wipingTrail() const { return m_wipingTrail; }
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // A stored daily limit as the slider holds it: 1 to 10, or -1 (unlimited) for 0 and below.
    static int limitFromStored(qint64 stored);

    QCoro::Task<void> load();
    QCoro::Task<void> save();
    QCoro::Task<void> chooseConsent(QString consent);
    // Deletes the stored trail (the view asked first).
    QCoro::Task<void> wipe();

    Q_INVOKABLE void reload();
    Q_INVOKABLE void moveSlider(double position);
    Q_INVOKABLE void releaseSlider() {}
    Q_INVOKABLE void setCheckIn(const QString &key);
    Q_INVOKABLE void setLocationConsent(const QString &consent);
    Q_INVOKABLE void wipeTrail();
    Q_INVOKABLE void savePreferences();

Q_SIGNALS:
    void changed();
    // The snack bar this card has just put up: its title, its text and whether it reports a success.
    void notice(const QString &title, const QString &message, bool success);

private:
    int m_dailyLimit = 1;
    QString m_checkIn = QStringLiteral("sometimes");
    QString m_consent = QStringLiteral("approximate");
    QString m_prompt;
    bool m_prefsLoading = true;
    bool m_saving = false;
    bool m_wipingTrail = false;
    bool m_expanded = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
