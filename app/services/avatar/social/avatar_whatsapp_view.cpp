#include "services/avatar/social/avatar_whatsapp_view.h"

#include "foundation/services.h"
#include "foundation/values.h"

namespace qm {

namespace {

struct MeshCheck {
    AvatarWhatsAppView::MeshRepairCheck check;
};

MeshCheck &meshCheck() { return StaticService<MeshCheck>::instance(); }

QString anyText(const QVariantMap &map, const char *first, const char *second) {
    for (const char *key : {first, second}) {
        const QVariant value = map.value(QLatin1String(key));
        if (!isNull(value))
            return textForm(value);
    }
    return QString();
}

std::optional<QString> trimmedText(const QVariant &value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool isTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

} // namespace

WhatsAppAccount WhatsAppAccount::fromJson(const QVariantMap &map) {
    WhatsAppAccount account;
    account.id = anyText(map, "account", "id");
    account.label = anyText(map, "label", "account");
    account.number = trimmedText(map.value(QStringLiteral("number")));
    account.linked = isTrue(map.value(QStringLiteral("linked")));
    account.connected = isTrue(map.value(QStringLiteral("connected")));
    account.loggedOut = isTrue(map.value(QStringLiteral("loggedOut")));
    account.unreadable = isTrue(map.value(QStringLiteral("unreadable")));
    account.awareness = isTrue(map.value(QStringLiteral("awareness")));
    account.avatar = trimmedText(map.value(QStringLiteral("avatar")));
    return account;
}

void AvatarWhatsAppView::setMeshRepairCheck(MeshRepairCheck check) { meshCheck().check = std::move(check); }

bool AvatarWhatsAppView::hasMeshRepairCheck() { return bool(meshCheck().check); }

bool AvatarWhatsAppView::offTheMesh(const QVariantMap &linkStatus) {
    if (scalarText(linkStatus.value(QStringLiteral("state"))) != QLatin1String("online"))
        return true;
    const MeshRepairCheck &check = meshCheck().check;
    return check && check(linkStatus);
}

AvatarWhatsAppView AvatarWhatsAppView::decide(const QString &avatarId, const std::optional<QVariantMap> &linkStatus,
                                              const std::optional<QVariantMap> &whatsappStatus) {
    AvatarWhatsAppView view;
    if (!whatsappStatus) {
        view.state = WhatsAppRowState::unknown;
        return view;
    }
    QList<WhatsAppAccount> accounts;
    const QVariant listed = whatsappStatus->value(QStringLiteral("accounts"));
    if (isList(listed)) {
        for (const QVariant &entry : listed.toList())
            if (isMap(entry))
                accounts << WhatsAppAccount::fromJson(entry.toMap());
    }
    QList<WhatsAppAccount> unassigned;
    for (const WhatsAppAccount &account : accounts)
        if (account.linked && !account.avatar)
            unassigned << account;
    for (const WhatsAppAccount &account : accounts) {
        if (account.avatar == avatarId) {
            view.account = account;
            break;
        }
    }
    if (!view.account) {
        view.state = WhatsAppRowState::notConnected;
        view.unassignedAccounts = unassigned;
    } else if (view.account->loggedOut || view.account->unreadable) {
        view.state = WhatsAppRowState::loggedOut;
        view.unassignedAccounts = unassigned;
    } else if (!view.account->linked) {
        view.state = WhatsAppRowState::notConnected;
        view.unassignedAccounts = unassigned;
    } else if (linkStatus && !offTheMesh(*linkStatus)) {
        view.state = view.account->connected ? WhatsAppRowState::connected : WhatsAppRowState::connecting;
    } else {
        view.state = WhatsAppRowState::computerOffline;
    }
    return view;
}

QString AvatarWhatsAppView::formatPhone(const std::optional<QString> &number) {
    const QString raw = number.value_or(QString());
    QString digits;
    for (const QChar c : raw)
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
    const qsizetype n = digits.size();
    if (n < 8)
        return raw.trimmed();
    if (n == 12 && digits.startsWith(QLatin1String("91")))
        return QStringLiteral("+91 ") + digits.mid(2, 5) + QLatin1Char(' ') + digits.mid(7, 5);
    if (n == 11 && digits.startsWith(QLatin1Char('1')))
        return QStringLiteral("+1 ") + digits.mid(1, 3) + QLatin1Char(' ') + digits.mid(4, 3) + QLatin1Char(' ') +
               digits.mid(7, 4);
    if (n <= 10)
        return QLatin1Char('+') + digits;
    const QString last = digits.right(10);
    return QLatin1Char('+') + digits.left(n - 10) + QLatin1Char(' ') + last.left(5) + QLatin1Char(' ') + last.mid(5);
}

QString AvatarWhatsAppView::words(const AvatarWhatsAppView &view) {
    const QString number = view.account ? formatPhone(view.account->number) : QString();
    QString word;
    switch (view.state) {
    case WhatsAppRowState::connected:
        return number.isEmpty() ? QStringLiteral("Connected") : number;
    case WhatsAppRowState::checking:
        word = QStringLiteral("Checking...");
        break;
    case WhatsAppRowState::connecting:
        word = QStringLiteral("Waiting for WhatsApp");
        break;
    case WhatsAppRowState::computerOffline:
        word = QStringLiteral("Not connected to Quillmere");
        break;
    case WhatsAppRowState::loggedOut:
        word = QStringLiteral("Logged out on phone");
        break;
    case WhatsAppRowState::notConnected:
        word = QStringLiteral("Not connected");
        break;
    case WhatsAppRowState::unknown:
        word = QStringLiteral("Couldn't check");
        break;
    }
    return number.isEmpty() ? word : number + QStringLiteral(" \u00b7 ") + word;
}

} // namespace qm
