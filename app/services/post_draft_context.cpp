#include "services/post_draft_context.h"

namespace qm {

QCoro::Task<QString> PostDraftContext::build(QStringList) { co_return QString(); }

} // namespace qm
