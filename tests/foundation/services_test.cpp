#include "foundation/services.h"

#include <QCoreApplication>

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

namespace {
// A process-wide service as the program writes one: instance() through StaticService.
struct Greeter {
    static inline int destroyed = 0;
    int n = 0;
    virtual ~Greeter() { ++destroyed; }
    virtual QString hello() const { return QStringLiteral("hello"); }
    static Greeter &instance() { return StaticService<Greeter>::instance(); }
};
struct FakeGreeter : Greeter {
    QString hello() const override { return QStringLiteral("fake"); }
};

class StaticInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticService<Greeter>::resetInstanceForTests();
        Greeter::destroyed = 0;
    }
    void TearDown() override { StaticService<Greeter>::resetInstanceForTests(); }
};
} // namespace

TEST_F(StaticInstanceTest, IsAContainerEntryThatClearAndRemoveKeep) {
    Greeter &g = Greeter::instance();
    g.n = 7;
    auto &s = Services::instance();
    EXPECT_EQ(s.get<Greeter>().get(), &g);
    EXPECT_FALSE(s.remove<Greeter>({}, /*force=*/true));
    s.clear();
    EXPECT_EQ(&Greeter::instance(), &g);
    EXPECT_EQ(Greeter::instance().n, 7);
    EXPECT_EQ(Greeter::destroyed, 0);
}

TEST_F(StaticInstanceTest, MakeGivesConstructorArgumentsAndSubclasses) {
    struct Named {
        explicit Named(QString name) : name(std::move(name)) {}
        virtual ~Named() = default;
        QString name;
    };
    struct Special : Named {
        Special() : Named(QStringLiteral("special")) {}
    };
    EXPECT_EQ(StaticService<Named>::instance([] { return new Special(); }).name, QStringLiteral("special"));
    // Made once: a later call's make is not used.
    EXPECT_EQ(StaticService<Named>::instance([] { return new Named(QStringLiteral("other")); }).name,
              QStringLiteral("special"));
    StaticService<Named>::resetInstanceForTests();
}

TEST_F(StaticInstanceTest, ResetLetsGoAsMakeDecided) {
    struct Case {
        const char *what;
        std::function<Greeter *()> instance;
        int destroyedAtReset;
        int destroyedAfterLoopTurn;
    };
    struct LaterGreeter : QObject, Greeter {};
    const Case cases[] = {
        {"deleted at once", [] { return &StaticService<Greeter>::instance(); }, 1, 1},
        {"never deleted", [] { return &StaticService<Greeter>::instance([] { return neverDeleted(new Greeter()); }); },
         0, 0},
        {"deleted later",
         [] {
             return &StaticService<Greeter>::instance(
                 [] { return std::shared_ptr<Greeter>(deletedLater(new LaterGreeter())); });
         },
         0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Greeter::destroyed = 0;
        Greeter *first = c.instance();
        first->n = 3;
        StaticService<Greeter>::resetInstanceForTests();
        EXPECT_EQ(Greeter::destroyed, c.destroyedAtReset);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Greeter::destroyed, c.destroyedAfterLoopTurn);
        EXPECT_EQ(Greeter::instance().n, 0); // a fresh one
        StaticService<Greeter>::resetInstanceForTests();
    }
}

TEST_F(StaticInstanceTest, ScopedServiceServesItsReplacementThenPutsBackTheInstance) {
    Greeter &original = Greeter::instance();
    original.n = 4;
    {
        ScopedService<Greeter> fake(std::make_shared<FakeGreeter>());
        EXPECT_EQ(Greeter::instance().hello(), QStringLiteral("fake"));
        Services::instance().clear(); // a test's own clear keeps the stand-in
        EXPECT_EQ(Greeter::instance().hello(), QStringLiteral("fake"));
    }
    EXPECT_EQ(Greeter::destroyed, 1); // the fake, not the original
    EXPECT_EQ(&Greeter::instance(), &original);
    EXPECT_EQ(Greeter::instance().n, 4);
}

TEST_F(StaticInstanceTest, ScopedServiceWithoutReplacementGivesAFreshInstanceForTheScope) {
    Greeter &original = Greeter::instance();
    original.n = 4;
    {
        ScopedService<Greeter> fresh;
        EXPECT_NE(&Greeter::instance(), &original);
        EXPECT_EQ(Greeter::instance().n, 0);
        EXPECT_EQ(Greeter::destroyed, 0);
    }
    EXPECT_EQ(Greeter::destroyed, 1); // the fresh one
    EXPECT_EQ(&Greeter::instance(), &original);
}

TEST_F(StaticInstanceTest, ScopedServiceByReferenceIsNotOwnedAndNothingStaysAfterIt) {
    FakeGreeter local;
    {
        ScopedService<Greeter> borrowed(local);
        EXPECT_EQ(&Greeter::instance(), &local);
    }
    EXPECT_EQ(Greeter::destroyed, 0);
    EXPECT_FALSE(Services::instance().isRegistered<Greeter>()); // nothing was there before
    EXPECT_EQ(Greeter::instance().hello(), QStringLiteral("hello"));
}

TEST_F(StaticInstanceTest, InstallServesUntilNullBringsBackTheDefault) {
    StaticService<Greeter>::install(std::make_shared<FakeGreeter>());
    EXPECT_EQ(Greeter::instance().hello(), QStringLiteral("fake"));
    Services::instance().clear();
    EXPECT_EQ(Greeter::instance().hello(), QStringLiteral("fake"));
    StaticService<Greeter>::install(nullptr);
    EXPECT_EQ(Greeter::destroyed, 1);
    EXPECT_EQ(Greeter::instance().hello(), QStringLiteral("hello"));
}
