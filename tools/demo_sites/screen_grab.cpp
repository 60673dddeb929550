// Saves the X screen as PNG, cut to what differs from the black background: under an Xvfb
// started with -br and no window manager, the windows on it. Waits until something is shown and
// two grabs a second apart agree, so that a window still being laid out is not taken.
//
// Usage: orvel_screen_grab OUT.png   (DISPLAY names the screen)

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

QRect Shown(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

int main(int argc, char** argv) {
    // An offscreen platform has nothing to grab.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fputs("usage: orvel_screen_grab OUT.png\n", stderr);
        return 2;
    }
    QImage last;
    for (int second = 0; second < 60; ++second) {
        const QImage shot = app.primaryScreen()->grabWindow(0).toImage();
        if (!Shown(shot).isEmpty() && shot == last) {
            if (!shot.copy(Shown(shot)).save(args.at(1), "PNG")) {
                std::fprintf(stderr, "orvel_screen_grab: cannot write %s\n",
                             args.at(1).toLocal8Bit().constData());
                return 1;
            }
            return 0;
        }
        last = shot;
        QThread::sleep(1);
    }
    std::fputs("orvel_screen_grab: nothing steady was shown within a minute\n", stderr);
    return 1;
}
