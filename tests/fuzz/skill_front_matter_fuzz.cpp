// Fuzz target: a SKILL.md as any other program (or anyone who can write to the
// person's skill folders) may leave it: its front matter and its tool lists.

#include "services/skills/skill_front_matter.h"
#include "services/skills/skill_scanner.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const auto skill =
            qm::SkillScanner::parse(text, QStringLiteral("/home/ann/.claude/skills/x"), QStringLiteral("claude"))) {
        qm::SkillScanner::inlineList(skill->description);
        // What the installer would write of the description, read again.
        qm::readSkillFrontMatter(QStringLiteral("---\nname: x\ndescription: ") +
                                 qm::skillFrontMatterText(skill->description.simplified()) + QStringLiteral("\n---\n"));
    }
    qm::SkillScanner::inlineList(text);
    return 0;
}
