#include "platform/desktop/app_icon.h"

#include "platform/desktop/url_scheme_handler.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AppIconTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_DATA_HOME", dir.path().toUtf8()); }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }
    QTemporaryDir dir;
};

QByteArray read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(AppIconTest, TheIconGoesWhereTheIconThemeLooksAndIsReplacedOnlyWhenItChanged) {
    const QString path = qm::platform::appIconPath();
    EXPECT_EQ(path, dir.path() + "/icons/hicolor/scalable/apps/quillmere.svg");
    const QByteArray first = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    ASSERT_TRUE(qm::platform::installAppIcon(first));
    EXPECT_EQ(read(path), first);
    const QDateTime written = QFileInfo(path).lastModified();
    ASSERT_TRUE(qm::platform::installAppIcon(first));
    EXPECT_EQ(QFileInfo(path).lastModified(), written);
    const QByteArray second = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\"/>";
    ASSERT_TRUE(qm::platform::installAppIcon(second));
    EXPECT_EQ(read(path), second);

    QString error;
    EXPECT_FALSE(qm::platform::installAppIcon({}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(AppIconTest, TheLinkHandlersEntryNamesTheIcon) {
    qm::platform::UrlSchemeHandler handler("quillmere", "quillmere-links.desktop", "Quillmere");
    EXPECT_TRUE(handler.entryText("/opt/quillmere").contains("\nIcon=quillmere\n"));
}
