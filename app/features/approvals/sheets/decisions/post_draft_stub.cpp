#include "features/approvals/sheets/decisions/post_draft_stub.h"

#include "models/agent/post_draft_card.h"

namespace qm {

QString PostDraftStubModel::lineFor(const QStringList &platforms) {
    const QString label = PostDraftCard::platformLabel(platforms);
    const QString what = label.isEmpty() ? QStringLiteral("Post") : label + QStringLiteral(" post");
    return what + QStringLiteral(" · updated below");
}

void PostDraftStubModel::setPlatforms(const QStringList &platforms) {
    if (platforms == m_platforms)
        return;
    m_platforms = platforms;
    Q_EMIT changed();
}

} // namespace qm
