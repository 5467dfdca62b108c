#pragma once
// The 40-byte input records that remote control hands to an injector: the desktop
// program's own X11 injector and the separate input helper read the same batches.
// The layout is fixed (little-endian): a 32-bit type at offset 0 (0 mouse, 1 keyboard),
// then, from offset 8, the event:
//   mouse:    dx (int32, 8), dy (int32, 12), mouseData (uint32, 16), flags (uint32, 20);
//             with kMouseAbsolute the position runs 0..65535 across the whole desktop
//   keyboard: code (uint16, 8, a Linux input event key code, KEY_*), unit (uint16, 10,
//             a UTF-16 code unit for a character event), flags (uint32, 12)
// Every other byte is zero. Plain C++ so that the helper, which links nothing of the
// program's own, reads it too.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qm::input {

inline constexpr std::size_t kRecordSize = 40;
inline constexpr std::uint32_t kTypeMouse = 0;
inline constexpr std::uint32_t kTypeKeyboard = 1;

inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyUnicode = 0x0004;

inline constexpr std::uint32_t kMouseMove = 0x0001;
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseRightDown = 0x0008;
inline constexpr std::uint32_t kMouseRightUp = 0x0010;
inline constexpr std::uint32_t kMouseMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseWheel = 0x0800;
inline constexpr std::uint32_t kMouseHWheel = 0x1000;
inline constexpr std::uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseAbsolute = 0x8000;
// What every positioned event adds to its own flag.
inline constexpr std::uint32_t kMousePositioned = kMouseMove | kMouseVirtualDesk | kMouseAbsolute;
// One notch of the wheel.
inline constexpr int kWheelDelta = 120;

struct KeyEvent {
    std::uint16_t code = 0; // KEY_* code; 0 for a character event
    std::uint16_t unit = 0; // UTF-16 code unit of a character event
    std::uint32_t flags = 0;
    bool operator==(const KeyEvent &) const = default;
};

struct MouseEvent {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t data = 0;
    std::uint32_t flags = 0;
    bool operator==(const MouseEvent &) const = default;
};

using Record = std::array<unsigned char, kRecordSize>;

namespace detail {
inline void put32(unsigned char *at, std::uint32_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
    at[2] = static_cast<unsigned char>(v >> 16);
    at[3] = static_cast<unsigned char>(v >> 24);
}
inline void put16(unsigned char *at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}
inline std::uint32_t get32(const unsigned char *at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}
inline std::uint16_t get16(const unsigned char *at) { return std::uint16_t(at[0] | at[1] << 8); }
} // namespace detail

inline Record keyRecord(const KeyEvent &e) {
    Record r{};
    detail::put32(r.data(), kTypeKeyboard);
    detail::put16(r.data() + 8, e.code);
    detail::put16(r.data() + 10, e.unit);
    detail::put32(r.data() + 12, e.flags);
    return r;
}

inline Record mouseRecord(const MouseEvent &e) {
    Record r{};
    detail::put32(r.data(), kTypeMouse);
    detail::put32(r.data() + 8, static_cast<std::uint32_t>(e.dx));
    detail::put32(r.data() + 12, static_cast<std::uint32_t>(e.dy));
    detail::put32(r.data() + 16, e.data);
    detail::put32(r.data() + 20, e.flags);
    return r;
}

inline std::uint32_t recordType(const unsigned char *record) { return detail::get32(record); }

inline KeyEvent readKey(const unsigned char *record) {
    return {detail::get16(record + 8), detail::get16(record + 10), detail::get32(record + 12)};
}

inline MouseEvent readMouse(const unsigned char *record) {
    return {static_cast<std::int32_t>(detail::get32(record + 8)), static_cast<std::int32_t>(detail::get32(record + 12)),
            detail::get32(record + 16), detail::get32(record + 20)};
}

// A batch as one contiguous block of count × 40 bytes.
inline std::vector<unsigned char> joinRecords(const std::vector<Record> &records) {
    std::vector<unsigned char> out(records.size() * kRecordSize);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(out.data() + i * kRecordSize, records[i].data(), kRecordSize);
    return out;
}

// Turns a batch into calls of an injector's key, character and mouse steps, joining
// surrogate halves of character events into one code point. The sink's methods answer
// whether the event was injected; the result is how many records were.
template <class Sink>
std::uint32_t replayRecords(const unsigned char *records, std::uint32_t count, Sink &sink) {
    std::uint32_t done = 0;
    std::uint32_t pendingHigh = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char *rec = records + std::size_t(i) * kRecordSize;
        if (recordType(rec) == kTypeMouse) {
            done += sink.mouse(readMouse(rec)) ? 1 : 0;
            continue;
        }
        const KeyEvent key = readKey(rec);
        if (!(key.flags & kKeyUnicode)) {
            done += sink.key(key.code, !(key.flags & kKeyUp)) ? 1 : 0;
            continue;
        }
        const std::uint32_t unit = key.unit;
        const bool down = !(key.flags & kKeyUp);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // The high half waits for its low half, which carries the code point.
            if (down)
                pendingHigh = unit;
            ++done;
            continue;
        }
        std::uint32_t codePoint = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (pendingHigh == 0) {
                continue;
            }
            codePoint = 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00);
            if (!down)
                pendingHigh = 0;
        }
        done += sink.character(codePoint, down) ? 1 : 0;
    }
    return done;
}

} // namespace qm::input

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qm::input {

// The input helper's protocol: a request is one message of a 32-bit count and that
// many records; the reply is one 32-bit number.
inline constexpr std::uint32_t kHelperVersion = 2;
inline constexpr std::uint32_t kVersionQuery = 0;
inline constexpr std::uint32_t kFocusQuery = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMaxRecords = 1024;
inline constexpr std::size_t kMaxMessage = 4 + kMaxRecords * kRecordSize;

// The helper's socket for this login session: in the user's runtime folder, named after
// the session. Both sides use it only when that folder is private to the user (0700, the
// user's own). Without a runtime folder there is no socket (empty): a folder that other
// accounts share, such as /tmp, is never used.
inline std::string helperSocketFolder() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return runtime;
    return {};
}

inline std::string helperSocketPath() {
    const std::string folder = helperSocketFolder();
    if (folder.empty())
        return {};
    const char *session = std::getenv("XDG_SESSION_ID");
    const std::string id = session && *session ? session : "0";
    return folder + "/quillmere-input-" + id + ".sock";
}

} // namespace qm::input
