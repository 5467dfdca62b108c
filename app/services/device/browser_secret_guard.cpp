#include "services/device/browser_secret_guard.h"

#include "foundation/values.h"
#include "utils/code_points.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

constexpr auto kCaseless = QRegularExpression::CaseInsensitiveOption;
constexpr auto kLines = QRegularExpression::MultilineOption;

const QRegularExpression &secretField() {
    static const QRegularExpression pattern(
        QStringLiteral(
            "password|passcode|passwd|pass word|\\bpin\\b|\\bmpin\\b|upi[\\s_-]*pin|\\bcvv\\d?\\b|\\bcvc\\d?\\b|"
            "\\bcvn\\b|\\bcsc\\b|security code|card verification|card ?number|card no\\b|"
            "cc-?(?:number|csc|exp)|credit card|debit card|name on (?:the )?card|expir(?:y|ation)|"
            "valid (?:thru|through|till)|mm ?/ ?yy|\\botp\\b|one[\\s-]?time (?:code|password|pin)|"
            "verification code|confirmation code|login code|sign[\\s-]?in code|security key|"
            "authenticat\\w* code|\\b2fa\\b|two[\\s-]?factor|6[\\s-]?digit|enter (?:the |your )?code"),
        kCaseless);
    return pattern;
}

const QRegularExpression &secretSelector() {
    static const QRegularExpression pattern(
        QStringLiteral("type\\s*=\\s*[\"']?password|autocomplete\\s*=\\s*[\"']?(?:cc-|one-time-code|current-password|"
                       "new-password)|name\\s*=\\s*[\"']?(?:password|passwd|pass|cvv|cvc|cardnumber|card_number|"
                       "card-number|otp|pin)\\b|[\"'](?:password|passcode|cvv|cvc|card number|otp|upi pin)[\"']|"
                       "#(?:password|passwd|cvv|cvc|cardnumber|card-number|otp)\\b|cc-number|cc-csc|cc-exp|cardnumber|"
                       "card-number|card_number|security[\\s_-]?code|upi[\\s_-]?pin|"
                       "getbylabel\\(\\s*[\"'][^\"']*(?:password|card|cvv|cvc|pin|code)"),
        kCaseless);
    return pattern;
}

const QRegularExpression &writes() {
    static const QRegularExpression pattern(
        QStringLiteral("\\.fill\\(|\\.type\\(|\\.press(?:Sequentially)?\\(|\\.act\\(|\\.insertText|sendKeys|setValue|"
                       "\\.value\\s*=[^=]|kind\\s*:\\s*[\"'](?:fill|type|type_at)[\"']|Input\\.insertText|"
                       "Input\\.dispatchKeyEvent"),
        kCaseless);
    return pattern;
}

const QRegularExpression &savedSecrets() {
    static const QRegularExpression pattern(
        QStringLiteral("paymentCards\\s*\\(|payment_cards|\\bcredentials\\s*\\(|\\.credentials\\b|autofill"),
        kCaseless);
    return pattern;
}

const QRegularExpression &secretInGoal() {
    static const QRegularExpression pattern(
        QStringLiteral(
            "\\b(?:password|passcode|pin|upi pin|cvv|cvc|otp|verification code|login code)\\s*(?:is|:|=)\\s*\\S+"),
        kCaseless);
    return pattern;
}

const QRegularExpression &typingTool() {
    static const QRegularExpression pattern(
        QStringLiteral("(?:^|_)(type|fill|input|press_sequentially|insert)(?:_|$)"));
    return pattern;
}

// Card numbers: any 13 to 19 digits (single spaces or hyphens between them), digits
// in card layout only, and the issuer prefixes a card number starts with.
const QRegularExpression &digitRun() {
    static const QRegularExpression pattern(QStringLiteral("(?:^|\\D)((?:\\d[ -]?){12,18}\\d)(?!\\d)"));
    return pattern;
}

const QRegularExpression &formattedCard() {
    static const QRegularExpression pattern(
        QStringLiteral("(?:^|\\D)(\\d{4}[ -]\\d{4}[ -]\\d{4}[ -]\\d{1,7}|\\d{4}[ -]\\d{6}[ -]\\d{5})(?!\\d)"));
    return pattern;
}

const QRegularExpression &cardPrefix() {
    static const QRegularExpression pattern(QStringLiteral("^(?:4|5[1-5]|2[2-7]|3[0-9]|6[0-9]|8[12]|508)"));
    return pattern;
}

const QRegularExpression &pageListLine() {
    static const QRegularExpression pattern(QStringLiteral("^\\s*\\[(\\d+)\\]\\s+(\\S+)"), kLines);
    return pattern;
}

const QRegularExpression &openedPage() {
    static const QRegularExpression pattern(QStringLiteral("opened page (\\d+)"));
    return pattern;
}

const QRegularExpression &pageOrigin() {
    static const QRegularExpression pattern(QStringLiteral("origin=(\\S+?)\\]"));
    return pattern;
}

const QRegularExpression &elementLine() {
    static const QRegularExpression pattern(QStringLiteral("^[ \\t]*-?\\s*(.*?)\\[ref=(e\\d+)\\](.*)$"), kLines);
    return pattern;
}

const QString kHandOver = QStringLiteral(
    "Card numbers, CVV, expiry, UPI PINs, passwords and sign-in or verification codes are typed by the person, never "
    "by you, and saved cards and saved passwords are never used. Hand this page to them: request_human_help with "
    "this page and kind \"login\" (a sign-in, a code, a captcha) or \"approval\" (payment details), then "
    "await_human_help until it is resolved, and carry on from where they leave it. Without BrowserOS, tell them in "
    "the chat exactly what to type and where, and wait for them to say they are done. Do not look for another way to "
    "type it.");

QString refusal(const QString &leadIn) { return leadIn + QLatin1Char(' ') + kHandOver; }

// A text argument; empty when absent or of another kind.
QString textArg(const QVariantMap &args, const char *key) { return stringText(args.value(QString::fromLatin1(key))); }

// What a step types: a text, or a number as its decimal text; empty for anything else.
QString typedValue(const QVariant &value) {
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isNumber(value) && value.typeId() != QMetaType::Bool)
        return textOrNumber(value);
    return {};
}

// The fields argument as a list of maps (none when it is not a list).
QList<QVariantMap> fieldMaps(const QVariantMap &args) {
    QList<QVariantMap> maps;
    const QVariant fields = args.value(QStringLiteral("fields"));
    if (!isList(fields))
        return maps;
    for (const QVariant &field : fields.toList()) {
        if (isMap(field))
            maps << field.toMap();
    }
    return maps;
}

// The page id of a step: the first of "page", "pageId", "tabId" that is present.
std::optional<QString> pageId(const QVariantMap &args) {
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    for (const char *key : {"page", "pageId", "tabId"}) {
        const QVariant value = args.value(QString::fromLatin1(key));
        if (!value.isValid() || isNull(value))
            continue;
        if (value.typeId() != QMetaType::Bool) {
            if (const std::optional<qint64> number = truncatedNumber(value))
                return QString::number(*number);
        }
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString().trimmed();
            if (text.contains(digits))
                return text;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Tool name tokens: "getPaymentCards" -> get, payment, cards.
QStringList tokens(const QString &tool) {
    static const QRegularExpression camel(QStringLiteral("([a-z0-9])([A-Z])"));
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
    QString name = tool;
    name.replace(camel, QStringLiteral("\\1_\\2"));
    return name.toLower().split(separators, Qt::SkipEmptyParts);
}

QString host(const QString &address) {
    const QUrl url(address);
    const QString name = url.isValid() ? url.host() : QString();
    return name.isEmpty() ? address : name;
}

QString quote(const QString &label) {
    const QString shown = codePointCount(label) > BrowserSecretGuard::kLabelLimit
                              ? firstCodePoints(label, BrowserSecretGuard::kLabelLimit) + QStringLiteral("\u2026")
                              : label;
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

bool luhn(const QString &digits) {
    int sum = 0;
    bool twice = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).digitValue();
        if (d < 0)
            return false;
        if (twice) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return sum % 10 == 0;
}

// The answer's text: the texts of result.content, then result.structuredContent as JSON;
// or result itself when it is a text.
QString textOf(const QVariantMap &answer) {
    const QVariant result = answer.value(QStringLiteral("result"));
    if (result.typeId() == QMetaType::QString)
        return result.toString();
    if (!isMap(result))
        return {};
    const QVariantMap map = result.toMap();
    QStringList pieces;
    for (const QVariant &item : listOf(map.value(QStringLiteral("content")))) {
        const QVariantMap part = mapOf(item);
        const QVariant text = part.value(QStringLiteral("text"));
        if (text.isValid() && !isNull(text))
            pieces << textForm(text);
    }
    const QVariant structured = map.value(QStringLiteral("structuredContent"));
    if (structured.isValid() && !isNull(structured))
        pieces << QString::fromUtf8(json::encode(structured));
    return pieces.join(QLatin1Char('\n'));
}

} // namespace

const QString &BrowserSecretGuard::handOverText() { return kHandOver; }

bool BrowserSecretGuard::isBrowserApp(const QString &app) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]"));
    const QString letters = app.toLower().remove(other);
    for (const char *word : {"browser", "playwright", "puppeteer", "chromedevtools"}) {
        if (letters.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

bool BrowserSecretGuard::containsCardNumber(const QString &text, bool formattedOnly) {
    static const QRegularExpression separators(QStringLiteral("[ -]"));
    auto matches = (formattedOnly ? formattedCard() : digitRun()).globalMatch(text);
    while (matches.hasNext()) {
        const QString digits = matches.next().captured(1).remove(separators);
        if (digits.size() >= 13 && digits.size() <= 19 && digits.contains(cardPrefix()) && luhn(digits))
            return true;
    }
    return false;
}

std::optional<QString> BrowserSecretGuard::checkTask(const QString &goal) {
    if (containsCardNumber(goal))
        return refusal(QStringLiteral("Refused: the goal contains what looks like a card number."));
    if (goal.contains(secretInGoal()))
        return refusal(QStringLiteral("Refused: the goal contains a password, PIN or code."));
    return std::nullopt;
}

// ---- the page table -----------------------------------------------------------------

QString BrowserSecretGuard::keyOf(const QString &app, const QString &id) {
    return app.toLower() + QLatin1Char('#') + id;
}

BrowserSecretGuard::Page &BrowserSecretGuard::page(const QString &app, const QString &id) {
    const QString key = keyOf(app, id);
    m_order.removeOne(key);
    m_order.append(key);
    Page &page = m_pages[key];
    while (m_order.size() > kMaxPages)
        m_pages.remove(m_order.takeFirst());
    return page;
}

const BrowserSecretGuard::Page *BrowserSecretGuard::pageFor(const QString &app, const QVariantMap &args) const {
    const std::optional<QString> id = pageId(args);
    if (!id)
        return nullptr;
    const auto found = m_pages.constFind(keyOf(app, *id));
    return found == m_pages.cend() ? nullptr : &found.value();
}

BrowserSecretGuard::Page *BrowserSecretGuard::pageFor(const QString &app, const QVariantMap &args) {
    return const_cast<Page *>(std::as_const(*this).pageFor(app, args));
}

std::optional<BrowserSecretGuard::PageView> BrowserSecretGuard::pageView(const QString &app,
                                                                         const QString &pageId) const {
    const auto found = m_pages.constFind(keyOf(app, pageId));
    if (found == m_pages.cend())
        return std::nullopt;
    return PageView{found->url, found->refOrder, found->refs, found->lastRef};
}

QStringList BrowserSecretGuard::refsOf(const QVariantMap &args, const Page *page) {
    QStringList refs;
    const QVariant ref = args.value(QStringLiteral("ref"));
    const QString own = stringText(ref);
    if (!own.isEmpty())
        refs << own;
    for (const QVariantMap &field : fieldMaps(args)) {
        const QVariant fieldRef = field.value(QStringLiteral("ref"));
        if (fieldRef.typeId() == QMetaType::QString)
            refs << fieldRef.toString();
    }
    // A keyboard-only step types into what was touched last; one that names its fields
    // (even none) does not.
    if (own.isEmpty() && !args.contains(QStringLiteral("fields")) && page && page->lastRef)
        refs << *page->lastRef;
    return refs;
}

QStringList BrowserSecretGuard::refLabels(const QVariantMap &args, const Page *page) {
    QStringList labels;
    if (!page)
        return labels;
    for (const QString &ref : refsOf(args, page)) {
        const auto found = page->refs.constFind(ref);
        if (found != page->refs.cend())
            labels << found.value();
    }
    return labels;
}

// ---- judging a step -----------------------------------------------------------------

QString BrowserSecretGuard::targetText(const QString &app, const QVariantMap &args) const {
    QStringList parts;
    for (const char *key : {"element", "name", "label", "selector"}) {
        const QString text = textArg(args, key).trimmed();
        if (!text.isEmpty())
            parts << text;
    }
    parts << refLabels(args, pageFor(app, args));
    return parts.join(QStringLiteral(" | "));
}

QString BrowserSecretGuard::pageUrl(const QString &app, const QVariantMap &args) const {
    const Page *page = pageFor(app, args);
    return page ? page->url : QString();
}

std::optional<BrowserSecretGuard::Typing> BrowserSecretGuard::typing(const QString &app, const QString &tool,
                                                                     const QVariantMap &args) {
    Page *page = pageFor(app, args);
    QString kind;
    for (const char *key : {"kind", "action"}) {
        const QVariant value = args.value(QString::fromLatin1(key));
        if (value.isValid() && !isNull(value)) {
            kind = textForm(value).toLower();
            break;
        }
    }
    const QString ref = textArg(args, "ref");
    static const QStringList touching{QStringLiteral("click"), QStringLiteral("focus"), QStringLiteral("fill"),
                                      QStringLiteral("type"), QStringLiteral("dblclick")};
    if (page && !ref.isEmpty() && touching.contains(kind))
        page->lastRef = ref;

    static const QStringList typingKinds{QStringLiteral("fill"), QStringLiteral("type"), QStringLiteral("type_at"),
                                         QStringLiteral("insert_text")};
    if (!typingKinds.contains(kind) && !tool.toLower().contains(typingTool()))
        return std::nullopt;

    Typing typed;
    for (const char *key : {"text", "value"}) {
        const QString value = typedValue(args.value(QString::fromLatin1(key)));
        if (!value.isEmpty())
            typed.values << value;
    }
    const QList<QVariantMap> fields = fieldMaps(args);
    for (const QVariantMap &field : fields) {
        const QString value = typedValue(field.value(QStringLiteral("value")));
        if (!value.isEmpty())
            typed.values << value;
    }
    for (const QVariantMap &field : fields) {
        for (const char *key : {"name", "label", "selector", "type"}) {
            const QString label = textArg(field, key);
            if (!label.isEmpty())
                typed.labels << label;
        }
    }
    // Field texts are quoted as the step gave them.
    const QString namedField = textArg(args, "fields");
    if (!namedField.isEmpty())
        typed.labels << namedField;
    for (const char *key : {"element", "label", "selector", "placeholder", "name"}) {
        const QString label = textArg(args, key);
        if (!label.isEmpty())
            typed.labels << label;
    }
    typed.labels << refLabels(args, page);
    return typed;
}

std::optional<QString> BrowserSecretGuard::check(const QString &app, const QString &tool, const QVariantMap &args) {
    // Saved cards and saved passwords, in any app.
    const QStringList toolTokens = tokens(tool);
    const auto has = [&toolTokens](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(),
                           [&toolTokens](const char *word) { return toolTokens.contains(QLatin1String(word)); });
    };
    const bool onlyPayment =
        !toolTokens.isEmpty() && std::all_of(toolTokens.cbegin(), toolTokens.cend(), [](const QString &t) {
            return t == QLatin1String("payment") || t == QLatin1String("payments");
        });
    const bool savedCards = has({"payment", "payments"}) && (has({"card", "cards"}) || onlyPayment);
    const bool savedPasswords = has({"credential", "credentials", "password", "passwords", "autofill"});
    if (savedCards || savedPasswords) {
        return refusal(QStringLiteral("Refused: \"") + tool + QStringLiteral("\" uses the browser's saved ") +
                       (savedCards ? QStringLiteral("cards") : QStringLiteral("passwords")) + QLatin1Char('.'));
    }
    if (!isBrowserApp(app))
        return std::nullopt;

    // Scripts.
    for (const char *key : {"code", "script", "function", "expression", "js", "source"}) {
        const QString script = textArg(args, key);
        if (script.trimmed().isEmpty())
            continue;
        if (script.contains(savedSecrets()))
            return refusal(QStringLiteral("Refused: this script uses the browser's saved cards or saved passwords."));
        if (containsCardNumber(script, true))
            return refusal(QStringLiteral("Refused: this script contains what looks like a card number."));
        static const QRegularExpression statementEnd(QStringLiteral("[;\\r\\n]"));
        for (const QString &statement : script.split(statementEnd)) {
            if (!statement.contains(writes()))
                continue;
            if (statement.contains(secretSelector()))
                return refusal(QStringLiteral("Refused: this script types into a password, card, PIN or code field."));
            if (containsCardNumber(statement))
                return refusal(QStringLiteral("Refused: this script types what looks like a card number."));
        }
        break;
    }

    // Typing.
    const std::optional<Typing> typed = typing(app, tool, args);
    if (!typed)
        return std::nullopt;
    const QVariant sensitive = args.value(QStringLiteral("sensitive"));
    if (sensitive.typeId() == QMetaType::Bool && sensitive.toBool())
        return refusal(QStringLiteral("Refused: you marked this value as secret."));
    for (const QString &value : typed->values) {
        if (containsCardNumber(value))
            return refusal(QStringLiteral("Refused: that looks like a card number."));
    }
    if (const Page *page = pageFor(app, args); page && m_isPaymentPage(page->url)) {
        return refusal(QStringLiteral("Refused: this is a payment page (") + host(page->url) +
                       QStringLiteral("), and everything typed on it is the person's to type."));
    }
    if (m_isPaymentPage(textArg(args, "url")))
        return refusal(QStringLiteral("Refused: this is a payment page, and everything typed on it is the person's to "
                                      "type."));
    for (const QString &label : typed->labels) {
        if (label.contains(secretField()))
            return refusal(QStringLiteral("Refused: that field is ") + quote(label) + QLatin1Char('.'));
    }
    return std::nullopt;
}

// ---- learning from an answer --------------------------------------------------------

void BrowserSecretGuard::observe(const QString &app, const QString &tool, const QVariantMap &args,
                                 const QVariantMap &answer) {
    if (!isBrowserApp(app))
        return;
    const QString text = textOf(answer);
    std::optional<QString> id = pageId(args);

    auto listed = pageListLine().globalMatch(text);
    while (listed.hasNext()) {
        const QRegularExpressionMatch line = listed.next();
        page(app, line.captured(1)).url = line.captured(2);
    }
    const QRegularExpressionMatch opened = openedPage().match(text);
    if (opened.hasMatch())
        id = opened.captured(1);
    if (!id)
        return;

    Page &seen = page(app, *id);
    const QRegularExpressionMatch origin = pageOrigin().match(text);
    const QString argUrl = textArg(args, "url");
    if (origin.hasMatch() && !origin.captured(1).isEmpty())
        seen.url = origin.captured(1);
    else if (!argUrl.isEmpty())
        seen.url = argUrl;

    QStringList order;
    QHash<QString, QString> labels;
    auto elements = elementLine().globalMatch(text);
    while (elements.hasNext()) {
        const QRegularExpressionMatch line = elements.next();
        const QString ref = line.captured(2);
        const QString label = (line.captured(1) + QLatin1Char(' ') + line.captured(3)).simplified();
        if (!labels.contains(ref))
            order << ref;
        labels.insert(ref, label);
    }
    if (!order.isEmpty()) {
        if (tool == QLatin1String("snapshot") || tool == QLatin1String("navigate") || opened.hasMatch()) {
            seen.refs.clear();
            seen.refOrder.clear();
        }
        for (const QString &ref : std::as_const(order)) {
            if (!seen.refs.contains(ref))
                seen.refOrder << ref;
            seen.refs.insert(ref, labels.value(ref));
        }
        // Trimmed down to the bound, however many a merge added.
        while (seen.refOrder.size() > kMaxRefs)
            seen.refs.remove(seen.refOrder.takeFirst());
    }
    if (tool == QLatin1String("navigate"))
        seen.lastRef.reset();
}

} // namespace qm
