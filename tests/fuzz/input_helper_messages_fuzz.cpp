// Fuzz target: the requests the input helper serves, as any process of the session
// that got through to its socket could send them. Each message must be answered or
// refused without undefined behaviour, and only a request of exactly its count of
// records may reach the injector.

#include "helper_server.h"
#include "platform/remote/input_records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class CountingInjector : public qm::helper::Injector {
public:
    std::uint32_t inject(const unsigned char *records, std::uint32_t count) override {
        volatile unsigned char sum = 0;
        for (std::uint32_t i = 0; i < count * qm::input::kRecordSize; ++i)
            sum = sum + records[i]; // every record handed over must be readable
        injected += count;
        return count;
    }
    std::uint32_t focusTakesText() override { return 1; }
    std::uint64_t injected = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CountingInjector injector;
    const auto answer = qm::helper::answerRequest(data, size, injector);
    if (injector.injected > 0) {
        if (size < 4)
            std::abort();
        const std::uint32_t count = qm::input::detail::get32(data);
        if (injector.injected != count || size != 4 + std::size_t(count) * qm::input::kRecordSize || !answer)
            std::abort();
    }
    return 0;
}
