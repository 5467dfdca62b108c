// Fuzz target: the loopback HTTP server's reading of request heads, as any process on
// the machine may send them. The input arrives in pieces of sizes it chooses itself;
// the end of the head found piece by piece must be the one found at once, and the head
// before it must parse, or be refused, without undefined behaviour.

#include "platform/backend/server/embedded_backend.h"
#include "platform/backend/server/http_server.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype step = 1 + data[0] % 32;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, static_cast<qsizetype>(size) - 1);

    qsizetype scannedAtOnce = 0;
    const auto atOnce = qm::platform::findHttpHeadEnd(bytes, scannedAtOnce);
    qsizetype scanned = 0;
    std::optional<std::pair<qsizetype, qsizetype>> inPieces;
    for (qsizetype have = std::min(step, bytes.size());; have = std::min(have + step, bytes.size())) {
        inPieces = qm::platform::findHttpHeadEnd(QByteArrayView(bytes).first(have), scanned);
        check(scanned <= have);
        if (inPieces || have == bytes.size())
            break;
    }
    check(inPieces == atOnce);
    if (!atOnce)
        return 0;
    check(atOnce->first >= 0 && atOnce->first + atOnce->second <= bytes.size());
    if (const auto request = qm::platform::parseHttpHead(bytes.left(atOnce->first))) {
        request->header("Content-Length").toLongLong();
        request->header("Authorization");
        const qsizetype limit = qm::platform::EmbeddedBackend::bodyLimitFor(*request);
        check(limit > 0 && limit <= qm::platform::LoopbackHttpServer::kMaxBodyBytes);
    }
    return 0;
}
