#include "foundation/services.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {
struct Counter {
    static inline int made = 0;
    static inline int destroyed = 0;
    int value = 0;
    Counter() { ++made; }
    ~Counter() { ++destroyed; }
};
struct Other {};

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Services::instance().clear();
        Counter::made = Counter::destroyed = 0;
    }
    void TearDown() override { Services::instance().clear(); }
};
} // namespace

TEST_F(ServicesTest, PutFindAndTypesAreSeparate) {
    auto &s = Services::instance();
    EXPECT_FALSE(s.isRegistered<Counter>());
    EXPECT_EQ(s.tryFind<Counter>(), nullptr);
    EXPECT_THROW(s.get<Counter>(), ServiceNotFound);
    auto c = s.put(std::make_shared<Counter>());
    c->value = 5;
    EXPECT_TRUE(s.isRegistered<Counter>());
    EXPECT_FALSE(s.isRegistered<Other>());
    EXPECT_EQ(s.get<Counter>()->value, 5);
    // A second permanent put keeps the first instance.
    s.put(std::make_shared<Counter>());
    EXPECT_EQ(s.get<Counter>()->value, 5);
}

TEST_F(ServicesTest, LazyFactoryRunsOnFirstFindOnly) {
    auto &s = Services::instance();
    s.lazyPut<Counter>([] { return std::make_shared<Counter>(); });
    EXPECT_TRUE(s.isRegistered<Counter>());
    EXPECT_EQ(Counter::made, 0);
    auto a = s.get<Counter>();
    auto b = s.get<Counter>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(Counter::made, 1);
}

TEST_F(ServicesTest, PermanentNeedsForceToRemoveAndTagsAreSeparate) {
    auto &s = Services::instance();
    s.put(std::make_shared<Counter>());
    s.put(std::make_shared<Counter>(), QStringLiteral("second"));
    EXPECT_FALSE(s.remove<Counter>());
    EXPECT_TRUE(s.isRegistered<Counter>());
    EXPECT_TRUE(s.remove<Counter>({}, true));
    EXPECT_FALSE(s.isRegistered<Counter>());
    EXPECT_TRUE(s.isRegistered<Counter>(QStringLiteral("second")));
    EXPECT_EQ(Counter::destroyed, 1);
}

TEST_F(ServicesTest, OwnedEntryGoesWithItsOwner) {
    auto &s = Services::instance();
    auto *page = new QObject;
    s.putOwned(std::make_shared<Counter>(), page);
    EXPECT_TRUE(s.isRegistered<Counter>());
    EXPECT_TRUE(s.remove<Counter>()); // owned entries need no force
    EXPECT_EQ(Counter::destroyed, 1);
    s.putOwned(std::make_shared<Counter>(), page);
    delete page;
    EXPECT_FALSE(s.isRegistered<Counter>());
    EXPECT_EQ(Counter::destroyed, 2);
}

namespace {
struct Lonely : StaticService<Lonely> {
    int n = 0;
};
} // namespace

TEST(StaticServiceTest, OneInstanceUntilReset) {
    Lonely::instance().n = 3;
    EXPECT_EQ(Lonely::instance().n, 3);
    Lonely::resetInstanceForTests();
    EXPECT_EQ(Lonely::instance().n, 0);
}
