// After a full start and a write to each store, everything in the product folder is
// readable by the person's account alone, including what an older install left with
// wider modes.
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "shell/app_startup.h"
#include "shell/root_app.h"
#include "shell/startup_log.h"
#include "support/await.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <sys/stat.h>

using qm::platform::Platform;

namespace {

int modeOf(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Entries under root (root included) that give group or others any access.
QStringList openEntries(const QString &root) {
    QStringList open;
    QStringList all{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all.append(it.next());
    for (const QString &path : std::as_const(all)) {
        if (!QFileInfo(path).isSymLink() && (modeOf(path) & 077) != 0)
            open.append(QDir(root).relativeFilePath(path) + QStringLiteral(" ") + QString::number(modeOf(path), 8));
    }
    return open;
}

void writeWide(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
}

} // namespace

TEST(PrivateFilesStartTest, AFullStartLeavesThePersonsDataOwnerOnly) {
    qm::test::PlatformTeardown teardown;
    const QString root = qm::platform::productLocalDir();
    // An older install: folders 0755, files 0644, a journal database among them.
    writeWide(root + "/prefs/preferences.json", R"({"version": 1, "entries": {}})");
    writeWide(root + "/storage/objects/users/u0/old.png", "png");
    writeWide(root + "/startup.log", "2026-01-01T10:00:00.000  an earlier start\n");
    QDir().mkpath(root + "/mpv/cache");
    for (const char *folder : {"", "/prefs", "/storage", "/storage/objects", "/storage/objects/users",
                               "/storage/objects/users/u0", "/mpv", "/mpv/cache"})
        ASSERT_TRUE(QFile::setPermissions(root + folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                             QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                             QFileDevice::ExeOther));
    ASSERT_FALSE(openEntries(root).isEmpty());

    qm::StartupContext context;
    auto rootApp = std::unique_ptr<qm::RootApp>(qm::test::await(qm::AppStartup::run(context)));

    // A write to each store.
    auto &p = Platform::instance();
    const QString uid =
        qm::test::await(p.auth().createUserWithEmailAndPassword("ann@example.com", "secret-pass-1")).user.uid;
    qm::test::await(p.documents().set(qm::platform::DocumentStore::doc("users/" + uid + "/journal_entries/today"),
                                      {{"text", "A private day."}}));
    qm::test::await(p.storage().putData("users/" + uid + "/cards/card.json", "{}", "application/json")->result());
    p.preferences().setString("last_active_screen", "journal");
    ASSERT_TRUE(p.preferences().flush());
    p.settings().put("app_color_theme", 1);
    ASSERT_TRUE(p.settings().flush());
    qm::test::await(p.secureStore().write("refresh", "token-value"));

    // The walk over the older install runs on a worker beside start-up.
    EXPECT_TRUE(qm::test::waitUntil([&] { return openEntries(root).isEmpty(); }, 10000))
        << openEntries(root).join(", ").toStdString();
    const QString db = qm::platform::DocumentStore::defaultFolder() + "/documents.sqlite";
    for (const QString &file : {db, db + "-wal", db + "-shm", root + "/prefs/preferences.json",
                                root + "/settings/settings.json", root + "/auth/accounts.json", root + "/startup.log",
                                root + "/storage/objects/users/" + uid + "/cards/card.json"})
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
    for (const QString &folder : {root, root + "/firestore", root + "/mpv/cache", root + "/secure"})
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
}
