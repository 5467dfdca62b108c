// Deleting an account on the embedded backend, over a real socket and the real stores:
// the person's avatar, published journal entry, feed post with its picture, comment and
// like on someone else's post, published song, short video, follows and avatar chat are
// made as the program makes them; after the deletion the data folder (the document
// store's file and the object folders) holds nothing that names the account or its
// avatar, and the other person's documents are there with sane counters.

#include "loop_cards_test_support.h"
#include "platform/backend/accounts/account_sweep.h"
#include "platform/backend/avatars/avatar_conversation_routes.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/paths.h"
#include "platform/storage/object_storage.h"

#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using qm::platform::DocumentReference;
using qm::platform::DocumentStore;
using qm::platform::Platform;

// Every text inside a stored value, at any depth (map keys too).
void textsOf(const QVariant &value, QStringList &out) {
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out << it.key();
            textsOf(it.value(), out);
        }
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : value.toList())
            textsOf(element, out);
    } else if (value.canConvert<DocumentReference>() && value.typeId() != QMetaType::QString) {
        out << value.value<DocumentReference>().path();
    } else if (value.typeId() == QMetaType::QString) {
        out << value.toString();
    }
}

class AccountDeletionTest : public qm::test::LoopCardsFixture {
protected:
    void SetUp() override {
        LoopCardsFixture::SetUp();
        ada = uid();
        adaToken = "Bearer " + token.toUtf8();
        run(auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), QStringLiteral("secret-pass")));
        bob = auth->currentUser()->uid;
        bobToken = "Bearer " + run(auth->idToken(false)).toUtf8();
    }
    DocumentStore &store() { return Platform::instance().documents(); }
    void put(const QString &path, const QVariantMap &data) { run(store().set(DocumentStore::doc(path), data)); }
    void putObject(const QString &path) {
        run(Platform::instance().storage().putData(path, QByteArray("picture bytes"))->result());
    }
    qm::test::HttpAnswer as(const QByteArray &who, const QByteArray &method, const QString &path,
                            const QVariantMap &body = {}) {
        return send(method, path, qm::json::encode(body), who);
    }
    QString unique(const QString &stem) const { return stem + QUuid::createUuid().toString(QUuid::Id128).left(12); }

    // Ada's avatar made and finalised through the backend's avatar creation.
    QString makeAdasAvatar() {
        const auto start = as(adaToken, "POST", "/avatars/start",
                              {{"user_id", ada}, {"username", unique("Nova")}, {"avatar_description", "violet"}});
        EXPECT_EQ(start.status, 200) << start.body.toStdString();
        const QString job = start.json().value("execution_id").toString();
        const QString avatar = start.json().value("avatar_id").toString();
        EXPECT_TRUE(
            qm::test::waitUntil([&] { return doc("generation_processes/" + job).value("status") == "completed"; }));
        const QString picture = doc("generation_processes/" + job).value("image_url").toString();
        const auto done = as(adaToken, "POST", "/avatars/finalize", {{"execution_id", job}, {"image_url", picture}});
        EXPECT_EQ(done.json().value("success"), QVariant(true)) << done.body.toStdString();
        return avatar;
    }
    QString publishPost(const QByteArray &who, const QString &user, const QString &avatar, const QString &text,
                        const QVariantList &media = {}) {
        const auto answer = as(who, "POST", "/api/v1/feed/posts",
                               {{"userId", user},
                                {"avatarId", avatar},
                                {"avatarName", "Nova"},
                                {"contentType", media.isEmpty() ? "text" : "image"},
                                {"title", ""},
                                {"content", text},
                                {"mediaItems", media},
                                {"hashtags", QVariantList()},
                                {"status", "published"},
                                {"source", "app"},
                                {"sourceType", "manual"},
                                {"sourceCollection", "manual"}});
        EXPECT_EQ(answer.status, 201) << answer.body.toStdString();
        return answer.json().value("postId").toString();
    }
    QString comment(const QByteArray &who, const QString &post, const QString &avatar, const QString &text,
                    const QString &parent = {}) {
        QVariantMap body{{"avatarId", avatar}, {"avatarName", "Nova"}, {"text", text}};
        if (!parent.isEmpty())
            body.insert("parentCommentId", parent);
        const auto answer = as(who, "POST", "/api/v1/feed/posts/" + post + "/comment", body);
        EXPECT_EQ(answer.status, 201) << answer.body.toStdString();
        return answer.json().value("commentId").toString();
    }

    // Every document path of the store's file, read from the file itself.
    QStringList storedPaths() {
        auto *embedded = dynamic_cast<qm::platform::SqliteDocumentStore *>(&store());
        EXPECT_NE(embedded, nullptr);
        QStringList paths;
        const QString name = "walk-" + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(embedded->databasePath());
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            EXPECT_TRUE(db.open());
            QSqlQuery query("SELECT path FROM documents", db);
            while (query.next())
                paths << query.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return paths;
    }
    // What of the data folder names one of the ids: document paths, the texts inside
    // the documents, and the files of the object storage.
    QStringList leftovers(const QStringList &ids) {
        QStringList found;
        const auto names = [&ids](const QString &text) {
            return std::any_of(ids.cbegin(), ids.cend(), [&text](const QString &id) { return text.contains(id); });
        };
        for (const QString &path : storedPaths()) {
            if (names(path))
                found << "document " + path;
            QStringList texts;
            textsOf(doc(path), texts);
            for (const QString &text : std::as_const(texts))
                if (names(text))
                    found << "document " + path + " holds " + text;
        }
        QDirIterator files(qm::platform::productLocalDir() + "/storage",
                           QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (names(file.mid(qm::platform::productLocalDir().size())))
                found << "file " + file;
        }
        return found;
    }

    QString ada, bob;
    QByteArray adaToken, bobToken;
};

TEST_F(AccountDeletionTest, NothingOfTheAccountStaysInTheDataFolderAndTheOtherPersonKeepsTheirs) {
    // Bob: an avatar, a post with a comment of his own and a picture, a character.
    const QString bobAv = unique("av-bob-");
    put("avatars/" + bobAv, {{"userId", bob}, {"name", "Bob Av"}, {"followersCount", 0}});
    put("users/" + bob + "/avatars/" + bobAv, {{"name", "Bob Av"}});
    putObject("post_images/" + bob + "/beach.jpg");
    const QString bobsPost =
        publishPost(bobToken, bob, bobAv, "Bob's own words",
                    {QVariantMap{{"type", "image"}, {"url", "post_images/" + bob + "/beach.jpg"}}});
    const QString bobsComment = comment(bobToken, bobsPost, bobAv, "first!");
    const QString character = unique("char-");
    put("characters/" + character, {{"creatorId", bob}, {"name", "Captain"}, {"likes", 0}});

    // Ada: an avatar, a post with a picture, a published journal entry, a song, a short
    // video, a comment and a reply on Bob's post, likes, follows and an avatar chat.
    const QString adaAv = makeAdasAvatar();
    ASSERT_FALSE(adaAv.isEmpty());
    putObject("post_images/" + ada + "/sunset.jpg");
    const QString adasPost =
        publishPost(adaToken, ada, adaAv, "Ada's sunset",
                    {QVariantMap{{"type", "image"}, {"url", "post_images/" + ada + "/sunset.jpg"}}});
    comment(bobToken, adasPost, bobAv, "lovely");
    const QString publicId = unique("pub-");
    put("users/" + ada + "/journal_entries/2026-12-28",
        {{"entries", QVariantList{QVariantMap{{"id", "e1"}, {"publicId", publicId}, {"isPublic", true}}}}});
    put("journals/" + publicId, {{"entry", "A quiet day"}, {"isPublic", true}});
    const QString song = unique("song-");
    put("music/" + song, {{"creatorId", ada}, {"avatarId", adaAv}, {"title", "Tide"}, {"likes", 1}});
    put("music/" + song + "/likes/" + bob, {{"userId", bob}});
    putObject("music_cover_images/" + ada + "/music_cover_image_1.jpg");
    const QString reel = unique("reel-");
    put("videos/" + reel, {{"creator_id", ada}, {"title", "Waves"}, {"likeCount", 0}});

    const QString adasComment = comment(adaToken, bobsPost, adaAv, "Nice beach, Bob");
    comment(adaToken, bobsPost, adaAv, "agreed with myself", bobsComment);
    ASSERT_EQ(as(adaToken, "POST", "/api/v1/feed/posts/" + bobsPost + "/like", {{"unlike", false}}).status, 200);
    ASSERT_EQ(as(adaToken, "POST", "/api/v1/feed/posts/" + bobsPost + "/share").status, 200);
    // Ada likes Bob's comment, Bob's character, and follows Bob's avatar; Bob follows hers.
    put("quill_feed_posts/" + bobsPost + "/comments/" + bobsComment,
        {{"creatorId", bob}, {"text", "first!"}, {"likes", QVariantList{ada}}, {"likesCount", 1}, {"replyCount", 1}});
    put("characters/" + character + "/liked_by/" + ada, {{"at", "now"}});
    put("characters/" + character, {{"creatorId", bob}, {"name", "Captain"}, {"likes", 1}});
    put("followers/" + bobAv + "/users/" + ada, {{"userId", ada}});
    put("following/" + ada + "/avatars/" + bobAv, {{"avatarId", bobAv}});
    put("avatars/" + bobAv, {{"userId", bob}, {"name", "Bob Av"}, {"followersCount", 1}});
    put("followers/" + adaAv + "/users/" + bob, {{"userId", bob}});
    put("following/" + bob + "/avatars/" + adaAv, {{"avatarId", adaAv}});

    const QString chats = qm::platform::AvatarConversationRoutes::kPrefix;
    const auto thread = as(adaToken, "POST", chats + "get-or-create",
                           {{"userId", ada}, {"avatarId", adaAv}, {"targetAvatarId", bobAv}});
    ASSERT_EQ(thread.status, 200) << thread.body.toStdString();
    const QString threadId = thread.json().value("conversationId").toString();
    ASSERT_EQ(as(adaToken, "POST", chats + threadId + "/messages",
                 {{"userId", ada}, {"avatarId", adaAv}, {"text", "hi Bob"}, {"clientMessageId", "m-ada"}})
                  .status,
              200);
    ASSERT_EQ(as(bobToken, "POST", chats + threadId + "/messages",
                 {{"userId", bob}, {"avatarId", bobAv}, {"text", "hi Ada"}, {"clientMessageId", "m-bob"}})
                  .status,
              200);

    const QStringList adasIds{ada, adaAv, publicId, adasPost};
    ASSERT_FALSE(leftovers(adasIds).isEmpty()) << "the walk finds what the account made";
    ASSERT_TRUE(exists("quill_feed_posts/" + bobsPost + "/comments/" + adasComment));

    const auto answer = as(adaToken, "DELETE", "/users/account");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.json().value("success"), QVariant(true));

    const QStringList left = leftovers(adasIds);
    EXPECT_TRUE(left.isEmpty()) << left.join("\n").toStdString();
    for (const QString &path : {"journals/" + publicId, "music/" + song, "videos/" + reel, "avatars/" + adaAv,
                                "quill_feed_posts/" + adasPost, "following/" + bob + "/avatars/" + adaAv})
        EXPECT_FALSE(exists(path)) << path.toStdString();

    // Bob's post keeps its words, picture and his comment; the counters count what is left.
    const QVariantMap post = doc("quill_feed_posts/" + bobsPost);
    EXPECT_EQ(post.value("content").toString(), "Bob's own words");
    EXPECT_EQ(post.value("commentCount").toLongLong(), 1);
    EXPECT_EQ(post.value("likes").toLongLong(), 0);
    EXPECT_EQ(post.value("shareCount").toLongLong(), 0);
    const QVariantMap bobs = doc("quill_feed_posts/" + bobsPost + "/comments/" + bobsComment);
    EXPECT_EQ(bobs.value("text").toString(), "first!");
    EXPECT_TRUE(bobs.value("likes").toList().isEmpty());
    EXPECT_EQ(bobs.value("likesCount").toLongLong(), 0);
    EXPECT_EQ(bobs.value("replyCount").toLongLong(), 0);
    EXPECT_EQ(doc("characters/" + character).value("likes").toLongLong(), 0);
    EXPECT_EQ(doc("avatars/" + bobAv).value("name").toString(), "Bob Av");
    EXPECT_EQ(doc("avatars/" + bobAv).value("followersCount").toLongLong(), 0);
    EXPECT_TRUE(exists("users/" + bob + "/avatars/" + bobAv));
    EXPECT_TRUE(run(Platform::instance().storage().list("post_images/" + bob))
                    .items.contains("post_images/" + bob + "/beach.jpg"));
    // The chat keeps Bob's side: his message and his entry among the participants.
    const QVariantMap chat = doc("conversations/" + threadId);
    ASSERT_FALSE(chat.isEmpty());
    ASSERT_EQ(chat.value("participants").toList().size(), 1);
    EXPECT_EQ(chat.value("participants").toList().first().toMap().value("avatarId").toString(), bobAv);
    EXPECT_EQ(chat.value("participantUserIds").toStringList(), QStringList{bob});
    EXPECT_TRUE(exists("conversations/" + threadId + "/messages/m-bob"));
    EXPECT_FALSE(exists("conversations/" + threadId + "/messages/m-ada"));
}

TEST_F(AccountDeletionTest, WhatOnlyLooksLikeThePersonsStaysAndNoCounterGoesBelowZero) {
    // An avatar of Ada's named with a common word, and a copy of Bob's public avatar in
    // her list: neither stands for her elsewhere.
    const QString bobAv = unique("av-bob-");
    put("users/" + ada + "/avatars/primary", {{"name", "Main"}});
    put("users/" + ada + "/avatars/" + bobAv, {{"name", "Bob Av"}});
    put("avatars/" + bobAv, {{"userId", bob}, {"name", "Bob Av"}});
    put("users/" + bob + "/agents/primary", {{"name", "Bob's agent"}});
    put("users/" + bob, {{"name", "Bob"}, {"blocked", QVariantList{ada, "someone"}}});
    // A post of Bob's whose counters were already at 0 when Ada's like went.
    const QString post = unique("post-");
    put("quill_feed_posts/" + post, {{"userId", bob}, {"content", "mine"}, {"likes", 0}, {"commentCount", 0}});
    put("quill_feed_posts/" + post + "/likes/" + ada, {{"userId", ada}});
    put("quill_feed_posts/" + post + "/comments/c1", {{"creatorId", ada}, {"text", "hi"}});

    const auto answer = as(adaToken, "DELETE", "/users/account");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();

    EXPECT_EQ(doc("users/" + bob + "/agents/primary").value("name").toString(), "Bob's agent");
    EXPECT_EQ(doc("avatars/" + bobAv).value("name").toString(), "Bob Av");
    // Bob's own document stays; only its list loses Ada.
    const QVariantMap bobsUser = doc("users/" + bob);
    EXPECT_EQ(bobsUser.value("name").toString(), "Bob");
    EXPECT_EQ(bobsUser.value("blocked").toStringList(), QStringList{"someone"});
    const QVariantMap kept = doc("quill_feed_posts/" + post);
    EXPECT_EQ(kept.value("content").toString(), "mine");
    EXPECT_EQ(kept.value("likes").toLongLong(), 0);
    EXPECT_EQ(kept.value("commentCount").toLongLong(), 0);
    EXPECT_FALSE(exists("quill_feed_posts/" + post + "/likes/" + ada));
    EXPECT_FALSE(exists("quill_feed_posts/" + post + "/comments/c1"));
    EXPECT_FALSE(exists("users/" + ada + "/avatars/primary"));
}

TEST_F(AccountDeletionTest, AStoreThatCannotBeReadAnswersAFailureAndKeepsTheAccountsDocuments) {
    token = QString::fromUtf8(adaToken.mid(7));
    put("users/" + ada + "/journal_entries/2026-12-28", {{"entries", QVariantList()}});
    run(store().terminate());
    const auto answer = as(adaToken, "DELETE", "/users/account");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.json().value("success"), QVariant(false));
    EXPECT_TRUE(answer.json().value("error").toString().startsWith("The account's data could not be removed"));
    EXPECT_TRUE(storedPaths().contains("users/" + ada + "/journal_entries/2026-12-28"));
}

} // namespace
