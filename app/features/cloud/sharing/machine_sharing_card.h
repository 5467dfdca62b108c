#pragma once
// The settings card "Share this computer": three switches for what this computer
// offers the person's own account beyond this program: running image and video
// generations (the local service's generation role), letting their other devices
// browse its media library (the device policy's "library_search" and
// "library_thumb", always together), and letting their companion operate its apps
// (the computer-use driver's enrolment). Nothing is published: only devices signed in
// to the same account are concerned.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MachineSharingCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool compute READ compute NOTIFY changed)
    Q_PROPERTY(bool modelsBusy READ modelsBusy NOTIFY changed)
    Q_PROPERTY(bool modelsEnabled READ modelsEnabled NOTIFY changed)
    Q_PROPERTY(QString modelsLine READ modelsLine NOTIFY changed)
    Q_PROPERTY(bool libraryShared READ libraryShared NOTIFY changed)
    Q_PROPERTY(bool libraryBusy READ libraryBusy NOTIFY changed)
    Q_PROPERTY(bool libraryEnabled READ libraryEnabled NOTIFY changed)
    Q_PROPERTY(QString libraryLine READ libraryLine NOTIFY changed)
    Q_PROPERTY(bool computerOn READ computerOn NOTIFY changed)
    Q_PROPERTY(bool computerBusy READ computerBusy NOTIFY changed)
    Q_PROPERTY(bool computerEnabled READ computerEnabled NOTIFY changed)
    Q_PROPERTY(QString computerLine READ computerLine NOTIFY changed)
    // Under a Wayland session: that sharing, input and the hot keys go through X11 only.
    Q_PROPERTY(QString sessionNotice READ sessionNotice CONSTANT)

public:
    static constexpr qint64 kStatusMs = 8'000;
    static constexpr qint64 kCatalogMs = 12'000;
    static constexpr qint64 kRolesMs = 30'000;

    // The computer-use driver as the card uses it; the default is CuaDriver's.
    struct Driver {
        std::function<bool()> isEnrolled;
        // ok, level, error.
        std::function<QCoro::Task<QVariantMap>()> probe;
        std::function<QCoro::Task<QVariantMap>()> enrol;
        std::function<QCoro::Task<void>()> unenrol;
        std::function<QCoro::Task<void>()> reloadApps;
    };
    static void setDriverForTests(std::optional<Driver> driver);

    explicit MachineSharingCardModel(QObject *parent = nullptr);

    Q_INVOKABLE void reload();
    Q_INVOKABLE void setCompute(bool on);
    // Turning sharing on asks first (confirmRequested, answered by answerConfirm).
    Q_INVOKABLE void setLibraryShared(bool on);
    Q_INVOKABLE void setComputer(bool on);
    Q_INVOKABLE void answerConfirm(bool allow);

    QCoro::Task<void> load();
    QCoro::Task<void> setComputeNow(bool on);
    QCoro::Task<void> setLibrarySharedNow(bool on);
    QCoro::Task<void> setComputerNow(bool on);

    bool loading() const { return m_loading; }
    QString sessionNotice() const;
    QString title() const;
    bool compute() const { return m_compute.value_or(false); }
    std::optional<bool> computeKnown() const { return m_compute; }
    bool modelsBusy() const { return m_modelsBusy; }
    bool modelsEnabled() const;
    QString modelsLine() const;
    bool libraryShared() const { return m_libraryShared; }
    bool libraryBusy() const { return m_libraryBusy; }
    bool libraryEnabled() const { return !m_loading && !m_libraryBusy; }
    QString libraryLine() const;
    bool computerOn() const { return m_computerOn; }
    bool computerBusy() const { return m_computerBusy; }
    bool computerEnabled() const { return !m_loading && !m_computerBusy; }
    QString computerLine() const;
    // Read by the line texts, set by tests of them.
    struct State {
        std::optional<bool> compute;
        bool managed = false;
        std::optional<QString> deviceName;
        std::optional<QString> serviceError;
        int workflows = 0;
        int readyWorkflows = 0;
        bool generatorRunning = false;
    };
    void setStateForTests(const State &state, bool computerOn, std::optional<QString> level,
                          std::optional<QString> driverError);

Q_SIGNALS:
    void changed();
    void snack(const QString &text);
    void messageRequested(const QString &title, const QString &text);
    void confirmRequested(const QString &title, const QString &text);

private:
    void apply(const State &s);

    Driver m_driver;
    bool m_loading = true;
    bool m_modelsBusy = false;
    bool m_libraryBusy = false;
    bool m_libraryShared = false;
    bool m_computerOn = false;
    bool m_computerBusy = false;
    bool m_managed = false;
    std::optional<bool> m_compute;
    std::optional<QString> m_deviceName;
    std::optional<QString> m_serviceError;
    std::optional<QString> m_driverLevel;
    std::optional<QString> m_driverError;
    int m_workflows = 0;
    int m_readyWorkflows = 0;
    bool m_generatorRunning = false;
    std::function<void(bool)> m_confirm;
};

} // namespace qm
