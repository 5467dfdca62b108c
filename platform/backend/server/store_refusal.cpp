#include "platform/backend/server/store_refusal.h"

#include "foundation/diagnostics.h"
#include "platform/backend/server/http_server.h"
#include "platform/documents/document_store.h"

namespace qm::platform {

bool isTooLarge(const DocumentStoreError &error) {
    // The store's refusal of a document past its size (sqlite_document_store.cpp, tooBig).
    return error.code() == QLatin1String(DocumentErrorCode::InvalidArgument) &&
           error.message().contains(QLatin1String("a document holds at most"));
}

bool answerTooLarge(HttpExchange &exchange, const std::exception &error) {
    const auto *refusal = dynamic_cast<const DocumentStoreError *>(&error);
    if (!refusal || !isTooLarge(*refusal))
        return false;
    log::devLog(QStringLiteral("backend"), log::tagged(QStringLiteral("backend"), refusal->message()));
    if (!exchange.headersSent() && !exchange.isComplete())
        exchange.respondError(413, QString::fromUtf8(kTooLargeToKeep));
    return true;
}

bool answerTooLarge(HttpExchange &exchange, std::exception_ptr error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return answerTooLarge(exchange, e);
    } catch (...) {
        return false;
    }
}

} // namespace qm::platform
