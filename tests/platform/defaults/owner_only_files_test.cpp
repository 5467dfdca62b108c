// The person's data is readable by their account alone: everything the stores make in
// the product folder is owner-only (folders 0700, files 0600) whatever the umask, and
// an install made with wider modes is narrowed.
#include "platform/platform.h"

#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/storage/object_storage.h"
#include "support/await.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace qm::platform;

namespace {

// The permission bits of path (links not followed); -1 when it is missing.
int modeOf(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Every entry under root (root included) whose mode gives group or others access.
QStringList openEntries(const QString &root) {
    QStringList open;
    if (modeOf(root) & 077)
        open.append(root + QStringLiteral(" ") + QString::number(modeOf(root), 8));
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink())
            continue;
        if (modeOf(path) & 077)
            open.append(path + QStringLiteral(" ") + QString::number(modeOf(path), 8));
    }
    return open;
}

// Makes files with the widest modes the process allows: a umask of 0 lets through
// whatever mode a file or folder is created with.
struct WideOpenUmask {
    mode_t previous = ::umask(0);
    ~WideOpenUmask() { ::umask(previous); }
};

void writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions mode) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    ASSERT_TRUE(QFile::setPermissions(path, mode));
}

constexpr auto k0644 =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr auto k0755 = k0644 | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;

class OwnerOnlyFilesTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override { QDir(productLocalDir()).removeRecursively(); }
};

} // namespace

TEST_F(OwnerOnlyFilesTest, FoldersAndFilesAreMadeOwnerOnlyWhateverTheUmask) {
    WideOpenUmask umask;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString deep = dir.filePath("a/b/c");
    ASSERT_TRUE(makePrivateFolder(deep));
    for (const char *part : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(modeOf(dir.filePath(part)), 0700) << part;
    ASSERT_TRUE(makePrivateFile(deep + "/data"));
    EXPECT_EQ(modeOf(deep + "/data"), 0600);
    // An existing file is narrowed, not emptied.
    writeFile(deep + "/old", "kept", k0644);
    ASSERT_TRUE(makePrivateFile(deep + "/old"));
    EXPECT_EQ(modeOf(deep + "/old"), 0600);
    QFile old(deep + "/old");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "kept");

    // A folder made inside the product folder narrows the product folder as well (one
    // made by another part of the program with the usual 0755).
    ASSERT_TRUE(QDir().mkpath(productLocalDir()));
    ASSERT_TRUE(QFile::setPermissions(productLocalDir(), k0755));
    ASSERT_TRUE(makePrivateFolder(productLocalDir() + "/x/y"));
    EXPECT_EQ(modeOf(productLocalDir()), 0700);
    EXPECT_EQ(modeOf(productLocalDir() + "/x"), 0700);
    EXPECT_EQ(modeOf(productLocalDir() + "/x/y"), 0700);
}

TEST_F(OwnerOnlyFilesTest, EveryStoreKeepsItsFilesOwnerOnly) {
    WideOpenUmask umask;
    auto &p = Platform::instance();
    const QString uid =
        qm::test::await(p.auth().createUserWithEmailAndPassword("ann@example.com", "secret-pass-1")).user.uid;
    ASSERT_FALSE(uid.isEmpty());
    qm::test::await(
        p.documents().set(DocumentStore::doc("users/" + uid + "/journal_entries/today"), {{"text", "A private day."}}));
    auto upload = p.storage().putData("users/" + uid + "/avatars/face.png", QByteArray(70000, 'x'), "image/png");
    qm::test::await(upload->result());
    p.preferences().setString("last_active_screen", "journal");
    ASSERT_TRUE(p.preferences().flush());
    qm::test::await(p.settings().open());
    p.settings().put("app_color_theme", 1);
    ASSERT_TRUE(p.settings().flush());
    qm::test::await(p.secureStore().write("refresh", "token-value"));

    const QString root = productLocalDir();
    const QString db = root + "/firestore/" + SqliteDocumentStore::databaseFileName();
    for (const QString &file : {db, db + "-wal", db + "-shm", root + "/prefs/preferences.json",
                                root + "/settings/settings.json", root + "/auth/accounts.json"}) {
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
    }
    const QString object = root + "/storage/objects/users/" + uid + "/avatars/face.png";
    EXPECT_EQ(modeOf(object), 0600);
    for (const QString &folder : {root, root + "/firestore", root + "/storage", root + "/storage/objects/users/" + uid,
                                  root + "/prefs", root + "/settings", root + "/auth", root + "/secure"}) {
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
    }
    EXPECT_EQ(openEntries(root), QStringList());
}

TEST_F(OwnerOnlyFilesTest, AnInstallMadeWithWideModesIsNarrowedOnce) {
    const QString root = productLocalDir();
    const QString db = root + "/firestore/documents.sqlite";
    writeFile(db, QByteArray(), k0644);
    writeFile(db + "-wal", QByteArray(), k0644);
    writeFile(root + "/prefs/preferences.json", "{}", k0644);
    writeFile(root + "/storage/objects/users/u1/face.png", "png", k0644);
    writeFile(root + "/updates/QuillmereSetup-6.4.142.exe", "#!/bin/sh\n", k0755);
    for (const char *folder : {"", "/firestore", "/prefs", "/storage", "/storage/objects", "/storage/objects/users",
                               "/storage/objects/users/u1", "/updates"})
        ASSERT_TRUE(QFile::setPermissions(root + folder, k0755));
    // A link to something outside the product folder: it and what it points to stay.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    writeFile(outside.filePath("shared.txt"), "shared", k0644);
    ASSERT_TRUE(QFile::link(outside.filePath("shared.txt"), root + "/prefs/shared-link"));

    const OwnerOnlyRepair repair = qm::test::await(keepProductFolderPrivate());
    EXPECT_EQ(repair.narrowed, 13);
    EXPECT_TRUE(repair.failed.isEmpty());
    EXPECT_EQ(openEntries(root), QStringList());
    EXPECT_EQ(modeOf(db), 0600);
    EXPECT_EQ(modeOf(db + "-wal"), 0600);
    EXPECT_EQ(modeOf(root + "/updates/QuillmereSetup-6.4.142.exe"), 0700);
    EXPECT_EQ(modeOf(root + "/storage/objects/users/u1"), 0700);
    EXPECT_EQ(modeOf(outside.filePath("shared.txt")), 0644);

    // Once narrowed, nothing is left to do.
    EXPECT_EQ(qm::test::await(keepProductFolderPrivate()).narrowed, 0);
    // A missing product folder is no error.
    QDir(root).removeRecursively();
    EXPECT_EQ(qm::test::await(keepProductFolderPrivate()).entries, 0);
}
