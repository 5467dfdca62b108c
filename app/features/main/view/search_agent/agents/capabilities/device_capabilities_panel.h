#pragma once
// What the device capabilities panel shows and does: what the person's other devices
// may make this computer do, read from and written to this computer's device policy
// (DevicePolicy). Every change is written at once and the panel reads the policy
// afresh after it; it keeps no copy of its own.
//
// The full-control row (the input helper, RemoteInputHelper) shows while remote
// access is on and the helper program lies beside this one; it installs, updates or
// removes the helper, and a failure's words come back as a notice.

#include "foundation/list_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class DeviceCapabilitiesPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool remoteEnabled READ remoteEnabled NOTIFY changed)
    Q_PROPERTY(QString remoteSubtitle READ remoteSubtitle NOTIFY changed)
    Q_PROPERTY(bool showAlwaysAllowed READ showAlwaysAllowed NOTIFY changed)
    Q_PROPERTY(bool alwaysInstalls READ alwaysInstalls NOTIFY changed)
    Q_PROPERTY(QObject *folders READ foldersModel CONSTANT)
    Q_PROPERTY(QObject *devices READ devicesModel CONSTANT)
    Q_PROPERTY(QObject *tools READ toolsModel CONSTANT)
    Q_PROPERTY(bool advancedOpen READ advancedOpen WRITE setAdvancedOpen NOTIFY changed)
    Q_PROPERTY(bool showFullControl READ showFullControl NOTIFY changed)
    Q_PROPERTY(QString fullControlSubtitle READ fullControlSubtitle NOTIFY changed)
    // "busy", "update", "turnOff" or "allow": the control at the end of the row.
    Q_PROPERTY(QString fullControlAction READ fullControlAction NOTIFY changed)

public:
    explicit DeviceCapabilitiesPanelModel(QObject *parent = nullptr);
    ~DeviceCapabilitiesPanelModel() override;

    // Every device tool this computer serves, before the policy filters them.
    static const QStringList &deviceToolNames();
    // The advanced list's order: the eleven that matter most first, then the rest.
    static QStringList orderedTools();
    // The tool as the person reads it ("Run shell commands"); unknown names with
    // underscores turned into blanks and a capital first letter.
    static QString plainName(const QString &tool);
    // The last part of a folder ("C:\" gives "C:").
    static QString folderName(const QString &folder);

    bool loading() const { return m_loading; }
    QString title() const;
    bool remoteEnabled() const;
    QString remoteSubtitle() const;
    bool showAlwaysAllowed() const;
    bool alwaysInstalls() const;
    VariantListModel *foldersModel() const { return m_folders; }
    VariantListModel *devicesModel() const { return m_devices; }
    VariantListModel *toolsModel() const { return m_tools; }
    bool advancedOpen() const { return m_advancedOpen; }
    void setAdvancedOpen(bool open);
    // Tools of the list whose mode in force is off.
    int toolsOff() const;

    // The full-control row's words and control for where the helper stands.
    static QString fullControlSubtitleFor(bool installed, bool needsUpdate);
    static QString fullControlActionFor(bool installed, bool needsUpdate, bool busy);
    bool showFullControl() const;
    QString fullControlSubtitle() const { return fullControlSubtitleFor(m_helperInstalled, m_helperNeedsUpdate); }
    QString fullControlAction() const {
        return fullControlActionFor(m_helperInstalled, m_helperNeedsUpdate, m_fullControlBusy);
    }
    bool fullControlBusy() const { return m_fullControlBusy; }

    Q_INVOKABLE void setRemote(bool on);
    // "trusted", "ask", "blocked".
    Q_INVOKABLE void setTrust(const QString &kind, const QString &trust);
    // "off", "ask", "allow".
    Q_INVOKABLE void setMode(const QString &tool, const QString &mode);
    Q_INVOKABLE void removeFolder(const QString &folder);
    Q_INVOKABLE void removeInstalls();
    // Installs (on) or removes (off) the input helper.
    Q_INVOKABLE void setFullControl(bool on);
    QCoro::Task<void> setFullControlAsync(bool on);

    QCoro::Task<void> loadAsync();
    // Runs one change of the policy, then reads it again.
    QCoro::Task<void> apply(QCoro::Task<void> change);

Q_SIGNALS:
    void changed();
    // The words of a failed full-control change, to show as a snack bar.
    void notice(const QString &text);

private:
    void rebuild();
    // Reads where the helper stands (opening its socket at most once every 3 s).
    void readHelper();

    bool m_loading = true;
    bool m_advancedOpen = false;
    bool m_fullControlBusy = false;
    bool m_helperInstalled = false;
    bool m_helperNeedsUpdate = false;
    VariantListModel *m_folders = nullptr;
    VariantListModel *m_devices = nullptr;
    VariantListModel *m_tools = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
