#include "platform/desktop/global_hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <vector>

namespace qm::platform {

bool FakeHotKeys::registerHotKey(const QString &id, const QKeySequence &chord) {
    if (refuse) {
        m_lastError = QStringLiteral("refused by the test");
        return false;
    }
    registered.insert(id, chord);
    return true;
}

bool FakeHotKeys::press(const QKeySequence &chord) {
    for (auto it = registered.cbegin(); it != registered.cend(); ++it) {
        if (it.value() == chord) {
            Q_EMIT activated(it.key());
            return true;
        }
    }
    return false;
}

namespace {

// Registers nothing; says why.
class UnavailableHotKeys final : public GlobalHotKeys {
public:
    explicit UnavailableHotKeys(QString reason) : m_reason(std::move(reason)) {}
    bool registerHotKey(const QString &, const QKeySequence &) override {
        m_lastError = m_reason;
        return false;
    }
    void unregisterAll() override {}

private:
    QString m_reason;
};

class X11HotKeys final : public GlobalHotKeys, public QAbstractNativeEventFilter {
public:
    explicit X11HotKeys(xcb_connection_t *connection) : m_connection(connection) {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_minKeycode = setup->min_keycode;
        m_maxKeycode = setup->max_keycode;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11HotKeys() override {
        unregisterAll();
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool registerHotKey(const QString &id, const QKeySequence &chord) override {
        if (chord.isEmpty()) {
            m_lastError = QStringLiteral("empty chord");
            return false;
        }
        const QKeyCombination combination = chord[0];
        const xcb_keycode_t keycode = keycodeFor(combination.key());
        if (keycode == 0) {
            m_lastError = QStringLiteral("no key on this keyboard for ") + chord.toString();
            return false;
        }
        const uint16_t modifiers = x11Modifiers(combination.keyboardModifiers());
        // Num Lock (Mod2) and Caps Lock (Lock) count as modifiers on X: grab each mix.
        const uint16_t extras[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
        for (uint16_t extra : extras) {
            xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers | extra, keycode,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
                m_lastError = QStringLiteral("the X server refused %1 (error %2); another program holds it")
                                  .arg(chord.toString())
                                  .arg(int(error->error_code));
                free(error);
                for (uint16_t undo : extras)
                    xcb_ungrab_key(m_connection, keycode, m_root, modifiers | undo);
                xcb_flush(m_connection);
                return false;
            }
        }
        xcb_flush(m_connection);
        m_grabs.push_back(Grab{id, keycode, modifiers});
        return true;
    }

    void unregisterAll() override {
        const uint16_t extras[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
        for (const Grab &g : m_grabs) {
            for (uint16_t extra : extras)
                xcb_ungrab_key(m_connection, g.keycode, m_root, g.modifiers | extra);
        }
        m_grabs.clear();
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
        const uint16_t state =
            press->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
        for (const Grab &g : m_grabs) {
            if (g.keycode == press->detail && g.modifiers == state) {
                Q_EMIT activated(g.id);
                return true;
            }
        }
        return false;
    }

private:
    struct Grab {
        QString id;
        xcb_keycode_t keycode;
        uint16_t modifiers;
    };

    static uint16_t x11Modifiers(Qt::KeyboardModifiers m) {
        uint16_t out = 0;
        if (m & Qt::ShiftModifier)
            out |= XCB_MOD_MASK_SHIFT;
        if (m & Qt::ControlModifier)
            out |= XCB_MOD_MASK_CONTROL;
        if (m & Qt::AltModifier)
            out |= XCB_MOD_MASK_1;
        if (m & Qt::MetaModifier)
            out |= XCB_MOD_MASK_4;
        return out;
    }

    // The keycode whose first symbol is the key's (letters and digits: the keysym
    // is the Latin-1 code, lower case for letters).
    xcb_keycode_t keycodeFor(int key) const {
        xcb_keysym_t wanted = 0;
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            wanted = xcb_keysym_t('a' + (key - Qt::Key_A));
        else if (key >= Qt::Key_0 && key <= Qt::Key_9)
            wanted = xcb_keysym_t('0' + (key - Qt::Key_0));
        else if (key == Qt::Key_Space)
            wanted = 0x20;
        if (wanted == 0)
            return 0;
        const uint8_t count = uint8_t(m_maxKeycode - m_minKeycode + 1);
        xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, m_minKeycode, count), nullptr);
        if (!reply)
            return 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int i = 0; i < count && !found; ++i) {
            for (int j = 0; j < perCode; ++j) {
                if (syms[i * perCode + j] == wanted) {
                    found = xcb_keycode_t(m_minKeycode + i);
                    break;
                }
            }
        }
        free(reply);
        return found;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_minKeycode = 8;
    xcb_keycode_t m_maxKeycode = 255;
    std::vector<Grab> m_grabs;
};

} // namespace

std::unique_ptr<GlobalHotKeys> GlobalHotKeys::createForPlatform() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::make_unique<UnavailableHotKeys>(QStringLiteral("no X server: system-wide hot keys are off (") +
                                                    QGuiApplication::platformName() + QLatin1Char(')'));
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return std::make_unique<UnavailableHotKeys>(QStringLiteral("no X connection"));
    return std::make_unique<X11HotKeys>(x11->connection());
}

} // namespace qm::platform
