#include "features/loops/model/loop_ask.h"

#include "features/loops/model/time/card_time.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace qm {

namespace {

// A text member of a card map, trimmed; empty when missing or not a text.
QString askText(const std::optional<QVariantMap> &map, const char *key) {
    if (!map)
        return {};
    const QVariant value = map->value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
}

QString askFormat(const LoopTime &time, const QString &pattern) {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale.toString(time.toLocalTime(), pattern);
}

// When it was said: "today", "yesterday", a weekday within six days, else "4 Mar".
QString askWhenSaid(const std::optional<LoopTime> &said, const LoopTime &now) {
    if (!said)
        return {};
    if (CardTime::sameDay(*said, now))
        return QStringLiteral("today");
    if (CardTime::sameDay(*said, now.addSeconds(-24 * 3600)))
        return QStringLiteral("yesterday");
    constexpr qint64 kSixDaysUs = 518'400'000LL * 1000;
    if (std::abs(said->microsecondsTo(now)) < kSixDaysUs)
        return askFormat(*said, QStringLiteral("ddd"));
    return askFormat(*said, QStringLiteral("d MMM"));
}

// "Tue 4 Mar".
QString askDayForm(const LoopTime &day) { return askFormat(day, QStringLiteral("ddd d MMM")); }

struct AskActionType {
    const char *type;
    QRegularExpression pattern;
    const char *label;
    const char *icon;
};

const QList<AskActionType> &askActionTypes() {
    static const QList<AskActionType> types{
        {"maps", QRegularExpression(QStringLiteral("^https://(?:www\\.)?google\\.[a-z.]+/maps/search/")), "Find a shop",
         "place"},
        {"call", QRegularExpression(QStringLiteral("^tel:\\+?(?:[\\s-]*[0-9]){6,}[\\s-]*$")), "Call", "call"},
        {"reply", QRegularExpression(QStringLiteral("^https://wa\\.me/[0-9]{6,}")), "Reply on WhatsApp", "reply"},
        {"open_email", QRegularExpression(QStringLiteral("^https://mail\\.google\\.com(?:[/?#]\\S*)?$")), "Open email",
         "mail"},
        // The host may hold no "@" (a user name in front of the real host) and no "\"
        // (which browsers read as "/").
        {"pay",
         QRegularExpression(QStringLiteral("^https://[^/\\s@\\\\]+\\.[a-z]{2,}(?:/|$)"),
                            QRegularExpression::CaseInsensitiveOption),
         "Pay", "open_in_new"},
    };
    return types;
}

} // namespace

QString LoopAsk::fromLine(const Loop &card, const LoopTime &now) {
    if (!card.isAskCard())
        return {};
    const QString kind = askText(card.source, "kind");
    const QString from = askText(card.source, "from");
    const bool promised = askText(card.ask, "direction") == QLatin1String("user_promised") ||
                          from.compare(QLatin1String("me"), Qt::CaseInsensitive) == 0;
    const QString said =
        askWhenSaid(LoopTime::read(card.source ? card.source->value(QStringLiteral("at")) : QVariant()), now);
    const QString saidPart = said.isEmpty() ? QString() : QStringLiteral(" · ") + said;

    if (kind == QLatin1String("whatsapp")) {
        const QString title = askText(card.source, "chat_title");
        const QString group = askText(card.source, "chat") == QLatin1String("group") && !title.isEmpty()
                                  ? QStringLiteral(" in ") + title
                                  : QString();
        if (promised)
            return QStringLiteral("You promised on WhatsApp") + group + saidPart;
        const QString sender = from.isEmpty() ? QStringLiteral("Someone") : from;
        return sender + QStringLiteral(" asked") + (group.isEmpty() ? QStringLiteral(" on WhatsApp") : group) +
               saidPart;
    }
    if (kind == QLatin1String("email")) {
        for (const char *key : {"label", "from", "sender_domain"}) {
            const QString text = askText(card.source, key);
            if (!text.isEmpty())
                return QStringLiteral("From an email: ") + text;
        }
        return QStringLiteral("From an email");
    }
    if (kind == QLatin1String("chat"))
        return QStringLiteral("You said this in chat");
    if (kind == QLatin1String("journal"))
        return QStringLiteral("From your journal");
    return QStringLiteral("Caught for you");
}

QString LoopAsk::whenLine(const Loop &card, const LoopTime &now) {
    if (!card.isAskCard())
        return {};
    const QString type = askText(card.trigger, "type");
    QString name = askText(card.trigger, "label");
    if (name.isEmpty())
        name = askText(card.trigger, "ref");
    if (type == QLatin1String("before_person"))
        return name.isEmpty() ? QStringLiteral("I'll remind you before you go")
                              : QStringLiteral("I'll remind you before you visit ") + name;
    if (type == QLatin1String("before_place"))
        return name.isEmpty() ? QStringLiteral("I'll remind you before you go")
                              : QStringLiteral("I'll remind you before you go to ") + name;
    if (type == QLatin1String("leaving_home"))
        return QStringLiteral("When you leave home");
    if (type == QLatin1String("evening"))
        return QStringLiteral("This evening");
    if (!card.dueAt)
        return {};
    if (type == QLatin1String("time")) {
        const QString clock = CardTime::clock(*card.dueAt);
        if (CardTime::sameDay(*card.dueAt, now))
            return QStringLiteral("Today at ") + clock;
        return askDayForm(*card.dueAt) + QStringLiteral(" at ") + clock;
    }
    return QStringLiteral("By ") + askDayForm(*card.dueAt);
}

QList<AskAction> LoopAsk::actions(const Loop &card) {
    QList<AskAction> out;
    if (!card.isAskCard() || !card.ask)
        return out;
    const QVariant list = card.ask->value(QStringLiteral("actions"));
    if (list.typeId() != QMetaType::QVariantList)
        return out;
    for (const QVariant &item : list.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const std::optional<QVariantMap> entry = item.toMap();
        const QString type = askText(entry, "type");
        QString link = askText(entry, "url");
        const auto kind =
            std::find_if(askActionTypes().cbegin(), askActionTypes().cend(),
                         [&type](const AskActionType &known) { return type == QLatin1String(known.type); });
        if (kind == askActionTypes().cend() || !kind->pattern.match(link).hasMatch())
            continue;
        if (type == QLatin1String("call"))
            link.remove(QRegularExpression(QStringLiteral("[\\s-]")));
        const QUrl uri(link, QUrl::StrictMode);
        // A user name in front of the host hides the real host.
        if (!uri.isValid() || !uri.userInfo().isEmpty())
            continue;
        QString label = askText(entry, "label");
        if (label.isEmpty())
            label = QString::fromUtf8(kind->label);
        out << AskAction{label, uri, QString::fromLatin1(kind->icon)};
    }
    return out;
}

QString LoopAsk::verdictLine(const Loop &card) {
    if (!card.ask)
        return {};
    const QVariant verdict = card.ask->value(QStringLiteral("verdict"));
    if (verdict.typeId() == QMetaType::QVariantMap &&
        verdict.toMap().value(QStringLiteral("value")) == QVariant(QStringLiteral("not_useful")))
        return QStringLiteral("Marked not useful. I'll catch fewer like this.");
    return {};
}

} // namespace qm
