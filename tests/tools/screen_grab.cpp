// Saves what the X display shows as a PNG: `qm_screen_grab out.png` with DISPLAY set
// (for example inside xvfb-run next to the running program). Used to look at the
// program as a person sees it on a machine without a screenshot tool.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm_screen_grab <out.png>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "qm_screen_grab: no screen\n");
        return 1;
    }
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "qm_screen_grab: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
