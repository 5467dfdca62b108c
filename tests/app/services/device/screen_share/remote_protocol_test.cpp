// The wire helpers shared by the host and the viewer: capabilities, the order check,
// clipboard text on the wire, picture chunks and their reassembly, key codes and the
// paste chords.
#include "services/device/screen_share/remote_protocol.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(RemoteCapsTest, KeepsTheTextEntriesOfAList) {
    EXPECT_EQ(RemoteCaps::parse(QVariantList{QStringLiteral("clip"), 3, QStringLiteral("motion"), QVariant()}),
              (QSet<QString>{QStringLiteral("clip"), QStringLiteral("motion")}));
    EXPECT_TRUE(RemoteCaps::parse(QStringLiteral("clip")).isEmpty());
    EXPECT_TRUE(RemoteCaps::parse(QVariant()).isEmpty());
}

TEST(InputOrderTest, DropsStaleMotionButNeverReliableInput) {
    InputOrder order;
    EXPECT_TRUE(order.admit(std::nullopt, false));
    EXPECT_TRUE(order.admit(7, true));
    EXPECT_FALSE(order.admit(5, false)) << "a move older than a control message is stale";
    EXPECT_FALSE(order.admit(7, false));
    EXPECT_TRUE(order.admit(8, false));
    EXPECT_TRUE(order.admit(3, true)) << "reliable messages always pass";
    EXPECT_EQ(order.last(), 8);
    EXPECT_TRUE(order.admit(std::nullopt, false)) << "a viewer that stamps nothing is never checked";
}

TEST(ClipForWireTest, CutsLongTextAndDropsEmptyText) {
    EXPECT_EQ(clipForWire(std::nullopt), std::nullopt);
    EXPECT_EQ(clipForWire(QString()), std::nullopt);
    EXPECT_EQ(clipForWire(QStringLiteral("hi")), QStringLiteral("hi"));
    const QString longText(70'000, QLatin1Char('x'));
    EXPECT_EQ(clipForWire(longText)->size(), 60'000);
}

TEST(ClipImageMessagesTest, CutsAPictureIntoChunksWithTheChordOnTheLast) {
    QByteArray png(100'000, '\0');
    for (int i = 0; i < png.size(); ++i)
        png[i] = char(i * 7);
    const QList<QVariantMap> messages = clipImageMessages(png, QStringLiteral("abc"), QStringLiteral("ctrl+v"));
    ASSERT_EQ(messages.size(), 3);
    const QList<int> sizes{49'152, 49'152, 1'696};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(messages[i].value("t"), QStringLiteral("clipimg"));
        EXPECT_EQ(messages[i].value("i").toInt(), i);
        EXPECT_EQ(messages[i].value("n").toInt(), 3);
        EXPECT_EQ(QByteArray::fromBase64(messages[i].value("d").toString().toLatin1()).size(), sizes[i]);
        EXPECT_EQ(messages[i].contains("paste"), i == 2);
    }
    EXPECT_EQ(messages[0].value("d").toString().size(), 65'536);
    EXPECT_TRUE(clipImageMessages(QByteArray(), QStringLiteral("x")).isEmpty());
}

TEST(ClipImageAssemblerTest, PutsChunksBackTogetherOnlyInOrder) {
    QByteArray png(120'000, 'p');
    png[0] = 'A';
    png[119'999] = 'Z';
    const QList<QVariantMap> chunks = clipImageMessages(png, QStringLiteral("pic"));
    ClipImageAssembler assembler;
    EXPECT_EQ(assembler.add(chunks[0]), std::nullopt);
    EXPECT_EQ(assembler.add(chunks[1]), std::nullopt);
    EXPECT_EQ(assembler.add(chunks[2]), png);
    EXPECT_FALSE(assembler.collecting());

    // A skipped chunk resets; the next picture starts again at chunk 0.
    EXPECT_EQ(assembler.add(chunks[0]), std::nullopt);
    EXPECT_EQ(assembler.add(chunks[2]), std::nullopt);
    EXPECT_FALSE(assembler.collecting());
    EXPECT_EQ(assembler.add(chunks[1]), std::nullopt);

    // Chunk 0 of another picture in the middle of one starts the new picture.
    const QList<QVariantMap> other = clipImageMessages(QByteArray(10, 'o'), QStringLiteral("other"));
    EXPECT_EQ(assembler.add(chunks[0]), std::nullopt);
    EXPECT_EQ(assembler.add(other[0]), QByteArray(10, 'o'));
}

TEST(ClipImageAssemblerTest, RefusesBrokenChunksAndPicturesOverTheLimit) {
    ClipImageAssembler assembler;
    const QVariantMap noId{{"t", "clipimg"}, {"i", 0}, {"n", 1}, {"d", "AAAA"}};
    EXPECT_EQ(assembler.add(noId), std::nullopt);
    const QVariantMap badBase64{{"id", "x"}, {"i", 0}, {"n", 1}, {"d", "!!!"}};
    EXPECT_EQ(assembler.add(badBase64), std::nullopt);
    const QVariantMap textIndex{{"id", "x"}, {"i", "0"}, {"n", 1}, {"d", "AAAA"}};
    EXPECT_EQ(assembler.add(textIndex), std::nullopt);

    // 214 chunks of 49,152 bytes pass 10 MiB: the chunk that crosses it discards all.
    const QString chunk = QString::fromLatin1(QByteArray(remote::kClipChunkBytes, 'q').toBase64());
    std::optional<QByteArray> out;
    int i = 0;
    for (; i < 214; ++i) {
        out = assembler.add({{"id", "big"}, {"i", i}, {"n", 214}, {"d", chunk}});
        if (!assembler.collecting())
            break;
    }
    EXPECT_EQ(out, std::nullopt);
    EXPECT_EQ(i, 213) << "the 214th chunk brings the total over 10,485,760 bytes";
}

TEST(RemoteProtocolTest, KeyCodesNameTheKeys) {
    const QList<std::pair<int, QString>> table{{19, "Up"},        {20, "Down"},    {21, "Left"},      {22, "Right"},
                                               {61, "Tab"},       {66, "Return"},  {67, "BackSpace"}, {92, "Page_Up"},
                                               {93, "Page_Down"}, {111, "Escape"}, {112, "Delete"},   {122, "Home"},
                                               {123, "End"},      {124, "Insert"}, {131, "F1"},       {142, "F12"}};
    for (const auto &[code, name] : table)
        EXPECT_EQ(remote::keyNameForCode(code), name) << code;
    EXPECT_EQ(remote::keyNameForCode(130), std::nullopt);
    EXPECT_EQ(remote::keyNameForCode(143), std::nullopt);
    EXPECT_EQ(remote::keyNameForCode(0), std::nullopt);
}

TEST(RemoteProtocolTest, PasteChordsAreTheThreeKnownOnes) {
    EXPECT_EQ(remote::pasteChord(QStringLiteral("ctrl+shift+v"), false), QStringLiteral("ctrl+shift+v"));
    EXPECT_EQ(remote::pasteChord(QStringLiteral("shift+Insert"), false), QStringLiteral("shift+Insert"));
    EXPECT_EQ(remote::pasteChord(QStringLiteral("ctrl+x"), true), std::nullopt);
    EXPECT_EQ(remote::pasteChord(true, true), QStringLiteral("ctrl+v"));
    EXPECT_EQ(remote::pasteChord(true, false), std::nullopt) << "true stands for ctrl+v only on text";
}

TEST(RemoteProtocolTest, FieldsOfTheWrongTypeAreRefused) {
    const QVariantMap m{{"x", 0.75}, {"b", 2.9}, {"s", 5}, {"n", -3.7}};
    EXPECT_DOUBLE_EQ(remote::wireReal(m, "x", 0), 0.75);
    EXPECT_EQ(remote::wireInt(m, "b", 1), 2);
    EXPECT_EQ(remote::wireInt(m, "n", 0), -3) << "toward zero";
    EXPECT_EQ(remote::wireInt(m, "missing", 9), 9);
    EXPECT_THROW(remote::wireText(m, "s"), remote::WireTypeError);
    EXPECT_THROW(remote::wireInt({{"a", "0"}}, "a", 2), remote::WireTypeError);
    const QVariantMap hello = remote::hostHello();
    EXPECT_EQ(hello.value("v").toInt(), 2);
    EXPECT_EQ(hello.value("caps").toStringList(), (QStringList{"clip", "wheel", "motion", "stats", "clipimg", "mods"}));
}
