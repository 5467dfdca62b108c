// The ask card's lines and buttons: where an ask came from and when it was said, when
// it will remind, which actions it offers (each type's links, the defaults, the links
// refused, a user name hiding the real host of a payment link) and the verdict line.
// The local zone is pinned to New York.
#include "features/loops/model/loop_ask.h"

#include <QByteArray>

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace qm;

namespace loop_ask_test {

// Tuesday 2026-03-03, 12:00 in New York.
const LoopTime kNow = *LoopTime::parse(u"2026-03-03T12:00:00-05:00");

QString daysAgo(double days) { return kNow.addSeconds(static_cast<qint64>(-days * 24 * 3600)).text(); }

Loop askCard(const QVariantMap &maps, const QString &origin = QStringLiteral("ask")) {
    QVariantMap data = maps;
    data.insert("origin", origin);
    data.insert("text", "Bring the charger");
    return Loop::fromFirestore(QStringLiteral("lp_0123456789abcdef0123456789abcdef"), data);
}

QVariantMap withActions(const QVariantList &actions) { return {{"ask", QVariantMap{{"actions", actions}}}}; }

class LoopAskTest : public ::testing::Test {
protected:
    test::ScopedTimeZone zone{"America/New_York"};
};

TEST_F(LoopAskTest, FromLines) {
    struct Case {
        const char *name;
        QVariantMap source;
        QVariantMap ask;
        const char *line;
    };
    const Case cases[] = {
        {"direct request yesterday",
         {{"kind", "whatsapp"}, {"from", " Dana "}, {"at", daysAgo(1)}},
         {},
         "Dana asked on WhatsApp · yesterday"},
        {"promise in a group today",
         {{"kind", "whatsapp"}, {"from", "Dana"}, {"chat", "group"}, {"chat_title", "Family"}, {"at", daysAgo(0.1)}},
         {{"direction", "user_promised"}},
         "You promised on WhatsApp in Family · today"},
        {"from me without a direction", {{"kind", "whatsapp"}, {"from", "ME"}}, {}, "You promised on WhatsApp"},
        {"request in a group, no sender",
         {{"kind", "whatsapp"}, {"chat", "group"}, {"chat_title", "Team"}},
         {},
         "Someone asked in Team"},
        {"group without a title",
         {{"kind", "whatsapp"}, {"from", "Ana"}, {"chat", "group"}},
         {},
         "Ana asked on WhatsApp"},
        {"five days ago: the weekday",
         {{"kind", "whatsapp"}, {"from", "Ana"}, {"at", daysAgo(5)}},
         {},
         "Ana asked on WhatsApp · Thu"},
        {"six days ago: day and month",
         {{"kind", "whatsapp"}, {"from", "Ana"}, {"at", daysAgo(6)}},
         {},
         "Ana asked on WhatsApp · 25 Feb"},
        {"in three days: the weekday",
         {{"kind", "whatsapp"}, {"from", "Ana"}, {"at", daysAgo(-3)}},
         {},
         "Ana asked on WhatsApp · Fri"},
        {"a store timestamp",
         {{"kind", "whatsapp"}, {"from", "Ana"}, {"at", kNow.toUtc()}},
         {},
         "Ana asked on WhatsApp · today"},
        {"an unreadable time", {{"kind", "whatsapp"}, {"from", "Ana"}, {"at", "soon"}}, {}, "Ana asked on WhatsApp"},
        {"email label",
         {{"kind", "email"}, {"label", "Billing"}, {"from", "x@y.example"}},
         {},
         "From an email: Billing"},
        {"email sender",
         {{"kind", "email"}, {"from", "x@y.example"}, {"sender_domain", "y.example"}},
         {},
         "From an email: x@y.example"},
        {"email domain only",
         {{"kind", "email"}, {"from", 7}, {"sender_domain", "y.example"}},
         {},
         "From an email: y.example"},
        {"email without names", {{"kind", "email"}}, {}, "From an email"},
        {"chat", {{"kind", "chat"}, {"at", daysAgo(1)}}, {}, "You said this in chat"},
        {"journal", {{"kind", "journal"}}, {}, "From your journal"},
        {"other", {{"kind", "sms"}}, {}, "Caught for you"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopAsk::fromLine(askCard({{"source", c.source}, {"ask", c.ask}}), kNow), QString::fromUtf8(c.line))
            << c.name;
}

TEST_F(LoopAskTest, WhenLines) {
    const QString todayEvening = LoopTime::parse(u"2026-03-03T17:30:00-05:00")->text();
    const QString friday = LoopTime::parse(u"2026-03-06T09:05:00-05:00")->text();
    struct Case {
        const char *name;
        QVariantMap trigger;
        QString dueAt;
        const char *line;
    };
    const Case cases[] = {
        {"before a person",
         {{"type", "before_person"}, {"label", "Dana"}, {"ref", "p1"}},
         {},
         "I'll remind you before you visit Dana"},
        {"before a person by reference",
         {{"type", "before_person"}, {"ref", "Dana"}},
         {},
         "I'll remind you before you visit Dana"},
        {"before nobody", {{"type", "before_person"}}, {}, "I'll remind you before you go"},
        {"before a place",
         {{"type", "before_place"}, {"label", "the gym"}},
         {},
         "I'll remind you before you go to the gym"},
        {"before no place", {{"type", "before_place"}}, {}, "I'll remind you before you go"},
        {"leaving home", {{"type", "leaving_home"}}, {}, "When you leave home"},
        {"evening", {{"type", "evening"}}, {}, "This evening"},
        {"time today", {{"type", "time"}}, todayEvening, "Today at 5:30 PM"},
        {"time another day", {{"type", "time"}}, friday, "Fri 6 Mar at 9:05 AM"},
        {"time without a due time", {{"type", "time"}}, {}, ""},
        {"other type", {{"type", "someday"}}, friday, "By Fri 6 Mar"},
        {"other type without a due time", {{"type", "someday"}}, {}, ""},
    };
    for (const Case &c : cases) {
        QVariantMap data{{"trigger", c.trigger}};
        if (!c.dueAt.isEmpty())
            data.insert("due_at", c.dueAt);
        EXPECT_EQ(LoopAsk::whenLine(askCard(data), kNow), QString::fromUtf8(c.line)) << c.name;
    }
}

TEST_F(LoopAskTest, ActionsOfferOnlyLinksThatFitTheirType) {
    struct Case {
        const char *type;
        const char *url;
        const char *uri; // nullptr: not offered
        const char *label;
        const char *icon;
    };
    const Case cases[] = {
        {"maps", "https://www.google.com/maps/search/usb+charger", "https://www.google.com/maps/search/usb+charger",
         "Find a shop", "place"},
        {"maps", "https://google.co.uk/maps/search/x", "https://google.co.uk/maps/search/x", "Find a shop", "place"},
        {"maps", "https://maps.evil.example/maps/search/x", nullptr, "", ""},
        {"maps", "http://www.google.com/maps/search/x", nullptr, "", ""},
        {"maps", "https://www.GOOGLE.com/maps/search/x", nullptr, "", ""},
        {"call", "tel:+1 555-123 4567", "tel:+15551234567", "Call", "call"},
        {"call", "tel:555123", "tel:555123", "Call", "call"},
        {"call", "tel:12-345", nullptr, "", ""},
        {"call", "tel:12345", nullptr, "", ""},
        {"call", "tel:555123x", nullptr, "", ""},
        {"reply", "https://wa.me/15551234567", "https://wa.me/15551234567", "Reply on WhatsApp", "reply"},
        {"reply", "https://wa.me/12345", nullptr, "", ""},
        {"reply", "https://wa.me/15551234567#chat", "https://wa.me/15551234567#chat", "Reply on WhatsApp", "reply"},
        {"reply", "https://wa.me.evil.example/15551234567", nullptr, "", ""},
        {"open_email", "https://mail.google.com/mail/u/0/#inbox/abc", "https://mail.google.com/mail/u/0/#inbox/abc",
         "Open email", "mail"},
        {"open_email", "https://mail.google.com.evil.example/", nullptr, "", ""},
        {"pay", "https://pay.example.com/invoice/7", "https://pay.example.com/invoice/7", "Pay", "open_in_new"},
        {"pay", "HTTPS://PAY.EXAMPLE.COM", "https://pay.example.com", "Pay", "open_in_new"},
        {"pay", "http://pay.example.com/invoice/7", nullptr, "", ""},
        {"pay", "https://localhost/pay", nullptr, "", ""},
        {"pay", "https://bank.example.com@evil.example/pay", nullptr, "", ""},
        {"pay", "https://user:pw@pay.example.com/", nullptr, "", ""},
        {"pay", "https://evil.example\\@bank.example.com/", nullptr, "", ""},
        {"fax", "https://pay.example.com/", nullptr, "", ""},
    };
    for (const Case &c : cases) {
        const QList<AskAction> offered =
            LoopAsk::actions(askCard(withActions({QVariantMap{{"type", c.type}, {"url", c.url}}})));
        if (!c.uri) {
            EXPECT_TRUE(offered.isEmpty()) << c.type << " " << c.url;
            continue;
        }
        ASSERT_EQ(offered.size(), 1) << c.type << " " << c.url;
        EXPECT_EQ(offered.first().uri.toString(), QString::fromLatin1(c.uri)) << c.url;
        EXPECT_EQ(offered.first().label, QString::fromLatin1(c.label)) << c.url;
        EXPECT_EQ(offered.first().icon, QString::fromLatin1(c.icon)) << c.url;
    }
}

TEST_F(LoopAskTest, ActionsKeepTheirOrderLabelsAndSkipTheRest) {
    const QVariantList actions{
        QVariantMap{{"type", "call"}, {"url", "tel:5551234"}, {"label", " Call Dana "}},
        QStringLiteral("not a map"),
        QVariantMap{{"type", "maps"}, {"url", "https://www.bing.com/maps/search/x"}},
        QVariantMap{{"type", "pay"}, {"url", "https://pay.example.com/"}, {"label", 5}},
    };
    const QList<AskAction> offered = LoopAsk::actions(askCard(withActions(actions)));
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered.at(0).label, QStringLiteral("Call Dana"));
    EXPECT_EQ(offered.at(1).label, QStringLiteral("Pay"));

    // A card of another origin shows no ask lines and no actions, whatever its maps hold.
    QVariantMap maps = withActions(actions);
    maps.insert("source", QVariantMap{{"kind", "chat"}});
    maps.insert("trigger", QVariantMap{{"type", "evening"}});
    const Loop manual = askCard(maps, QStringLiteral("manual"));
    EXPECT_TRUE(LoopAsk::actions(manual).isEmpty());
    EXPECT_EQ(LoopAsk::fromLine(manual, kNow), QString());
    EXPECT_EQ(LoopAsk::whenLine(manual, kNow), QString());
}

TEST_F(LoopAskTest, VerdictLine) {
    EXPECT_EQ(LoopAsk::verdictLine(askCard({{"ask", QVariantMap{{"verdict", QVariantMap{{"value", "not_useful"}}}}}})),
              QStringLiteral("Marked not useful. I'll catch fewer like this."));
    // The verdict is read whatever the card's origin.
    EXPECT_EQ(LoopAsk::verdictLine(askCard({{"ask", QVariantMap{{"verdict", QVariantMap{{"value", "not_useful"}}}}}},
                                           QStringLiteral("manual"))),
              QStringLiteral("Marked not useful. I'll catch fewer like this."));
    EXPECT_EQ(LoopAsk::verdictLine(askCard({{"ask", QVariantMap{{"verdict", QVariantMap{{"value", "useful"}}}}}})),
              QString());
    EXPECT_EQ(LoopAsk::verdictLine(askCard({{"ask", QVariantMap{{"verdict", "not_useful"}}}})), QString());
    EXPECT_EQ(LoopAsk::verdictLine(askCard({})), QString());
}

} // namespace loop_ask_test
