#pragma once
// Window sizes the interface can lay out at. A side under 32 logical pixels (while
// the window is being minimised or shrunk to a strip) is degenerate: the screens
// keep the last good size instead (1440 x 920 until one was seen). A size of at
// least 320 x 400 becomes the last good size.

#include <QSizeF>

namespace qm {

class QmWindowMetrics {
public:
    static constexpr double kDegenerateSide = 32;
    static constexpr double kGoodWidth = 320;
    static constexpr double kGoodHeight = 400;

    static bool isDegenerate(const QSizeF &size) {
        return size.width() < kDegenerateSide || size.height() < kDegenerateSide;
    }

    static QSizeF resolve(const QSizeF &size) {
        if (isDegenerate(size))
            return lastGood();
        if (size.width() >= kGoodWidth && size.height() >= kGoodHeight)
            lastGood() = size;
        return size;
    }

    static void resetForTests() { lastGood() = QSizeF(1440, 920); }

private:
    static QSizeF &lastGood() {
        static QSizeF size(1440, 920);
        return size;
    }
};

} // namespace qm
