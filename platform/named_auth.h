#pragma once
// Sign-in instances beside the default one (Platform::auth()): each has a name and a
// session of its own on the same accounts, is made from the default's settings the
// first time it is asked for, and is kept until the platform is reset. Signing in and
// out on one never touches the person's own sign-in.

#include <QString>

#include <memory>

namespace qm::platform {

class AuthService;

// The instance named name. Throws std::runtime_error when the default sign-in cannot
// have a second instance.
AuthService &namedAuth(const QString &name);
// Gives auth under name from now on (tests); nullptr forgets the name.
void setNamedAuth(const QString &name, std::shared_ptr<AuthService> auth);
// Forgets every named instance.
void dropNamedAuths();

} // namespace qm::platform
