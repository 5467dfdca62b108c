#pragma once
// What a call to a tool of a connected tool-server (MCP) app would do, judged from
// the app's name, the tool's name, its arguments, the server's own annotations, the
// tool's description, the page the browser is on and the text of the element the call
// targets. A call either
//   - spends money (class purchase),
//   - sends, publishes or removes something (class appAction),
//   - runs code the rules cannot see into (class system),
//   - or needs no approval at all (no facts).
// Everything here is pure and synchronous; the word lists and patterns are fixed and
// compiled once.

#include "services/device/approvals/approval_policy.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

class McpApprovalRules {
public:
    // The facts of a call, or none when it needs no approval.
    static std::optional<ApprovalFacts> facts(const QString &app, const QString &tool, const QVariantMap &args,
                                              const std::optional<QVariantMap> &annotations, const QString &description,
                                              const QString &pageUrl, const QString &targetText);

    // The call sends, publishes, removes or pays for something.
    static bool isConsequential(const QString &app, const QString &tool, const QVariantMap &args,
                                const std::optional<QVariantMap> &annotations, const QString &pageUrl,
                                const QString &targetText);
    // The call only sends something out (a post or a message) and neither pays nor
    // destroys anything.
    static bool isOutboundOnly(const QString &tool, const QVariantMap &args, const QString &pageUrl,
                               const QString &targetText);
    // The address is a payment provider's page or a payment page of Facebook, Meta or
    // Instagram.
    static bool isPaymentUrl(const QString &url);
    // The arguments name such a page.
    static bool onPaymentSurface(const QVariantMap &args);
    // The tool runs code or commands (by its name or its description).
    static bool runsCode(const QString &tool, const QString &description);

    // "app · tool (key: value, …)" with at most three arguments.
    static QString describe(const QString &app, const QString &tool, const QVariantMap &args);
    // "app · tool", a new line and the code the call runs; describe() when it has none.
    static QString codeOf(const QString &app, const QString &tool, const QVariantMap &args);

    // The words of a text: camelCase split, lower case, split at everything but a-z
    // and 0-9.
    static QStringList tokens(const QString &text);
    // Whether any word or phrase of the list occurs as whole words in the text.
    static bool hasWords(const QString &text, const QStringList &words);
    // The arguments as JSON text (what the word and payment tests look at).
    static QString argsText(const QVariantMap &args);

    // The fixed word lists.
    static const QStringList &moneyWords();              // 28
    static const QStringList &moneyOrDestructiveWords(); // 51
    static const QStringList &outboundBlockingWords();   // the 51 without "send" and "publish"
    static const QStringList &moneyToolWords();
    static const QStringList &readVerbs(); // 15
    static const QStringList &joiners();
    static const QStringList &consequentialVerbs();  // 16
    static const QStringList &pureReadFirstTokens(); // 12
    static const QStringList &codeRunnerToolNames(); // 18
    static const QStringList &codeArgumentKeys();
    static const QStringList &paymentHosts(); // 25

    // Every compiled pattern (for the validity test).
    static QList<QRegularExpression> patterns();
};

} // namespace qm
