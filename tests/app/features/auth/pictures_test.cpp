// The program's own pictures ship in the application's module and draw: the logo,
// the app icon, the backgrounds, the splash, the assistant and the twelve intro
// pictures (SVG, drawn through Qt's SVG image plugin).

#include <QIcon>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

TEST(PicturesTest, EveryPictureDrawsAtItsSize) {
    QStringList names{"logo.svg",
                      "logo.png",
                      "app_icon.svg",
                      "app_background_dark.svg",
                      "app_background_light.svg",
                      "SplashBackground_v2.svg",
                      "assistant.svg",
                      "tray_icon_light.svg",
                      "tray_icon_dark.svg"};
    for (int n = 1; n <= 6; ++n)
        names << QStringLiteral("onBoard%1.svg").arg(n) << QStringLiteral("onBoard%1_wide.svg").arg(n);
    for (const QString &name : names) {
        QImageReader reader(":/qt/qml/Quillmere/assets/images/" + name);
        const QImage picture = reader.read();
        ASSERT_FALSE(picture.isNull()) << name.toStdString() << ": " << reader.errorString().toStdString();
        EXPECT_GE(picture.width(), 64) << name.toStdString();
    }
    // The intro pictures: narrow ones taller than wide, wide ones wider than tall.
    EXPECT_GT(QImage(":/qt/qml/Quillmere/assets/images/onBoard3.svg").height(),
              QImage(":/qt/qml/Quillmere/assets/images/onBoard3.svg").width());
    EXPECT_GT(QImage(":/qt/qml/Quillmere/assets/images/onBoard3_wide.svg").width(),
              QImage(":/qt/qml/Quillmere/assets/images/onBoard3_wide.svg").height());
    // The window and the tray draw the app icon at small sizes too.
    const QIcon icon(":/qt/qml/Quillmere/assets/images/app_icon.svg");
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
}
