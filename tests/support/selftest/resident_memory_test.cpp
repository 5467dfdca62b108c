// The written memory of a process by who owns it, read from a copy of its mappings: each
// kind of mapping the memory benches meet goes to its owner, and the owners add up to
// every mapping's written pages; then the same on this process's own mappings.
#include "support/resident_memory.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// One mapping of a smaps copy: its first line and the sizes the reader looks at.
QByteArray ownerTestMapping(const char *range, const char *perms, const char *path, int dirtyKb, int cleanKb = 0) {
    return QByteArray(range) + ' ' + perms + " 00000000 00:00 0          " + path +
           "\nSize:               " + QByteArray::number(dirtyKb + cleanKb + 4) +
           " kB\nRss:                " + QByteArray::number(dirtyKb + cleanKb) +
           " kB\nPrivate_Clean:      " + QByteArray::number(cleanKb) +
           " kB\nPrivate_Dirty:      " + QByteArray::number(dirtyKb) + " kB\nVmFlags: rd wr mr mw me ac\n";
}

qint64 ownerTestRow(const QList<std::pair<QString, qint64>> &rows, const char *owner) {
    for (const auto &[name, kb] : rows) {
        if (name == QLatin1String(owner))
            return kb;
    }
    ADD_FAILURE() << "no row " << owner;
    return -1;
}

TEST(WrittenByOwnerTest, EachKindOfMappingGoesToItsOwner) {
    QByteArray smaps;
    smaps += ownerTestMapping("55d0a0000000-55d0a0100000", "rw-p", "[heap]", 700);
    // A thread's heap starts on a 64 MiB boundary; the rest of its reservation follows.
    smaps += ownerTestMapping("7f0004000000-7f0004400000", "rw-p", "", 3000);
    smaps += ownerTestMapping("7f0004400000-7f0008000000", "---p", "", 0);
    // A thread's stack sits right above its 4 kB guard page.
    smaps += ownerTestMapping("7f0010000000-7f0010001000", "---p", "", 0);
    smaps += ownerTestMapping("7f0010001000-7f0010801000", "rw-p", "", 40);
    // A block mapped apart (not on a boundary, no guard below).
    smaps += ownerTestMapping("7f0010900000-7f0010a00000", "rw-p", "", 1024);
    smaps += ownerTestMapping("7f0011000000-7f0011100000", "rw-p", "/memfd:JSGCHeap:QtQml (deleted)", 300);
    smaps += ownerTestMapping("7f0012000000-7f0012100000", "r-xp", "/memfd:JITCode:QtQml (deleted)", 20);
    smaps +=
        ownerTestMapping("7f0013000000-7f0013100000", "rw-p", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", 50, 400);
    smaps +=
        ownerTestMapping("7f0014000000-7f0014100000", "rw-p", "/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", 90, 8000);
    smaps += ownerTestMapping("7f0015000000-7f0015100000", "rw-p", "/opt/quillmere/bin/libapp.so", 1700);
    smaps += ownerTestMapping("7f0016000000-7f0016100000", "rw-p", "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", 60, 76);
    smaps += ownerTestMapping("7ffc00000000-7ffc00021000", "rw-p", "[stack]", 12);
    smaps += ownerTestMapping("ffffffffff600000-ffffffffff601000", "--xp", "[vsyscall]", 0);

    const auto rows = qm::test::writtenByOwner(smaps, QStringLiteral("/opt/quillmere/bin"));
    EXPECT_EQ(ownerTestRow(rows, "main heap"), 700);
    EXPECT_EQ(ownerTestRow(rows, "thread heaps"), 3000);
    EXPECT_EQ(ownerTestRow(rows, "stacks"), 52);
    EXPECT_EQ(ownerTestRow(rows, "QML engine"), 320);
    // Only the written pages count: the clean ones follow what other processes map.
    EXPECT_EQ(ownerTestRow(rows, "graphics driver"), 140);
    EXPECT_EQ(ownerTestRow(rows, "program's libraries"), 1700);
    EXPECT_EQ(ownerTestRow(rows, "other libraries"), 60);
    EXPECT_EQ(ownerTestRow(rows, "other anonymous"), 1024);

    // Without a program folder, the program's libraries count among the others.
    const auto unplaced = qm::test::writtenByOwner(smaps, QString());
    EXPECT_EQ(ownerTestRow(unplaced, "program's libraries"), 0);
    EXPECT_EQ(ownerTestRow(unplaced, "other libraries"), 1760);
}

TEST(WrittenByOwnerTest, TheOwnersAddUpToThisProcesssWrittenMemory) {
    // Memory written by a thread of this process's allocator, so the process has some
    // of each of the main owners.
    std::unique_ptr<char[]> block(new char[256 * 1024]);
    for (int i = 0; i < 256 * 1024; i += 4096)
        block[i] = char(i);
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    ASSERT_TRUE(smaps.open(QIODevice::ReadOnly));
    const QByteArray text = smaps.readAll();
    qint64 dirty = 0;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("Private_Dirty:"))
            dirty += line.mid(14).trimmed().split(' ').value(0).toLongLong();
    }
    const auto rows = qm::test::writtenByOwner(text, QCoreApplication::applicationDirPath());
    ASSERT_EQ(rows.size(), 8);
    qint64 sum = 0;
    for (const auto &[name, kb] : rows) {
        EXPECT_GE(kb, 0) << qPrintable(name);
        sum += kb;
    }
    EXPECT_EQ(sum, dirty);
    EXPECT_GT(ownerTestRow(rows, "main heap") + ownerTestRow(rows, "other anonymous"), 0);
    EXPECT_GT(ownerTestRow(rows, "stacks"), 0);
    EXPECT_GT(ownerTestRow(rows, "program's libraries"), 0);
}

} // namespace
