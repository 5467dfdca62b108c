#include "services/device/approvals/mcp_approval_rules.h"

#include "foundation/values.h"
#include "services/device/approvals/ecma_pattern.h"

namespace qm {

namespace {

constexpr int kTargetTextLimit = 160;
constexpr int kArgumentValueLimit = 60;
constexpr int kCodeLimit = 600;
constexpr int kDescribedArguments = 3;

const QString kEllipsis = QStringLiteral("\u2026");
const QString kDot = QStringLiteral(" \u00b7 ");

QString cut(const QString &text, int limit) {
    if (text.size() <= limit)
        return text;
    return text.left(limit) + kEllipsis;
}

struct Patterns {
    QRegularExpression camelBreak{QStringLiteral("([a-z0-9])([A-Z])")};
    QRegularExpression nonWord{QStringLiteral("[^a-z0-9]+")};
    // A JSON escape inside encoded text: \n \r \t \b \f or \uXXXX.
    QRegularExpression jsonEscape{QStringLiteral("\\\\(?:[nrtbf]|u[0-9a-fA-F]{4})")};
    // A page of Facebook, Meta or Instagram that takes money: its path (up to white
    // space or a double quote) names billing, payments, Meta Pay, adding funds,
    // prepaying, or has a "/pay" segment.
    QRegularExpression paymentPaths =
        compileEcma(QStringLiteral("(?<![a-z0-9-])(?:facebook|meta|instagram)\\.com(?::\\d+)?(?=/)[^\\s\"]*?"
                                   "(?:billing|payment|meta_pay|facebook_pay|add_?funds|prepay|/pay(?=[/?#\\s\"]|$))"));
    QRegularExpression codeName =
        compileEcma(QStringLiteral("(^|_)(exec|execute|eval|evaluate|shell|terminal)(_|$)|"
                                   "(^|_)run_(script|code|python|command|cmd|js|javascript|shell)(_|$)"),
                    CaseMode::Sensitive);
    QRegularExpression codeDescription = compileEcma(
        QStringLiteral("\\b(execute|executes|run|runs|eval|evaluate|evaluates)\\s+"
                       "(arbitrary\\s+|any\\s+|a\\s+|an\\s+|the\\s+|your\\s+|custom\\s+|raw\\s+)*"
                       "(python|javascript|js|code|script|scripts|command|commands|shell)\\b|\\bshell\\s+command"));
};

const Patterns &patternsOnce() {
    static const Patterns patterns;
    return patterns;
}

bool anyIn(const QStringList &tokens, const QStringList &words) {
    for (const QString &token : tokens)
        if (words.contains(token))
            return true;
    return false;
}

bool isTrue(const std::optional<QVariantMap> &map, const char *key) {
    if (!map)
        return false;
    const QVariant value = map->value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// The name of a tool the way the code-runner list spells it.
QString normalisedToolName(const QString &tool) {
    return tool.trimmed().toLower().replace(patternsOnce().nonWord, QStringLiteral("_"));
}

bool hasPaymentPage(const QString &lowerText) {
    if (lowerText.isEmpty())
        return false;
    for (const QString &host : McpApprovalRules::paymentHosts())
        if (lowerText.contains(host))
            return true;
    return patternsOnce().paymentPaths.match(lowerText).hasMatch();
}

QString joined(std::initializer_list<QString> parts) {
    QStringList list;
    for (const QString &part : parts)
        list << part;
    return list.join(QLatin1Char(' '));
}

} // namespace

// ---- word lists ----------------------------------------------------------------

const QStringList &McpApprovalRules::moneyWords() {
    static const QStringList words{"buy",
                                   "purchase",
                                   "checkout",
                                   "check out",
                                   "place order",
                                   "place your order",
                                   "pay ",
                                   "payment",
                                   "pay now",
                                   "complete order",
                                   "confirm order",
                                   "subscribe",
                                   "start subscription",
                                   "upgrade plan",
                                   "add payment",
                                   "donate",
                                   "bid",
                                   "book now",
                                   "reserve",
                                   "rent",
                                   "top up",
                                   "recharge",
                                   "add funds",
                                   "add money",
                                   "payment method",
                                   "submit order",
                                   "transfer",
                                   "withdraw"};
    return words;
}

const QStringList &McpApprovalRules::moneyOrDestructiveWords() {
    static const QStringList words{"buy",
                                   "purchase",
                                   "checkout",
                                   "check out",
                                   "place order",
                                   "place your order",
                                   "pay ",
                                   "payment",
                                   "pay now",
                                   "complete order",
                                   "confirm order",
                                   "subscribe",
                                   "start subscription",
                                   "upgrade plan",
                                   "add payment",
                                   "billing",
                                   "donate",
                                   "bid",
                                   "book now",
                                   "reserve",
                                   "rent",
                                   "top up",
                                   "recharge",
                                   "sell",
                                   "activate",
                                   "boost",
                                   "add funds",
                                   "add money",
                                   "payment method",
                                   "delete",
                                   "destroy",
                                   "remove account",
                                   "close account",
                                   "deactivate",
                                   "cancel subscription",
                                   "uninstall",
                                   "drop table",
                                   "truncate",
                                   "wipe",
                                   "format drive",
                                   "revoke",
                                   "erase",
                                   "send",
                                   "publish",
                                   "submit order",
                                   "transfer",
                                   "withdraw",
                                   "sign contract",
                                   "accept offer",
                                   "deploy",
                                   "force push"};
    return words;
}

const QStringList &McpApprovalRules::outboundBlockingWords() {
    static const QStringList words = [] {
        QStringList list = moneyOrDestructiveWords();
        list.removeAll(QStringLiteral("send"));
        list.removeAll(QStringLiteral("publish"));
        return list;
    }();
    return words;
}

const QStringList &McpApprovalRules::moneyToolWords() {
    static const QStringList words{"purchase", "checkout", "pay", "order", "transfer", "withdraw"};
    return words;
}

const QStringList &McpApprovalRules::readVerbs() {
    static const QStringList words{"list",     "get",        "read",   "search", "find", "query", "describe", "inspect",
                                   "snapshot", "screenshot", "status", "info",   "show", "view",  "fetch"};
    return words;
}

const QStringList &McpApprovalRules::joiners() {
    static const QStringList words{"and", "then", "or"};
    return words;
}

const QStringList &McpApprovalRules::consequentialVerbs() {
    static const QStringList words{"delete",    "destroy", "remove",    "purchase", "checkout", "pay",
                                   "order",     "send",    "publish",   "deploy",   "transfer", "withdraw",
                                   "uninstall", "revoke",  "terminate", "drop"};
    return words;
}

const QStringList &McpApprovalRules::pureReadFirstTokens() {
    static const QStringList words{"go",   "back", "scroll", "extract",  "screenshot", "wait",
                                   "read", "get",  "list",   "snapshot", "inspect",    "describe"};
    return words;
}

const QStringList &McpApprovalRules::codeRunnerToolNames() {
    static const QStringList names{"run",
                                   "run_code",
                                   "run_script",
                                   "run_python",
                                   "evaluate",
                                   "evaluate_in_page",
                                   "evaluate_script",
                                   "browser_evaluate",
                                   "browser_run_code",
                                   "execute_code",
                                   "execute_python",
                                   "execute_blender_code",
                                   "execute_unreal_python",
                                   "execute_script",
                                   "exec",
                                   "shell",
                                   "terminal",
                                   "cdp"};
    return names;
}

const QStringList &McpApprovalRules::codeArgumentKeys() {
    static const QStringList keys{"code", "script", "command", "source", "expression", "function"};
    return keys;
}

const QStringList &McpApprovalRules::paymentHosts() {
    // Checkout and payment-page hosts, matched anywhere in a lower-cased address.
    static const QStringList hosts{
        "checkout.stripe.com",   // Stripe Checkout
        "buy.stripe.com",        // Stripe payment links
        "paypal.com",            // PayPal
        "razorpay.com",          // Razorpay (its site and pages)
        "rzp.io",                // Razorpay payment links
        "pay.google.com",        // Google Pay
        "pay.amazon.",           // Amazon Pay (every country)
        "checkout.square.site",  // Square online checkout
        "checkout.shopify.com",  // Shopify checkout
        "braintreegateway.com",  // Braintree gateway
        "adyen.com",             // Adyen (hosted checkout)
        "secure.facebook.com",   // Facebook secure payments
        "payments.facebook.com", // Facebook payments
        "pay.meta.com",          // Meta Pay
        "payments.meta.com",     // Meta payments
        "paytm.com",             // Paytm
        "paytm.in",              // Paytm India gateway
        "phonepe.com",           // PhonePe
        "payu.in",               // PayU India
        "ccavenue.com",          // CCAvenue
        "billdesk.com",          // BillDesk
        "cashfree.com",          // Cashfree
        "juspay.in",             // Juspay
        "instamojo.com",         // Instamojo
        "easebuzz.in",           // Easebuzz
    };
    return hosts;
}

QList<QRegularExpression> McpApprovalRules::patterns() {
    const Patterns &p = patternsOnce();
    return {p.camelBreak, p.nonWord, p.jsonEscape, p.paymentPaths, p.codeName, p.codeDescription};
}

// ---- words ---------------------------------------------------------------------

QStringList McpApprovalRules::tokens(const QString &text) {
    QString split = text;
    split.replace(patternsOnce().camelBreak, QStringLiteral("\\1_\\2"));
    return split.toLower().split(patternsOnce().nonWord, Qt::SkipEmptyParts);
}

bool McpApprovalRules::hasWords(const QString &text, const QStringList &words) {
    QString clean = text;
    clean.replace(patternsOnce().jsonEscape, QStringLiteral(" "));
    const QString padded = QLatin1Char(' ') + tokens(clean).join(QLatin1Char(' ')) + QLatin1Char(' ');
    for (const QString &word : words) {
        const QStringList wordTokens = tokens(word);
        if (wordTokens.isEmpty())
            continue;
        if (padded.contains(QLatin1Char(' ') + wordTokens.join(QLatin1Char(' ')) + QLatin1Char(' ')))
            return true;
    }
    return false;
}

QString McpApprovalRules::argsText(const QVariantMap &args) { return QString::fromUtf8(json::encode(args)); }

// ---- pages ---------------------------------------------------------------------

bool McpApprovalRules::isPaymentUrl(const QString &url) { return hasPaymentPage(url.toLower()); }

bool McpApprovalRules::onPaymentSurface(const QVariantMap &args) { return hasPaymentPage(argsText(args).toLower()); }

// ---- judging a call ------------------------------------------------------------

bool McpApprovalRules::runsCode(const QString &tool, const QString &description) {
    const QString name = normalisedToolName(tool);
    if (codeRunnerToolNames().contains(name) || patternsOnce().codeName.match(name).hasMatch())
        return true;
    return patternsOnce().codeDescription.match(description).hasMatch();
}

bool McpApprovalRules::isConsequential(const QString &app, const QString &tool, const QVariantMap &args,
                                       const std::optional<QVariantMap> &annotations, const QString &pageUrl,
                                       const QString &targetText) {
    const QStringList toolTokens = tokens(tool);

    // On a payment page only a pure read goes ahead unasked.
    if (isPaymentUrl(pageUrl) || onPaymentSurface(args)) {
        const bool pureRead = !toolTokens.isEmpty() && pureReadFirstTokens().contains(toolTokens.first()) &&
                              !anyIn(toolTokens, joiners());
        return !pureRead;
    }

    // The server's own word on its tool.
    if (isTrue(annotations, "destructiveHint"))
        return true;
    if (isTrue(annotations, "readOnlyHint"))
        return false;

    // A read, unless a joiner chains a consequential verb after it (getAndDeleteItems).
    if (!toolTokens.isEmpty() && readVerbs().contains(toolTokens.first())) {
        const qsizetype joinerAt = [&] {
            for (qsizetype i = 1; i < toolTokens.size(); ++i)
                if (joiners().contains(toolTokens[i]))
                    return i;
            return qsizetype(-1);
        }();
        if (joinerAt < 0)
            return false;
        return anyIn(toolTokens.mid(joinerAt + 1), consequentialVerbs());
    }

    if (anyIn(toolTokens, consequentialVerbs()))
        return true;

    const QString text = joined({app, toolTokens.join(QLatin1Char(' ')), argsText(args), targetText});
    return hasWords(text, moneyOrDestructiveWords());
}

bool McpApprovalRules::isOutboundOnly(const QString &tool, const QVariantMap &args, const QString &pageUrl,
                                      const QString &targetText) {
    if (onPaymentSurface(args) || isPaymentUrl(pageUrl))
        return false;
    return !hasWords(joined({tool, argsText(args), targetText}), outboundBlockingWords());
}

std::optional<ApprovalFacts> McpApprovalRules::facts(const QString &app, const QString &tool, const QVariantMap &args,
                                                     const std::optional<QVariantMap> &annotations,
                                                     const QString &description, const QString &pageUrl,
                                                     const QString &targetText) {
    if (isConsequential(app, tool, args, annotations, pageUrl, targetText)) {
        const QStringList toolTokens = tokens(tool);
        const bool money =
            isPaymentUrl(pageUrl) || onPaymentSurface(args) || anyIn(toolTokens, moneyToolWords()) ||
            hasWords(joined({toolTokens.join(QLatin1Char(' ')), argsText(args), targetText}), moneyWords());
        QStringList lines{describe(app, tool, args)};
        if (!targetText.isEmpty())
            lines << QStringLiteral("On: ") + cut(targetText, kTargetTextLimit);
        if (!pageUrl.isEmpty())
            lines << QStringLiteral("Page: ") + pageUrl;

        ApprovalFacts facts;
        facts.target = lines.join(QLatin1Char('\n'));
        if (money) {
            facts.approvalClass = ApprovalClass::purchase;
            facts.what = QStringLiteral("Pay or buy on a page");
            facts.reason = QStringLiteral("it spends real money");
        } else {
            facts.approvalClass = ApprovalClass::appAction;
            facts.what = QStringLiteral("Run \"%1\" in %2").arg(tool, app);
            facts.reason = QStringLiteral("it sends, publishes or removes something in ") + app;
        }
        return facts;
    }
    if (runsCode(tool, description)) {
        ApprovalFacts facts;
        facts.approvalClass = ApprovalClass::system;
        facts.what = QStringLiteral("Run code in ") + app;
        facts.target = codeOf(app, tool, args);
        facts.reason = QStringLiteral("it runs code or commands in ") + app +
                       QStringLiteral(", and the rules cannot see what they will do");
        return facts;
    }
    return std::nullopt;
}

// ---- words for the person ------------------------------------------------------

QString McpApprovalRules::describe(const QString &app, const QString &tool, const QVariantMap &args) {
    QString text = app + kDot + tool;
    if (args.isEmpty())
        return text;
    QStringList entries;
    for (auto it = args.cbegin(); it != args.cend() && entries.size() < kDescribedArguments; ++it)
        entries << it.key() + QStringLiteral(": ") + cut(textOrJson(it.value()), kArgumentValueLimit);
    return text + QStringLiteral(" (") + entries.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString McpApprovalRules::codeOf(const QString &app, const QString &tool, const QVariantMap &args) {
    for (const QString &key : codeArgumentKeys()) {
        const QVariant value = args.value(key);
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString code = value.toString().trimmed();
        if (code.isEmpty())
            continue;
        return app + kDot + tool + QLatin1Char('\n') + cut(code, kCodeLimit);
    }
    return describe(app, tool, args);
}

} // namespace qm
