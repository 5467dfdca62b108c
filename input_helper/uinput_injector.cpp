#include "uinput_injector.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qm::helper {

namespace {
constexpr const char *kDevice = "/dev/uinput";
}

UinputInjector::~UinputInjector() {
    if (m_fd >= 0) {
        ioctl(m_fd, UI_DEV_DESTROY);
        ::close(m_fd);
    }
}

bool UinputInjector::accessible() { return access(kDevice, W_OK) == 0; }

bool UinputInjector::open() {
    m_fd = ::open(kDevice, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    ioctl(m_fd, UI_SET_EVBIT, EV_KEY);
    ioctl(m_fd, UI_SET_EVBIT, EV_ABS);
    ioctl(m_fd, UI_SET_EVBIT, EV_REL);
    ioctl(m_fd, UI_SET_EVBIT, EV_SYN);
    for (int code = 1; code < 256; ++code)
        ioctl(m_fd, UI_SET_KEYBIT, code);
    for (int button : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})
        ioctl(m_fd, UI_SET_KEYBIT, button);
    ioctl(m_fd, UI_SET_RELBIT, REL_WHEEL);
    ioctl(m_fd, UI_SET_RELBIT, REL_HWHEEL);
    for (int axis : {ABS_X, ABS_Y}) {
        uinput_abs_setup abs{};
        abs.code = static_cast<__u16>(axis);
        abs.absinfo.minimum = 0;
        abs.absinfo.maximum = 65535;
        if (ioctl(m_fd, UI_ABS_SETUP, &abs) != 0)
            return false;
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, "Quillmere remote input", UINPUT_MAX_NAME_SIZE - 1);
    if (ioctl(m_fd, UI_DEV_SETUP, &setup) != 0 || ioctl(m_fd, UI_DEV_CREATE) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

void UinputInjector::sendEvent(int type, int code, int value) {
    input_event ev{};
    ev.type = static_cast<__u16>(type);
    ev.code = static_cast<__u16>(code);
    ev.value = value;
    [[maybe_unused]] const ssize_t n = write(m_fd, &ev, sizeof ev);
}

bool UinputInjector::key(std::uint16_t code, bool down) {
    if (m_fd < 0 || code == 0 || code > 255)
        return false;
    sendEvent(EV_KEY, code, down ? 1 : 0);
    sendEvent(EV_SYN, SYN_REPORT, 0);
    return true;
}

// The kernel's devices have keys, not characters: typed text is the desktop program's
// to inject (XTest), so character records are not counted as injected here.
bool UinputInjector::character(std::uint32_t, bool) { return false; }

bool UinputInjector::mouse(const input::MouseEvent &e) {
    if (m_fd < 0)
        return false;
    if (e.flags & input::kMouseAbsolute) {
        sendEvent(EV_ABS, ABS_X, e.dx);
        sendEvent(EV_ABS, ABS_Y, e.dy);
    }
    const auto button = [this](int code, bool down) { sendEvent(EV_KEY, code, down ? 1 : 0); };
    if (e.flags & input::kMouseLeftDown)
        button(BTN_LEFT, true);
    if (e.flags & input::kMouseLeftUp)
        button(BTN_LEFT, false);
    if (e.flags & input::kMouseRightDown)
        button(BTN_RIGHT, true);
    if (e.flags & input::kMouseRightUp)
        button(BTN_RIGHT, false);
    if (e.flags & input::kMouseMiddleDown)
        button(BTN_MIDDLE, true);
    if (e.flags & input::kMouseMiddleUp)
        button(BTN_MIDDLE, false);
    const auto notches = [](std::int32_t amount) {
        const int whole = amount / input::kWheelDelta;
        return whole != 0 ? whole : (amount > 0 ? 1 : (amount < 0 ? -1 : 0));
    };
    if (e.flags & input::kMouseWheel)
        sendEvent(EV_REL, REL_WHEEL, notches(static_cast<std::int32_t>(e.data)));
    if (e.flags & input::kMouseHWheel)
        sendEvent(EV_REL, REL_HWHEEL, notches(static_cast<std::int32_t>(e.data)));
    sendEvent(EV_SYN, SYN_REPORT, 0);
    return true;
}

std::uint32_t UinputInjector::inject(const unsigned char *records, std::uint32_t count) {
    return input::replayRecords(records, count, *this);
}

} // namespace qm::helper
