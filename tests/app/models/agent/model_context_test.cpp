#include "models/agent/model_context.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qm;

TEST(ContextBudget, ByModelSize) {
    struct Case {
        std::optional<qint64> tokens;
        ContextBudget budget;
    };
    const Case cases[] = {
        {std::nullopt, {160000, 100000, 20, 20}}, {0, {160000, 100000, 20, 20}},
        {200000, {160000, 100000, 20, 20}},       {1000000, {800000, 500000, 100, 100}},
        {2000000, {800000, 500000, 100, 100}}, // scale clamped to 5
        {32000, {48000, 30000, 10, 10}},       // scale clamped to 0.3, history to 10
        {128000, {102400, 64000, 12, 12}},     // 2 x round(12.8 / 2)
        {250000, {200000, 125000, 26, 26}},    // 2 x round(12.5): halves away from zero
    };
    for (const Case &c : cases)
        EXPECT_EQ(ContextBudget::forModel(c.tokens), c.budget) << c.tokens.value_or(-1);
}

TEST(ContextBudget, Scaled) {
    EXPECT_EQ(ContextBudget::scaled(1.0), (ContextBudget{160000, 100000, 20, 20}));
    EXPECT_EQ(ContextBudget::scaled(0.5), (ContextBudget{80000, 50000, 10, 10}));
    EXPECT_EQ(ContextBudget::scaled(0.1), (ContextBudget{16000, 10000, 4, 4}));
    EXPECT_EQ(ContextBudget::scaled(0.25).historyKeep, 6); // 2 x round(2.5) = 6
    EXPECT_EQ(ContextBudget::scaled(0), ContextBudget{});
    EXPECT_EQ(ContextBudget::scaled(std::numeric_limits<double>::infinity()), ContextBudget{});
    EXPECT_EQ(ContextBudget::scaled(std::numeric_limits<double>::quiet_NaN()), ContextBudget{});
}

TEST(ModelContextBudget, ALearnedScaleWinsOverALearnedSize) {
    ModelContext::reset();
    EXPECT_EQ(ModelContext::budgetFor(std::nullopt), ContextBudget{});
    EXPECT_EQ(ModelContext::budgetFor(QString("m1")), ContextBudget{});
    ModelContext::learnContextTokens("m1", 1000000);
    EXPECT_EQ(ModelContext::budgetFor(QString(" m1 ")).compactAbove, 800000);
    ModelContext::learnScale("m1", 0.5);
    EXPECT_EQ(ModelContext::budgetFor(QString("m1")).compactAbove, 80000);
    ModelContext::reset();
}
