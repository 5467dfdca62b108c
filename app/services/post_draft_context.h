#pragma once
// The post drafts of a conversation, rendered for the agent's system prompt.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace qm {

class PostDraftContext {
public:
    // "## POST DRAFTS IN THIS CONVERSATION" and the drafts, or empty. This build has no
    // draft documents to read yet, so it is always empty.
    static QCoro::Task<QString> build(QStringList draftIds);
};

} // namespace qm
