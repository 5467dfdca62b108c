#pragma once
// What the settings card of the program's own update shows and does. It reads the
// registered updater (UpdateService) and follows its changes, so a download that
// ends while the card is open turns the row into the "ready" line with its
// "Restart" button.
//
// Where the platform does not install updates (this Linux build) the card says that
// updates come from the system's package manager: no "Check" button, no "Restart"
// button, nothing fetched. Without a registered updater the card is not shown.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qm {

class UpdateService;

class AppUpdateCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool installsHere READ installsHere NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    // "good" or "idle".
    Q_PROPERTY(QString dotTone READ dotTone NOTIFY changed)
    Q_PROPERTY(QString rowTitle READ rowTitle NOTIFY changed)
    Q_PROPERTY(QString rowText READ rowText NOTIFY changed)
    Q_PROPERTY(bool checkShown READ checkShown NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool checked READ checked NOTIFY changed)
    Q_PROPERTY(bool restartShown READ restartShown NOTIFY changed)
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
    // The restart dialog's title: "Update to <version>", or "Restart to update".
    Q_PROPERTY(QString restartTitle READ restartTitle NOTIFY changed)

public:
    // The sentence the card shows where the system's package manager updates the program.
    static constexpr const char *kPackageManagerText =
        "Updates come from your system's package manager, together with those of your other programs.";
    static constexpr const char *kInstallFailedText =
        "That update could not be verified and was discarded. Quillmere will fetch it again.";
    static constexpr int kInstallFailedMs = 4000;

    // Uses the updater registered in qm::Services, if any.
    explicit AppUpdateCardController(QObject *parent = nullptr);
    ~AppUpdateCardController() override;

    bool shown() const { return m_service != nullptr; }
    bool installsHere() const;
    QString title() const { return QStringLiteral("Quillmere app"); }
    QString description() const;
    QString dotTone() const;
    QString rowTitle() const;
    QString rowText() const;
    bool checkShown() const;
    bool checking() const { return m_checking; }
    bool checked() const { return m_checked; }
    bool restartShown() const;
    bool installing() const { return m_installing; }
    QString restartTitle() const;

    // The "Check" button: asks the updater to check now.
    Q_INVOKABLE void check();
    // The person confirmed "Restart now": installs the downloaded update. When that
    // fails, installFailed carries the snack bar's text.
    Q_INVOKABLE void install();

Q_SIGNALS:
    void changed();
    void installFailed(const QString &message);

private:
    enum class Situation { latest, ready, downloading, available };
    Situation situation() const;
    static QCoro::Task<void> runCheck(QPointer<AppUpdateCardController> card, std::shared_ptr<UpdateService> service);
    static QCoro::Task<void> runInstall(QPointer<AppUpdateCardController> card, std::shared_ptr<UpdateService> service);

    std::shared_ptr<UpdateService> m_service;
    bool m_checking = false;
    bool m_checked = false;
    bool m_installing = false;
};

} // namespace qm
