#include "features/requests/whatsapp_send_words.h"

#include <QRegularExpression>

namespace qm {

namespace {

QStringList whatsAppSourceLines(const ActionRequiredItem &event) {
    const QString source = event.description.isEmpty() ? event.body : event.description;
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    return source.split(lineBreak);
}

} // namespace

bool WhatsAppSendWords::isSend(const ActionRequiredItem &event) {
    return event.config.approvalKind.value_or(QString()) == QLatin1String("whatsapp_send");
}

QString WhatsAppSendWords::heading(const ActionRequiredItem &event) {
    return whatsAppSourceLines(event).value(0).trimmed();
}

QString WhatsAppSendWords::attachment(const ActionRequiredItem &event) {
    for (const QString &line : whatsAppSourceLines(event)) {
        if (line.startsWith(QLatin1String("Attachment: ")))
            return line.trimmed();
    }
    return {};
}

QString WhatsAppSendWords::text(const ActionRequiredItem &event) {
    if (event.config.text)
        return *event.config.text;
    const QStringList lines = whatsAppSourceLines(event);
    qsizetype end = lines.size();
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].startsWith(QLatin1String("It goes only if"))) {
            end = i;
            break;
        }
    }
    if (end > 1 && lines[end - 1].startsWith(QLatin1String("Attachment: ")))
        --end;
    if (end <= 1)
        return {};
    QString message = lines.mid(1, end - 1).join(QLatin1Char('\n')).trimmed();
    static const QString opening = QStringLiteral("\"\u201C\u201D");
    if (!message.isEmpty() && opening.contains(message.front()))
        message.remove(0, 1);
    if (!message.isEmpty() && opening.contains(message.back()))
        message.chop(1);
    return message;
}

std::optional<QString> WhatsAppSendWords::editedForYes(const QString &derived, const QString &typed,
                                                       bool storesOwnText) {
    const QString words = typed.trimmed();
    // Empty words never replace the message.
    if (words.isEmpty())
        return std::nullopt;
    if (storesOwnText || words != derived.trimmed())
        return words;
    return std::nullopt;
}

} // namespace qm
