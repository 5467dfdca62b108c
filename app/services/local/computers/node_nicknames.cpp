#include "services/local/computers/node_nicknames.h"

#include "foundation/values.h"
#include "platform/platform.h"
#include "services/avatar/user_doc_stream.h"

namespace qm {

NodeNicknames::NodeNicknames(QObject *parent) : QObject(parent) {}

NodeNicknames::~NodeNicknames() = default;

void NodeNicknames::start() {
    if (m_started)
        return;
    m_started = true;
    listen();
    m_signIns.follow(platform::Platform::instance().auth(), this,
                     [this](const std::optional<platform::AuthUser> &) { listen(); });
}

void NodeNicknames::close() {
    m_watch.reset();
    m_signIns.stop();
}

QString NodeNicknames::display(const QString &deviceName, const QString &computerName) const {
    const QString nickname = m_nicknames.value(keyFor(deviceName, computerName)).toString();
    return nickname.isEmpty() ? computerName : nickname;
}

QString NodeNicknames::displayDevice(const QString &deviceId) const {
    return m_nicknames.value(keyForDevice(deviceId)).toString();
}

void NodeNicknames::setNicknames(QVariantMap nicknames) {
    if (nicknames == m_nicknames)
        return;
    m_nicknames = std::move(nicknames);
    Q_EMIT nicknamesChanged();
}

std::optional<QVariantMap> NodeNicknames::read(const QVariant &field) {
    if (!isMap(field))
        return std::nullopt;
    const QVariantMap given = field.toMap();
    QVariantMap out;
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            continue;
        const QString nickname = it.value().toString().trimmed();
        if (!nickname.isEmpty())
            out.insert(it.key(), nickname);
    }
    return out;
}

void NodeNicknames::listen() {
    m_watch.reset();
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user) {
        setNicknames({});
        return;
    }
    m_watch = UserDocStream::watch();
    const QString uid = user->uid;
    UserDocWatch *watch = m_watch.get();
    connect(watch, &UserDocWatch::snapshot, this, [this, watch, uid](const QVariantMap &data) {
        // A snapshot of another person's document (a late one after a switch) changes nothing.
        if (watch->uid() != uid || data.isEmpty())
            return;
        if (const std::optional<QVariantMap> nicknames = read(data.value(QStringLiteral("nodeNicknames"))))
            setNicknames(*nicknames);
    });
}

} // namespace qm
