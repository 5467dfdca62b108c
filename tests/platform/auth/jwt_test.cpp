#include "platform/auth/jwt.h"

#include "foundation/values.h"

#include <gtest/gtest.h>

using namespace qm::platform;

TEST(JwtTest, SignedClaimsVerifyWithTheSameKeyOnly) {
    const QByteArray key(32, 'k');
    const QVariantMap claims{{"sub", "u1"}, {"n", qint64(42)}, {"ok", true}};
    const QString token = jwt::signHs256(claims, key);
    EXPECT_EQ(token.count(QLatin1Char('.')), 2);

    const auto verified = jwt::verifyHs256(token, key);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(verified->value("sub").toString(), "u1");
    EXPECT_EQ(verified->value("n").toLongLong(), 42);
    EXPECT_TRUE(verified->value("ok").toBool());

    EXPECT_FALSE(jwt::verifyHs256(token, QByteArray(32, 'x')).has_value());
}

TEST(JwtTest, MalformedAndUnsignedTokensAreRefused) {
    const QByteArray key(32, 'k');
    const QString token = jwt::signHs256({{"sub", "u1"}}, key);
    const QStringList parts = token.split('.');
    const QByteArray noneHeader = jwt::base64UrlEncode(R"({"alg":"none","typ":"JWT"})");
    const QByteArray otherClaims = jwt::base64UrlEncode(qm::json::encode(QVariantMap{{"sub", "admin"}}));

    const QStringList bad = {
        "",
        "abc",
        parts[0] + "." + parts[1],                                          // no signature
        parts[0] + "." + parts[1] + ".",                                    // empty signature
        parts[0] + "." + QString::fromLatin1(otherClaims) + "." + parts[2], // claims swapped
        QString::fromLatin1(noneHeader) + "." + parts[1] + "." + parts[2],  // header swapped
        parts[0] + "." + parts[1] + "." + parts[2] + "x",                   // signature changed
        parts[0] + "." + parts[1] + ".%%%",                                 // not base64url
    };
    for (const QString &t : bad)
        EXPECT_FALSE(jwt::verifyHs256(t, key).has_value()) << t.toStdString();
}
