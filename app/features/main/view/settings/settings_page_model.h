#pragma once
// What the settings page shows and does: the journal lock, the hidden entries, the
// posting review switch, the brightness and colour theme, the legal pages, and the
// logout with its full local wipe. The page keeps no state of its own: every switch
// follows its service.
//
// The logout runs every wipe step on its own, so one failing step never leaves the
// secure store or the other stores of the account on the computer, and then signs out
// and starts over on the welcome screen. On a full disk it is not begun (the wipe's
// writes would be refused and the secrets left on the disk): "Not saved: the disk is full.
// You are still signed in. ..." with Retry, which logs out once there is room.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class JournalPrivacyService;
class ReviewRequiredWatch;

class SettingsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY privacyChanged)
    Q_PROPERTY(bool revealHidden READ revealHidden NOTIFY privacyChanged)
    Q_PROPERTY(bool reviewRequired READ reviewRequired NOTIFY reviewChanged)
    Q_PROPERTY(bool watchFaceAvailable READ watchFaceAvailable CONSTANT)
    Q_PROPERTY(bool loggingOut READ loggingOut NOTIFY loggingOutChanged)

public:
    explicit SettingsPageModel(QObject *parent = nullptr);
    ~SettingsPageModel() override;

    bool lockEnabled() const;
    bool revealHidden() const;
    // On until the stored value arrives.
    bool reviewRequired() const { return m_reviewRequired; }
    bool watchFaceAvailable() const { return false; }
    bool loggingOut() const { return m_loggingOut; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void setLockEnabled(bool on);
    Q_INVOKABLE void setRevealHidden(bool show);
    Q_INVOKABLE void setReviewRequired(bool required);
    // The website's "/privacy" or "/terms" in the browser.
    Q_INVOKABLE void openLegal(const QString &page);
    Q_INVOKABLE void logout();

    // One step of the logout: its name for the log and what it does.
    struct Step {
        QString name;
        std::function<QCoro::Task<void>()> run;
    };
    // The wipe, in order; each step runs whatever the ones before did.
    static QList<Step> wipeSteps();
    // Runs the steps, then signs out and starts over on the welcome screen; gives the
    // names of the steps that failed.
    static QCoro::Task<QStringList> runLogout(QList<Step> steps);

    static constexpr const char *kWelcomeScreen = "WelcomeLoginScreen";

Q_SIGNALS:
    void privacyChanged();
    void reviewChanged();
    void loggingOutChanged();

private:
    QCoro::Task<void> writeReview(bool required);
    QCoro::Task<void> doLogout();

    std::shared_ptr<JournalPrivacyService> m_privacy;
    std::unique_ptr<ReviewRequiredWatch> m_reviewWatch;
    bool m_reviewRequired = true;
    bool m_loggingOut = false;
};

} // namespace qm
