#pragma once
// The caller of the desktop program's window chrome channel
// "quillmere/window_chrome": "setFloatingChrome" (the frameless floating chrome
// of the strip and the bubble) and "setDarkMode" (the frame's dark mode). Calls
// never fail their callers: once a call finds no handler for the channel, nothing
// is sent again for the life of the process; any other failure is dropped.

#include <QString>
#include <QVariant>

namespace qm {

class Messenger;

class QmWindowChrome {
public:
    static constexpr const char *kChannel = "quillmere/window_chrome";

    // The messenger the program answers on (not owned; nullptr: nothing is sent).
    static void setMessenger(Messenger *messenger);
    static void setFloating(bool on);
    static void setDarkMode(bool dark);
    static bool channelMissing();
    static void resetForTests();

private:
    static void invoke(const QString &method, const QVariant &argument);
};

} // namespace qm
