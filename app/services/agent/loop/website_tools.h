#pragma once
// The website's agent tools as the editor hand-off, the named-board lookup and the
// video route reach them: one replaceable runner. The dispatcher's web client installs
// itself here (its runWebsiteTool), so these services use the same client, call
// context and failure sentences as every other website tool of the agent.

#include <QString>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

struct WebsiteToolRequest {
    QString tool;
    QVariantMap arguments;
    QString conversationId;
    // The model the editor's agent should use; empty: none is sent.
    QString agentModel;
    // Fields sent beside the arguments (the executor of a video, for instance).
    QVariantMap extra;
};

class WebsiteTools {
public:
    using Runner = std::function<QCoro::Task<QVariantMap>(WebsiteToolRequest)>;

    // Runs one website tool; a result map with "success", never an exception.
    static QCoro::Task<QVariantMap> run(WebsiteToolRequest request);
    // Installs the runner (none: website tools answer that they cannot be reached).
    static void setRunner(Runner runner);
    static bool hasRunner();
};

} // namespace qm
