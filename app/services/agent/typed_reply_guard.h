#pragma once
// Reads a short typed answer as the answer to the one card that waits on the person
// in this conversation. Until the cards that wait on the person are readable here,
// no typed text settles anything: read() answers none and the text goes to the agent.

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct TypedReplyOutcome {
    // The outcome's own line, and the line shown when it settled a request.
    QString line;
    QString answeredLine;
    bool settled = false;
};

struct TypedReplyOptions {
    bool turnLiveHere = false;
    bool answerOnly = false;
};

class TypedReplyGuard {
public:
    virtual ~TypedReplyGuard() = default;
    virtual QCoro::Task<std::optional<TypedReplyOutcome>> read(QString text, QString conversationId,
                                                               TypedReplyOptions options);
};

} // namespace qm
