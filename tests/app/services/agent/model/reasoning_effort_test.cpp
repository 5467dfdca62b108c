#include "services/agent/model/reasoning_effort.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QString show(const ReasoningEffort &level) { return level ? *level : QStringLiteral("<none>"); }

QStringList show(const QList<ReasoningEffort> &levels) {
    QStringList out;
    for (const auto &l : levels)
        out << show(l);
    return out;
}

} // namespace

TEST(ReasoningEffort, LevelsOfACatalogueEntry) {
    const QVariantMap messy{{"reasoning_efforts", QVariantList{"HIGH", "  low ", "high", "turbo", 3}},
                            {"default_reasoning_effort", "High"}};
    EXPECT_EQ(reasoningEffortsOf(messy), (QStringList{"low", "high"}));
    EXPECT_EQ(show(defaultReasoningEffortOf(messy)), "high");

    EXPECT_TRUE(reasoningEffortsOf(std::nullopt).isEmpty());
    EXPECT_TRUE(reasoningEffortsOf(QVariantMap{{"reasoning_efforts", "high"}}).isEmpty());
    // A default the model does not offer counts as no default.
    EXPECT_EQ(show(defaultReasoningEffortOf(
                  QVariantMap{{"reasoning_efforts", QVariantList{"low"}}, {"default_reasoning_effort", "max"}})),
              "<none>");
}

// Per model of a catalogue: what the picker lists, which choice it marks and what a
// turn sends, for a stored choice.
TEST(ReasoningEffort, EffortLevelsPerModel) {
    struct Case {
        const char *name;
        QVariantMap entry;
        QVariant stored;
        QStringList choices;
        const char *shown;
        const char *sent;
    };
    const QVariantMap threeWithMediumDefault{{"id", "model-a"},
                                             {"reasoning_efforts", QVariantList{"low", "medium", "high"}},
                                             {"default_reasoning_effort", "medium"}};
    const QVariantMap allWithoutDefault{{"id", "model-b"},
                                        {"reasoning_efforts", QVariantList{"max", "xhigh", "high", "medium", "low"}}};
    const QVariantMap defaultNotOffered{
        {"id", "model-c"}, {"reasoning_efforts", QVariantList{"low", "high"}}, {"default_reasoning_effort", "xhigh"}};
    const QVariantMap noEfforts{{"id", "model-d"}};
    const Case cases[] = {
        {"nothing stored: the default is shown, nothing sent",
         threeWithMediumDefault,
         {},
         {"low", "medium", "high"},
         "medium",
         "<none>"},
        {"the default stored: shown, not sent",
         threeWithMediumDefault,
         "medium",
         {"low", "medium", "high"},
         "medium",
         "<none>"},
        {"another offered level: shown and sent",
         threeWithMediumDefault,
         " HIGH ",
         {"low", "medium", "high"},
         "high",
         "high"},
        {"a level no longer offered: neither shown nor sent",
         threeWithMediumDefault,
         "max",
         {"low", "medium", "high"},
         "medium",
         "<none>"},
        {"no default: Default first, nothing stored shows none",
         allWithoutDefault,
         {},
         {"<none>", "low", "medium", "high", "xhigh", "max"},
         "<none>",
         "<none>"},
        {"no default: a chosen level is sent",
         allWithoutDefault,
         "xhigh",
         {"<none>", "low", "medium", "high", "xhigh", "max"},
         "xhigh",
         "xhigh"},
        {"default not offered counts as none", defaultNotOffered, {}, {"<none>", "low", "high"}, "<none>", "<none>"},
        {"default not offered: a choice is sent", defaultNotOffered, "low", {"<none>", "low", "high"}, "low", "low"},
        {"no levels offered: nothing shown or sent", noEfforts, "high", {"<none>"}, "<none>", "<none>"},
        {"a stored number is no choice", threeWithMediumDefault, 2, {"low", "medium", "high"}, "medium", "<none>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList offered = reasoningEffortsOf(c.entry);
        const ReasoningEffort def = defaultReasoningEffortOf(c.entry);
        const QVariant defValue = def ? QVariant(*def) : QVariant();
        EXPECT_EQ(show(reasoningEffortChoices(defValue, offered)), c.choices);
        EXPECT_EQ(show(reasoningEffortShown(c.stored, defValue, offered)), c.shown);
        EXPECT_EQ(show(reasoningEffortToSend(c.stored, defValue, offered)), c.sent);
    }
}

TEST(ReasoningEffort, Labels) {
    struct Case {
        QVariant value;
        const char *label;
    };
    const Case cases[] = {{"low", "Low"}, {"medium", "Medium"}, {"high", "High"},     {" XHIGH ", "Extra high"},
                          {"max", "Max"}, {3, "Default"},       {"turbo", "Default"}, {QVariant(), "Default"}};
    for (const Case &c : cases)
        EXPECT_EQ(reasoningEffortLabel(c.value), c.label) << c.value.toString().toStdString();
}
