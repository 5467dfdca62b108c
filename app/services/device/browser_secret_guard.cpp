#include "services/device/browser_secret_guard.h"

#include "foundation/values.h"

#include <QRegularExpression>
#include <QStringList>

namespace qm {

namespace {

const QRegularExpression &secretField() {
    static const QRegularExpression pattern(
        QStringLiteral(
            "password|passcode|passwd|pass word|\\bpin\\b|\\bmpin\\b|upi[\\s_-]*pin|\\bcvv\\d?\\b|\\bcvc\\d?\\b|"
            "\\bcvn\\b|\\bcsc\\b|security code|card verification|card ?number|card no\\b|"
            "cc-?(?:number|csc|exp)|credit card|debit card|name on (?:the )?card|expir(?:y|ation)|"
            "valid (?:thru|through|till)|mm ?/ ?yy|\\botp\\b|one[\\s-]?time (?:code|password|pin)|"
            "verification code|confirmation code|login code|sign[\\s-]?in code|security key|"
            "authenticat\\w* code|\\b2fa\\b|two[\\s-]?factor|6[\\s-]?digit|enter (?:the |your )?code"),
        QRegularExpression::CaseInsensitiveOption);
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
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &writes() {
    static const QRegularExpression pattern(
        QStringLiteral("\\.fill\\(|\\.type\\(|\\.press(?:Sequentially)?\\(|\\.act\\(|\\.insertText|sendKeys|setValue|"
                       "\\.value\\s*=[^=]|kind\\s*:\\s*[\"'](?:fill|type|type_at)[\"']|Input\\.insertText|"
                       "Input\\.dispatchKeyEvent"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &savedSecrets() {
    static const QRegularExpression pattern(
        QStringLiteral("paymentCards\\s*\\(|payment_cards|\\bcredentials\\s*\\(|\\.credentials\\b|autofill"),
        QRegularExpression::CaseInsensitiveOption);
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

// A text, or a number as its decimal text; empty for anything else.
QString typedText(const QVariant &value) {
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isNumber(value))
        return textForm(value);
    return {};
}

bool luhn(const QString &digits) {
    int sum = 0;
    bool twice = false;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).digitValue();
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

} // namespace

bool BrowserSecretGuard::containsCardNumber(const QString &text) {
    static const QRegularExpression formatted(
        QStringLiteral("(?:^|\\D)(\\d{4}[ -]\\d{4}[ -]\\d{4}[ -]\\d{1,7}|\\d{4}[ -]\\d{6}[ -]\\d{5})(?!\\d)"));
    static const QRegularExpression run(QStringLiteral("(?:^|\\D)((?:\\d[ -]?){12,18}\\d)(?!\\d)"));
    static const QRegularExpression prefix(QStringLiteral("^(?:4|5[1-5]|2[2-7]|3[0-9]|6[0-9]|8[12]|508)"));
    static const QRegularExpression notDigit(QStringLiteral("\\D"));
    if (text.contains(formatted))
        return true;
    auto matches = run.globalMatch(text);
    while (matches.hasNext()) {
        const QString digits = matches.next().captured(1).remove(notDigit);
        if (digits.contains(prefix) && luhn(digits))
            return true;
    }
    return false;
}

QString BrowserSecretGuard::targetText(const QString &app, const QVariantMap &args) {
    Q_UNUSED(app);
    QStringList labels;
    for (const char *key : {"element", "name", "label", "selector", "placeholder"}) {
        const QString label = typedText(args.value(QString::fromLatin1(key))).trimmed();
        if (!label.isEmpty())
            labels << label;
    }
    const QVariant fields = args.value(QStringLiteral("fields"));
    if (fields.typeId() == QMetaType::QString && !fields.toString().trimmed().isEmpty())
        labels << fields.toString().trimmed();
    for (const QVariant &field : fields.toList()) {
        const QVariantMap map = field.toMap();
        for (const char *key : {"name", "label", "selector", "type"}) {
            const QString label = typedText(map.value(QString::fromLatin1(key))).trimmed();
            if (!label.isEmpty())
                labels << label;
        }
    }
    return labels.join(QStringLiteral(" | "));
}

QString BrowserSecretGuard::pageUrl(const QString &app, const QVariantMap &args) {
    Q_UNUSED(app);
    return args.value(QStringLiteral("url")).typeId() == QMetaType::QString
               ? args.value(QStringLiteral("url")).toString()
               : QString();
}

void BrowserSecretGuard::observe(const QString &app, const QString &tool, const QVariantMap &args,
                                 const QVariantMap &result) {
    Q_UNUSED(app);
    Q_UNUSED(tool);
    Q_UNUSED(args);
    Q_UNUSED(result);
}

std::optional<QString> BrowserSecretGuard::check(const QString &app, const QString &tool, const QVariantMap &args) {
    Q_UNUSED(tool);
    QStringList typed;
    for (const char *key : {"text", "value"}) {
        const QString value = typedText(args.value(QString::fromLatin1(key)));
        if (!value.isEmpty())
            typed << value;
    }
    for (const QVariant &field : args.value(QStringLiteral("fields")).toList()) {
        const QString value = typedText(field.toMap().value(QStringLiteral("value")));
        if (!value.isEmpty())
            typed << value;
    }
    if (!typed.isEmpty()) {
        const QVariant sensitive = args.value(QStringLiteral("sensitive"));
        if (sensitive.typeId() == QMetaType::Bool && sensitive.toBool())
            return refusal(QStringLiteral("Not typed: the value is marked as secret."));
        if (targetText(app, args).contains(secretField()))
            return refusal(QStringLiteral("Not typed: this field takes a password, a code or payment details."));
        for (const QString &value : std::as_const(typed)) {
            if (containsCardNumber(value))
                return refusal(QStringLiteral("Not typed: that is a card number."));
        }
    }
    for (const char *key : {"code", "script", "function", "expression", "js", "source"}) {
        const QVariant value = args.value(QString::fromLatin1(key));
        if (value.typeId() != QMetaType::QString || value.toString().trimmed().isEmpty())
            continue;
        const QString script = value.toString();
        if (script.contains(savedSecrets()))
            return refusal(QStringLiteral("Not run: this script reads saved cards or passwords."));
        for (const QString &statement : script.split(QRegularExpression(QStringLiteral("[;\\n]")))) {
            if (statement.contains(writes()) && statement.contains(secretSelector()))
                return refusal(QStringLiteral("Not run: this script types into a password, code or card field."));
        }
        if (containsCardNumber(script))
            return refusal(QStringLiteral("Not run: this script holds a card number."));
        break;
    }
    return std::nullopt;
}

} // namespace qm
