#include "services/agent/typed_reply_guard.h"

namespace qm {

QCoro::Task<std::optional<TypedReplyOutcome>> TypedReplyGuard::read(QString, QString, TypedReplyOptions) {
    co_return std::nullopt;
}

} // namespace qm
