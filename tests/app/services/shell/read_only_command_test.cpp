#include "services/shell/read_only_command.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

struct ReadCase {
    const char *command;
    bool reads;
    bool readsOrMakesFolders;
};

TEST(ReadOnlyCommand, PowerShellAndShCommands) {
    const ReadCase cases[] = {
        // PowerShell
        {"Get-ChildItem C:\\Users | Sort-Object Length | Select-Object -First 5", true, true},
        {"Get-Content a.txt > b.txt", false, false},
        {"Get-ChildItem 2>$null", true, true},
        {"dir *>&1", true, true},
        {"Remove-Item x", false, false},
        {"ls; rm x", false, false},
        {"Get-ChildItem | ForEach-Object { $_.Name.ToUpper() }", true, true},
        {"Get-ChildItem | ForEach-Object { $_.Delete() }", false, false},
        {"Write-Output \"size: $(Remove-Item x)\"", false, false},
        {"Write-Output \"size: $(Get-Date)\"", true, true},
        {"Get-Content 'it''s.txt'", true, true},
        {"Get-Content 'never closed.txt", false, false},
        {"$files = Get-ChildItem; $files.Count", true, true},
        {"$x.Name = 'y'", false, false},
        {"[math]::Round(3.7)", true, true},
        {"[IO.File]::Delete('a')", false, false},
        {"find . -name *.log -delete", false, false},
        {"find . -name *.log", true, true},
        {"find . -type f -exec rm {} ;", false, false},
        {"sort -o out.txt in.txt", false, false},
        {"New-Item -ItemType Directory logs", false, true},
        {"New-Item -ItemType Directory logs -Value x", false, false},
        {"Get-ChildItem # list", false, false},
        {"Write-Output '# not a comment'", true, true},
        {"Select-Object @{n='Size';e={$_.Length}}", true, true},
        {"Get-Content a.txt | Out-File b.txt", false, false},
        {"Get-ChildItem | % { $_.FullName.Replace('a', 'b') }", true, true},
        {"echo `n hi", true, true},
        {"echo `$x", false, false},
        {"@'\nhi\n'@", false, false},
        {"Start-Process notepad", false, false},
        // sh
        {"cat /etc/hostname", true, true},
        {"ls -la ~ | head -5", true, true},
        {"grep -rn TODO src && wc -l README.md", true, true},
        {"ls -la 2>/dev/null", true, true},
        {"cat missing.txt 2>&1 | head", true, true},
        {"echo hi > notes.txt", false, false},
        {"echo $(rm -rf x)", false, false},
        {"echo `rm x`", false, false},
        {"mkdir -p build/out", false, true},
        {"mkdir -p build && touch build/x", false, false},
        {"ls & rm x", false, false},
        {"xargs rm < list.txt", false, false},
        {"test -f a.txt && echo yes", true, true},
        {"tee out.txt", false, false},
        {"", false, false},
    };
    for (const ReadCase &c : cases) {
        const QString command = QString::fromUtf8(c.command);
        EXPECT_EQ(isReadOnlyCommand(command), c.reads) << c.command;
        EXPECT_EQ(isReadOnlyCommand(command, true), c.readsOrMakesFolders) << c.command << " (or makes folders)";
    }
}

TEST(ReadOnlyCommand, SkeletonLiftsSubexpressionsAndRefusesUnclosedText) {
    const QString ph = QString(QChar(ReadOnlyCommand::kPlaceholder));
    EXPECT_EQ(ReadOnlyCommand::skeleton(QStringLiteral("a 'b' c")), QStringLiteral("a  ") + ph + QStringLiteral("  c"));
    const std::optional<QString> lifted = ReadOnlyCommand::skeleton(QStringLiteral("echo \"x $(Remove-Item y) z\""));
    ASSERT_TRUE(lifted.has_value());
    EXPECT_TRUE(lifted->contains(QStringLiteral("( Remove-Item y )")));
    EXPECT_FALSE(ReadOnlyCommand::skeleton(QStringLiteral("echo \"open")).has_value());
    EXPECT_FALSE(ReadOnlyCommand::skeleton(QStringLiteral("echo \"$(Get-Date\"")).has_value());
    EXPECT_EQ(ReadOnlyCommand::skeleton(QStringLiteral("echo \"say \"\"hi\"\"\"")),
              QStringLiteral("echo  ") + ph + QStringLiteral(" "));
}

TEST(ReadOnlyCommand, ClosingParenthesisSkipsQuotedText) {
    EXPECT_EQ(ReadOnlyCommand::closingParen(QStringLiteral("(a (b) c)"), 0), 8);
    EXPECT_EQ(ReadOnlyCommand::closingParen(QStringLiteral("(a ')' c)"), 0), 8);
    EXPECT_EQ(ReadOnlyCommand::closingParen(QStringLiteral("(a (b c)"), 0), -1);
    EXPECT_EQ(ReadOnlyCommand::closingParen(QStringLiteral("(a \" c)"), 0), -1);
}

TEST(ReadOnlyCommand, SegmentsAndFolderMaking) {
    EXPECT_TRUE(ReadOnlyCommand::segmentReads(QString()));
    EXPECT_TRUE(ReadOnlyCommand::segmentReads(QStringLiteral("if $x")));
    EXPECT_FALSE(ReadOnlyCommand::segmentReads(QStringLiteral("then rm x")));
    EXPECT_TRUE(ReadOnlyCommand::segmentReads(QStringLiteral(".Name.Length")));
    EXPECT_FALSE(ReadOnlyCommand::segmentReads(QStringLiteral("./run.sh")));
    EXPECT_FALSE(ReadOnlyCommand::segmentReads(QStringLiteral("e=1"), false));
    EXPECT_TRUE(ReadOnlyCommand::segmentReads(QStringLiteral("e=1"), true));
    EXPECT_TRUE(ReadOnlyCommand::makesAFolder(QStringLiteral("md logs")));
    EXPECT_TRUE(ReadOnlyCommand::makesAFolder(QStringLiteral("New-Item -Type Directory x")));
    EXPECT_FALSE(ReadOnlyCommand::makesAFolder(QStringLiteral("New-Item -ItemType File x")));
    EXPECT_FALSE(ReadOnlyCommand::makesAFolder(QStringLiteral("mkdir a=b")));
}

} // namespace
} // namespace qm
