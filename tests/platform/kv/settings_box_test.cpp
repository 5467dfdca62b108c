#include "platform/kv/settings_box.h"

#include "kv_test_util.h"
#include "support/await.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPoint>
#include <QTemporaryDir>

#include <cmath>

using namespace qm::platform;
using qm::test::fileBytes;
using qm::test::LogCapture;
using qm::test::writeBytes;

namespace {

class SettingsBoxTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.filePath("settings"); }
    QString file() const { return dir.filePath("settings/settings.json"); }

    std::unique_ptr<FileSettingsBox> opened() {
        auto box = std::make_unique<FileSettingsBox>(folder());
        qm::test::await(box->open());
        return box;
    }
};

} // namespace

TEST_F(SettingsBoxTest, NestedValuesSurviveAReload) {
    const QVariantMap identity{
        {"uid", QString("u1")},
        {"name", QString("Ada")},
        {"imageUrl", QVariant()},
        {"count", qint64(3)},
        {"ratio", 0.25},
        {"flags", QVariantList{true, false, QVariantMap{{"deep", QVariantList{qint64(1), QString("two")}}}}},
    };
    {
        auto box = opened();
        box->put("qm_agent_identity", identity);
        box->put("qm_skills_disabled", QVariantList{QString("web"), QString("files")});
        box->put("qm_browseros_auto_connected", true);
        box->put("theme", qint64(2));
        box->put("nothing", QVariant());
        EXPECT_EQ(box->get("qm_agent_identity"), QVariant(identity));
    }
    auto box = opened();
    EXPECT_EQ(box->keys(), (QStringList{"nothing", "qm_agent_identity", "qm_browseros_auto_connected",
                                        "qm_skills_disabled", "theme"}));
    EXPECT_EQ(box->get("qm_agent_identity"), QVariant(identity));
    EXPECT_EQ(box->get("qm_skills_disabled"), QVariant(QVariantList{QString("web"), QString("files")}));
    EXPECT_EQ(box->get("qm_browseros_auto_connected"), QVariant(true));
    EXPECT_EQ(box->get("theme").typeId(), QMetaType::LongLong);
    EXPECT_TRUE(box->containsKey("nothing"));
    EXPECT_FALSE(box->get("nothing", "fallback").isValid()); // a stored null is not the fallback
    EXPECT_EQ(box->get("absent", "fallback"), QVariant("fallback"));
}

TEST_F(SettingsBoxTest, AValueReadsTheSameBeforeAndAfterAReload) {
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    struct Case {
        const char *name;
        QVariant put;
        QVariant reads;
    };
    const std::vector<Case> cases = {
        {"decimal without fraction", 1.0, qint64(1)},
        {"decimal", 2.5, 2.5},
        {"small int", int(7), qint64(7)},
        {"time", when, QString("2026-03-04T05:06:07.089Z")},
        {"bytes", QByteArray("\x01\x02", 2), QString("AQI=")},
        {"text list", QStringList{"a", "b"}, QVariantList{QString("a"), QString("b")}},
    };
    {
        auto box = opened();
        for (const auto &c : cases) {
            box->put(c.name, c.put);
            SCOPED_TRACE(c.name);
            EXPECT_EQ(box->get(c.name), c.reads);
            EXPECT_EQ(box->get(c.name).typeId(), c.reads.typeId());
        }
    }
    auto box = opened();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(box->get(c.name), c.reads);
        EXPECT_EQ(box->get(c.name).typeId(), c.reads.typeId());
    }
}

TEST_F(SettingsBoxTest, ValuesWithoutAJsonFormAreRefusedAndLoseNothing) {
    auto box = opened();
    box->put("k", QString("kept"));
    const std::vector<std::pair<const char *, QVariant>> bad = {
        {"a point", QPoint(1, 2)},
        {"not a number", std::nan("")},
        {"a point inside a map", QVariantMap{{"ok", 1}, {"p", QPoint(1, 2)}}},
        {"infinity inside a list", QVariantList{1, HUGE_VAL}},
    };
    for (const auto &[name, value] : bad) {
        SCOPED_TRACE(name);
        EXPECT_THROW(box->put("k", value), std::invalid_argument);
        EXPECT_EQ(box->get("k"), QVariant("kept"));
    }
    EXPECT_THROW(box->put("", 1), std::invalid_argument);
}

TEST_F(SettingsBoxTest, UseBeforeOpenIsAnError) {
    FileSettingsBox box(folder());
    EXPECT_FALSE(box.isOpen());
    EXPECT_THROW(box.get("a"), SettingsBoxNotOpenError);
    EXPECT_THROW(box.put("a", 1), SettingsBoxNotOpenError);
    EXPECT_THROW(box.clear(), SettingsBoxNotOpenError);
}

TEST_F(SettingsBoxTest, ConcurrentOpensShareOneLoad) {
    {
        auto box = opened();
        box->put("qm_device_id", "dev-1");
    }
    FileSettingsBox box(folder());
    auto first = box.open();
    auto second = box.open();
    qm::test::await(std::move(second));
    qm::test::await(std::move(first));
    EXPECT_TRUE(box.isOpen());
    EXPECT_EQ(box.get("qm_device_id"), QVariant("dev-1"));
    qm::test::await(box.open()); // opening again changes nothing
    EXPECT_EQ(box.keys(), QStringList{"qm_device_id"});
}

TEST_F(SettingsBoxTest, ChangedAndClear) {
    auto box = opened();
    QStringList seen;
    QObject::connect(box.get(), &SettingsBox::changed, [&](const QString &key) { seen << key; });
    box->put("a", QVariantMap{{"x", 1}});
    box->put("a", QVariantMap{{"x", 1}}); // equal value: no signal
    box->put("a", QVariantMap{{"x", 2}});
    box->put("b", true);
    box->remove("absent");
    box->remove("a");
    box->put("c", "t");
    box->clear();
    EXPECT_EQ(seen, (QStringList{"a", "a", "b", "a", "c", "b", "c"}));
    box.reset();
    auto reloaded = opened();
    EXPECT_TRUE(reloaded->keys().isEmpty());
}

TEST_F(SettingsBoxTest, ACorruptFileIsKeptAsideAndTheBoxOpensEmpty) {
    QDir().mkpath(folder());
    const QByteArray bad = R"({"version":1,"entries":{"theme":)";
    ASSERT_TRUE(writeBytes(file(), bad));
    LogCapture log;
    {
        auto box = opened();
        EXPECT_TRUE(box->keys().isEmpty());
        box->put("theme", 1);
    }
    EXPECT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.value(0).startsWith("[settings] settings.json is not valid JSON"))
        << log.lines.value(0).toStdString();
    EXPECT_EQ(fileBytes(file() + ".corrupt"), bad);
    auto box = opened();
    EXPECT_EQ(box->get("theme"), QVariant(qint64(1)));
}
