// The skills advertised to the agent: enabled ones in name order, long descriptions cut.

#include "services/skills/skill_registry.h"

#include "support/await.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace qm;

TEST(SkillRegistry, AdvertisesEnabledSkillsByNameWithShortDescriptions) {
    SkillRegistry &registry = SkillRegistry::instance();
    registry.setSkills({Skill{"video", QString(301, QLatin1Char('v')), {}, "quillmere", {}},
                        Skill{"avatar", "Make avatars", {}, "quillmere", {}},
                        Skill{"carousel", "Slides", {}, "claude", {}}});
    registry.setEnabled("carousel", false);
    const QVariantList skills = test::await(registry.advertisedSkills());
    ASSERT_EQ(skills.size(), 2);
    EXPECT_EQ(skills[0].toMap()["name"], "avatar");
    EXPECT_EQ(skills[1].toMap()["description"].toString(),
              QString(300, QLatin1Char('v')) + QString::fromUtf8("\u2026"));
    registry.setEnabled("carousel", true);
    EXPECT_EQ(test::await(registry.advertisedSkills()).size(), 3);
}
