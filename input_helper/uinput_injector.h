#pragma once
// Injection through the kernel's uinput device: one virtual keyboard and one absolute
// pointer (0..65535 on both axes across the desktop) with wheel and tilt.

#include "helper_server.h"
#include "platform/remote/input_records.h"

namespace qm::helper {

class UinputInjector final : public Injector {
public:
    UinputInjector() = default;
    ~UinputInjector() override;
    // Whether the uinput device can be opened for writing by this user.
    static bool accessible();
    // Creates the virtual device; false when that fails.
    bool open();
    std::uint32_t inject(const unsigned char *records, std::uint32_t count) override;

    // Sink steps for the record replay.
    bool key(std::uint16_t code, bool down);
    bool character(std::uint32_t codePoint, bool down);
    bool mouse(const input::MouseEvent &e);

private:
    void sendEvent(int type, int code, int value);
    int m_fd = -1;
};

} // namespace qm::helper
