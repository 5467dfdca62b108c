// The card view cache: a view is made again only for another card object, another
// theme or other flags; the board drops the views of cards it no longer shows.
#include "features/loops/view/card/card_widget_cache.h"

#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

Loop stored(const QString &id, const QString &text, const QVariantMap &run = {}) {
    QVariantMap data{{"text", text}, {"state", "committed"}, {"context", QVariantMap{{"content_title", "Teaser"}}}};
    if (!run.isEmpty())
        data.insert("run", run);
    return Loop::fromFirestore(id, data);
}

struct Made {
    int count = 0;
    std::function<int()> maker() {
        return [this] { return ++count; };
    }
};

TEST(CardWidgetCacheTest, TheSameCardObjectFlagsAndThemeKeepTheView) {
    QString stamp = "true/1/2";
    CardWidgetCache<int> cache([&stamp] { return stamp; });
    Made made;
    const Loop card = stored("lp_a", "Call the plumber", {{"status", "running"}});
    const QVariantList flags{"full", true, false};

    EXPECT_EQ(cache.card(card, flags, made.maker()), 1);
    // The controller hands out the same card object again (a copy sharing its maps).
    const Loop kept = card;
    EXPECT_EQ(cache.card(kept, flags, made.maker()), 1);
    EXPECT_EQ(made.count, 1);

    // The same content read anew from the store is another object: made again.
    const Loop reread = stored("lp_a", "Call the plumber", {{"status", "running"}});
    ASSERT_TRUE(reread.sameContent(card));
    EXPECT_EQ(cache.card(reread, flags, made.maker()), 2);
    // A changed card is made again, and so is the old one coming back.
    const Loop changed = card.copyWith({.text = QString("Call the electrician")});
    EXPECT_EQ(cache.card(changed, flags, made.maker()), 3);
    EXPECT_EQ(cache.card(changed, flags, made.maker()), 3);

    // Other flags: focus, slot, layout.
    EXPECT_EQ(cache.card(changed, {"full", true, true}, made.maker()), 4);
    EXPECT_EQ(cache.card(changed, {"full", true}, made.maker()), 5);
    EXPECT_EQ(cache.card(changed, {"full", true}, made.maker()), 5);

    // Another theme makes every view again.
    stamp = "false/1/3";
    EXPECT_EQ(cache.card(changed, {"full", true}, made.maker()), 6);
    EXPECT_EQ(cache.card(changed, {"full", true}, made.maker()), 6);
}

TEST(CardWidgetCacheTest, TheSameObjectTestSeesEveryFieldAndTheSharedMaps) {
    const Loop card = stored("lp_a", "Call the plumber", {{"status", "running"}});
    EXPECT_TRUE(CardCacheRules::sameCardObject(card, card));
    const Loop copy = card;
    EXPECT_TRUE(CardCacheRules::sameCardObject(card, copy));

    struct Case {
        const char *name;
        Loop other;
    };
    const Case cases[] = {
        {"a copy through copyWith", card.copyWith({}).copyWith({.text = card.text})},
        {"another state", card.copyWith({.state = QString("done")})},
        {"another run map", card.copyWith({.run = QVariantMap{{"status", "running"}}})},
        {"another context map", card.copyWith({.context = QVariantMap{{"content_title", "Teaser"}}})},
        {"another text", card.copyWith({.text = QString("Call")})},
    };
    // The first case is a copy made field by field: still one object.
    EXPECT_TRUE(CardCacheRules::sameCardObject(card, cases[0].other)) << cases[0].name;
    for (std::size_t i = 1; i < std::size(cases); ++i)
        EXPECT_FALSE(CardCacheRules::sameCardObject(card, cases[i].other)) << cases[i].name;

    Loop filed = card;
    filed.filed = true;
    EXPECT_FALSE(CardCacheRules::sameCardObject(card, filed));
    Loop due = card;
    due.dueAt = LoopTime::fromMilliseconds(1'000);
    EXPECT_FALSE(CardCacheRules::sameCardObject(card, due));
    Loop otherId = card;
    otherId.id = "lp_b";
    EXPECT_FALSE(CardCacheRules::sameCardObject(card, otherId));
    // Two cards without maps compare by their values.
    EXPECT_TRUE(CardCacheRules::sameCardObject(Loop::fromFirestore("lp_c", {{"text", "A"}}),
                                               Loop::fromFirestore("lp_c", {{"text", "A"}})));
}

TEST(CardWidgetCacheTest, RetainOnlyDropsTheViewsOfOtherCards) {
    CardWidgetCache<int> cache([] { return QString(); });
    Made made;
    const Loop a = stored("lp_a", "A");
    const Loop b = stored("lp_b", "B");
    const Loop c = stored("lp_c", "C");
    for (const Loop &card : {a, b, c})
        cache.card(card, {}, made.maker());
    ASSERT_EQ(cache.size(), 3);
    cache.retainOnly({"lp_a", "lp_c", "lp_gone"});
    EXPECT_EQ(cache.size(), 2);
    EXPECT_FALSE(cache.contains("lp_b"));
    EXPECT_EQ(cache.card(a, {}, made.maker()), 1);
    EXPECT_EQ(cache.card(b, {}, made.maker()), 4);
    cache.retainOnly({});
    EXPECT_EQ(cache.size(), 0);
}

class CardWidgetCacheThemeTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        run(platform::Platform::instance().settings().open());
    }
};

TEST_F(CardWidgetCacheThemeTest, TheThemeStampReadsBrightnessAccentAndCardColour) {
    AppThemeService &theme = AppThemeService::instance();
    run(theme.setBrightnessMode(AppBrightnessMode::light));
    const QString light = CardCacheRules::themeStamp(&theme);
    EXPECT_EQ(light, QString("true/%1/%2").arg(theme.accentColor().rgba()).arg(theme.cardColor().rgba()));
    run(theme.setBrightnessMode(AppBrightnessMode::dark));
    const QString dark = CardCacheRules::themeStamp(&theme);
    EXPECT_TRUE(dark.startsWith("false/")) << dark.toStdString();
    EXPECT_NE(dark, light);
    run(theme.setBrightnessMode(AppBrightnessMode::light));
    EXPECT_EQ(CardCacheRules::themeStamp(nullptr), "");
}

} // namespace
