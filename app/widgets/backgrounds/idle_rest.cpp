#include "widgets/backgrounds/idle_rest.h"

#include "foundation/services.h"
#include "widgets/backgrounds/animation_gate.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace qm {

namespace {

// Pointer moves come many a second: the rest is put off at most this often.
constexpr qint64 kPutOffEveryMs = 250;

} // namespace

IdleRest &IdleRest::instance() {
    return StaticService<IdleRest>::instance([] { return new IdleRest(); });
}

IdleRest::IdleRest() { connect(&m_rest, &Timer::timeout, this, &IdleRest::rest); }

void IdleRest::install() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || m_installed)
        return;
    m_installed = true;
    if (const int now = QGuiApplication::styleHints()->cursorFlashTime(); now > 0)
        m_flashMs = now;
    app->installEventFilter(this);
    m_wokeAtMs = -1;
    wake();
}

void IdleRest::uninstall() {
    if (!m_installed)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
    m_rest.stop();
    m_awake = true;
    applyFlashTime(m_flashMs);
    AnimationPolicy::instance().setResting(false);
}

void IdleRest::setFlashTime(int ms) {
    m_flashMs = ms;
    if (m_awake)
        applyFlashTime(ms);
}

bool IdleRest::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::FocusIn:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void IdleRest::wake() {
    const qint64 now = Clock::instance().elapsedMs();
    if (m_awake && m_wokeAtMs >= 0 && now - m_wokeAtMs < kPutOffEveryMs)
        return;
    m_wokeAtMs = now;
    m_rest.start(kRestAfterMs);
    if (m_awake)
        return;
    m_awake = true;
    applyFlashTime(m_flashMs);
    AnimationPolicy::instance().setResting(false);
}

void IdleRest::rest() {
    if (!m_awake)
        return;
    m_awake = false;
    applyFlashTime(0);
    AnimationPolicy::instance().setResting(true);
}

void IdleRest::applyFlashTime(int ms) {
    QGuiApplication::styleHints()->setCursorFlashTime(ms);
    // A field reads the flash time when its cursor is shown: show it again, so the
    // focused one blinks or stands still from now on.
    QObject *focus = QGuiApplication::focusObject();
    if (!focus || !focus->property("cursorVisible").toBool())
        return;
    focus->setProperty("cursorVisible", false);
    focus->setProperty("cursorVisible", true);
}

} // namespace qm
