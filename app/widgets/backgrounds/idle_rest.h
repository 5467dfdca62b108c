#pragma once
// What moves only to please the eye comes to rest a few seconds after the person's last
// input: kRestAfterMs after the last key, click, pointer move, wheel turn or change of
// focus, the text cursor stops blinking (it stays shown, still) and decorative motion
// (AnimationPolicy.decorationAllowed: the page background's particles) stops; the next
// input brings both back. A window where nothing happens then draws no frame, a
// focused field included.
//
// Installed once on the application (an event filter). A field that has the focus when
// the flash time changes is asked to show its cursor again, so it reads the new flash
// time at once.

#include "foundation/clock.h"

#include <QObject>

class QEvent;

namespace qm {

class IdleRest : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kRestAfterMs = 5000;

    static IdleRest &instance();

    // Watches the application's input from now on; the flash time the style hints give
    // now is the one a waking cursor blinks at.
    void install();
    bool isInstalled() const { return m_installed; }
    // Whether the person gave input in the last kRestAfterMs (cursors blink).
    bool awake() const { return m_awake; }
    // The flash time of a blinking cursor (a full on-and-off period in ms).
    int flashTime() const { return m_flashMs; }
    void setFlashTime(int ms);
    // Input now (what the event filter calls).
    void wake();
    // Stops watching and leaves the flash time as it was (tests).
    void uninstall();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    IdleRest();
    void rest();
    void applyFlashTime(int ms);

    Timer m_rest;
    int m_flashMs = 1000;
    bool m_awake = true;
    bool m_installed = false;
    qint64 m_wokeAtMs = -1;
};

} // namespace qm
