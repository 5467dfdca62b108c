#pragma once
// Where the benchmark programs run: a fresh home of their own (HOME and the XDG folders
// inside a temporary folder), the offscreen platform, and an account on the embedded
// defaults.

#include "foundation/async.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QTemporaryDir>

namespace qm::bench {

// Points HOME and the XDG folders into home and draws offscreen; call before the
// application object exists.
inline void useFreshHome(const QTemporaryDir &home) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Creates and signs in the benchmark's account.
inline QCoro::Task<void> signIn() {
    auto &auth = qm::platform::Platform::instance().auth();
    auto creating =
        auth.createUserWithEmailAndPassword(QStringLiteral("bench@example.com"), QStringLiteral("secret-pass"));
    co_await std::move(creating);
}

} // namespace qm::bench
