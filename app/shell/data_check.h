#pragma once
// The start-up look at the person's files, before the document store opens: the
// preferences, the accounts and session, the document store's file (on a worker; the
// full read of its pages runs after start, checkInBackground), the key that opens it
// and the account's secrets. The stores put what they find in the
// data report. Essential damage stops start-up at DamagedDataScreen until the person
// quits or starts that part over; the rest is told by DamageNotices once the window
// has its pages.

#include <QString>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QQuickWindow;

namespace qm {

class DataCheck {
public:
    // Opens what the stores need to report and checks the document file (what is quick
    // at any size; every page when damage was found in it before) and its key.
    static QCoro::Task<void> run();
    // Reads every page of the document file on a worker while the program runs; damage
    // is told in the window and stops the next start at DamagedDataScreen.
    static QCoro::Task<void> checkInBackground();
    // While essential damage is reported: shows the screen in window and waits for the
    // person. True to go on (every essential damage started over and checked again),
    // false to stop (the person quit, or there is no window to ask in).
    static QCoro::Task<bool> settle(QQmlEngine *engine, QQuickWindow *window);
};

} // namespace qm
