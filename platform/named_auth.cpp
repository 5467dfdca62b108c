#include "platform/named_auth.h"

#include "platform/auth/embedded_auth.h"
#include "platform/platform.h"

#include <QHash>

#include <stdexcept>

namespace qm::platform {

namespace {

QHash<QString, std::shared_ptr<AuthService>> &namedInstances() {
    static QHash<QString, std::shared_ptr<AuthService>> instances;
    return instances;
}

} // namespace

AuthService &namedAuth(const QString &name) {
    if (const std::shared_ptr<AuthService> found = namedInstances().value(name))
        return *found;
    const auto *embedded = dynamic_cast<const EmbeddedAuth *>(&Platform::instance().auth());
    if (!embedded)
        throw std::runtime_error("the sign-in service has no second instance");
    std::shared_ptr<AuthService> made = embedded->makeNamedInstance(name);
    namedInstances().insert(name, made);
    return *made;
}

void setNamedAuth(const QString &name, std::shared_ptr<AuthService> auth) {
    if (auth)
        namedInstances().insert(name, std::move(auth));
    else
        namedInstances().remove(name);
}

void dropNamedAuths() { namedInstances().clear(); }

} // namespace qm::platform
