#include "utils/firestore_sanitizer.h"

#include "platform/documents/document_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

struct GeoTag {
    double lat = 0;
    double lng = 0;
};
struct Opaque {
    int n = 0;
};
struct Exploding {
    int n = 0;
};
struct Labelled {
    QString label;
};

class Person : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QVariantMap toJson() const {
        return {{"name", "Ada"}, {"score", std::numeric_limits<double>::quiet_NaN()}};
    }
};

} // namespace

Q_DECLARE_METATYPE(GeoTag)
Q_DECLARE_METATYPE(Opaque)
Q_DECLARE_METATYPE(Exploding)
Q_DECLARE_METATYPE(Labelled)

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class FirestoreSanitizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qm::registerJsonForm<GeoTag>([](const GeoTag &g) {
            return QVariant(QVariantMap{{"lat", g.lat}, {"lng", g.lng == 0 ? kInf : g.lng}});
        });
        qm::registerJsonForm<Exploding>([](const Exploding &) -> QVariant { throw std::runtime_error("boom"); });
        qm::registerJsonForm<Labelled>([](const Labelled &l) { return QVariant(l.label); });
    }
};

TEST_F(FirestoreSanitizerTest, ValuesBecomeStorable) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
    const QVariant reference = QVariant::fromValue(qm::platform::DocumentReference(QStringLiteral("users/u1")));
    const QVariant serverTime = qm::platform::FieldValue::serverTimestamp();
    const QVariant deleteMarker = qm::platform::FieldValue::deleteField();
    const QVariant union_ = qm::platform::FieldValue::arrayUnion({1, 2});

    struct Case {
        const char *name;
        QVariant input;
        QVariant expected;
    };
    const QList<Case> cases = {
        {"text", QStringLiteral("hi"), QStringLiteral("hi")},
        {"bool", true, true},
        {"int", 42, 42},
        {"int64", qint64(1) << 40, qint64(1) << 40},
        {"finite double", 2.5, 2.5},
        {"NaN", kNaN, QVariant()},
        {"+inf", kInf, QVariant()},
        {"-inf", -kInf, QVariant()},
        {"float NaN", QVariant::fromValue(std::numeric_limits<float>::quiet_NaN()), QVariant()},
        {"null", QVariant(), QVariant()},
        {"date-time", when, when},
        {"bytes", QByteArray("\x01\x02"), QByteArray("\x01\x02")},
        {"reference", reference, reference},
        {"server timestamp", serverTime, serverTime},
        {"delete marker", deleteMarker, deleteMarker},
        {"array union", union_, union_},
        {"nested list of maps", QVariantList{QVariantMap{{"a", kNaN}}, 1, QVariant(), QVariantList{kInf}},
         QVariantList{QVariantMap{{"a", QVariant()}}, 1, QVariant(), QVariantList{QVariant()}}},
        {"string list", QStringList{"a", "b"}, QVariantList{"a", "b"}},
        {"hash", QVariantHash{{"k", kNaN}}, QVariantMap{{"k", QVariant()}}},
        {"int-keyed map", QVariant::fromValue(QMap<int, QString>{{1, "one"}}), QVariantMap{}},
        {"int list", QVariant::fromValue(QList<int>{3, 1}), QVariantList{3, 1}},
        {"set", QVariant::fromValue(QSet<QString>{"z"}), QVariantList{"z"}},
        {"object with a map form", QVariant::fromValue(GeoTag{1.5, 0}), QVariantMap{{"lat", 1.5}, {"lng", QVariant()}}},
        {"object with a text form", QVariant::fromValue(Labelled{"x"}), QVariant()},
        {"object without a JSON form", QVariant::fromValue(Opaque{1}), QVariant()},
        {"object whose JSON form fails", QVariant::fromValue(Exploding{1}), QVariant()},
        {"JSON object", QJsonObject{{"a", 1}, {"b", QJsonArray{true, "x"}}},
         QVariantMap{{"a", 1}, {"b", QVariantList{true, "x"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap out = qm::sanitizeMapForFirestore(QVariantMap{{"v", c.input}, {"keep", 1}});
        ASSERT_TRUE(out.contains("v")) << "a key whose value becomes null is kept";
        const QVariant got = out.value("v");
        if (!c.expected.isValid()) {
            EXPECT_FALSE(got.isValid()) << got.typeName();
        } else {
            EXPECT_EQ(got, c.expected);
        }
        EXPECT_EQ(out.value("keep"), 1);
    }
}

TEST_F(FirestoreSanitizerTest, AnObjectsInvokableJsonFormIsUsed) {
    Person person;
    const QVariantMap out = qm::sanitizeMapForFirestore(QVariantMap{{"p", QVariant::fromValue<QObject *>(&person)}});
    EXPECT_EQ(out.value("p").toMap(), (QVariantMap{{"name", "Ada"}, {"score", QVariant()}}));
    EXPECT_FALSE(out.value("p").toMap().value("score").isValid());
}

TEST_F(FirestoreSanitizerTest, AbsentOrNonMapInputGivesAnEmptyMap) {
    EXPECT_TRUE(qm::sanitizeMapForFirestore(QVariant()).isEmpty());
    EXPECT_TRUE(qm::sanitizeMapForFirestore(QVariant(QStringLiteral("text"))).isEmpty());
    EXPECT_EQ(qm::sanitizeMapForFirestore(QVariant(QVariantMap{{"n", kNaN}})), (QVariantMap{{"n", QVariant()}}));
    // A map given as a generic value drops the keys that are not text.
    EXPECT_TRUE(qm::sanitizeMapForFirestore(QVariant::fromValue(QMap<int, int>{{1, 2}})).isEmpty());
}

} // namespace

#include "firestore_sanitizer_test.moc"
