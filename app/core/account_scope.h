#pragma once
// What belongs to the signed-in account: its uid, and caches that must be emptied when
// the person signs out so that the next person on this computer never sees them.

#include <QString>

#include <functional>

namespace qm {

// The signed-in account's uid; empty when nobody is signed in.
QString currentAccountId();

// Calls clear at every sign-out from now on (also when the platform's sign-in service
// is replaced). A second call with the same key replaces the first.
void clearAtSignOut(const QString &key, std::function<void()> clear);

} // namespace qm
