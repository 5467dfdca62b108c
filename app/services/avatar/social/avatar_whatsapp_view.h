#pragma once
// What an avatar's WhatsApp row shows, made from the local helper service's two status
// answers ("whatsapp.status" and "link.status"): one state per avatar, the avatar's own
// account and the linked accounts given to no avatar yet.
//
// Whether this computer is off the person's device mesh also asks whether its mesh
// credential must be paired again. That rule belongs to the mesh auto-join of the local
// services, which sit above this folder: the local services install it
// (setMeshRepairCheck); until then only the link's state counts.

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qm {

struct WhatsAppAccount {
    QString id;
    QString label;
    std::optional<QString> number;
    bool linked = false;
    bool connected = false;
    bool loggedOut = false;
    bool unreadable = false;
    bool awareness = false;
    std::optional<QString> avatar;

    bool isPersonal() const { return id == QLatin1String("personal"); }
    static WhatsAppAccount fromJson(const QVariantMap &map);
    bool operator==(const WhatsAppAccount &) const = default;
};

enum class WhatsAppRowState { checking, connected, connecting, computerOffline, loggedOut, notConnected, unknown };

struct AvatarWhatsAppView {
    WhatsAppRowState state = WhatsAppRowState::checking;
    std::optional<WhatsAppAccount> account;
    QList<WhatsAppAccount> unassignedAccounts;

    static AvatarWhatsAppView decide(const QString &avatarId, const std::optional<QVariantMap> &linkStatus,
                                     const std::optional<QVariantMap> &whatsappStatus);
    // Whether this computer is off the device mesh: not "online", or its credential
    // must be paired again.
    static bool offTheMesh(const QVariantMap &linkStatus);
    // The row's words: the formatted number and the state's word.
    static QString words(const AvatarWhatsAppView &view);
    static QString formatPhone(const std::optional<QString> &number);

    using MeshRepairCheck = std::function<bool(const QVariantMap &linkStatus)>;
    static void setMeshRepairCheck(MeshRepairCheck check);
    static bool hasMeshRepairCheck();
};

} // namespace qm
