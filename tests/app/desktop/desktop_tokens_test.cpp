// The desktop palette: every token from the colour theme and the brightness, read
// afresh after each change.
#include "desktop/tokens/desktop_tokens.h"
#include "foundation/services.h"
#include "services/theme/app_theme_service.h"
#include "support/await.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/kv/settings_box.h"

namespace {

using qm::AppBrightnessMode;
using qm::AppColorTheme;

class TokensTest : public ::testing::Test {
protected:
    void SetUp() override {
        box = std::make_shared<qm::platform::FileSettingsBox>(folder.path(), "settings");
        qm::test::await(box->open());
        theme = std::make_unique<qm::AppThemeService>(box);
        tokens = std::make_unique<qm::DesktopTokens>(theme.get());
    }
    void set(AppColorTheme colour, AppBrightnessMode mode) {
        qm::test::await(theme->setColorTheme(colour));
        qm::test::await(theme->setBrightnessMode(mode));
    }
    QTemporaryDir folder;
    std::shared_ptr<qm::platform::FileSettingsBox> box;
    std::unique_ptr<qm::AppThemeService> theme;
    std::unique_ptr<qm::DesktopTokens> tokens;
};

QRgb argb(const QColor &c) { return c.rgba(); }

TEST_F(TokensTest, SurfacesFollowThemeAndBrightness) {
    struct Case {
        AppColorTheme colour;
        AppBrightnessMode mode;
        QRgb windowBg, contentBg, panelBg, elevatedBg, railBg, inputBg, accent;
    };
    const QList<Case> cases{
        // Light: content and elevated are white, panel and input neutral for every theme.
        {AppColorTheme::oceanBlue, AppBrightnessMode::light, 0xFFEEF4FB, 0xFFFFFFFF, 0xFFF9F9F9, 0xFFFFFFFF, 0xFFE6EBF2,
         0xFFF5F5F5, 0xFF4A9BD9},
        {AppColorTheme::rosePink, AppBrightnessMode::light, 0xFFFBF0F4, 0xFFFFFFFF, 0xFFF9F9F9, 0xFFFFFFFF, 0xFFF2E8EB,
         0xFFF5F5F5, 0xFFD4789C},
        // Dark: blends over the solid background, unrounded through the chain.
        {AppColorTheme::oceanBlue, AppBrightnessMode::dark, 0xFF08111D, 0xFF0F1823, 0xFF17202B, 0xFF19222D, 0xFF060C14,
         0xFF0C121B, 0xFF4A9BD9},
        {AppColorTheme::warmAmber, AppBrightnessMode::dark, 0xFF151008, 0xFF1B170F, 0xFF231F17, 0xFF262119, 0xFF0F0B06,
         0xFF15120C, 0xFFD4944A},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.colour) * 10 + int(c.mode));
        set(c.colour, c.mode);
        EXPECT_EQ(argb(tokens->windowBg()), c.windowBg);
        EXPECT_EQ(argb(tokens->contentBg()), c.contentBg);
        EXPECT_EQ(argb(tokens->panelBg()), c.panelBg);
        EXPECT_EQ(argb(tokens->elevatedBg()), c.elevatedBg);
        EXPECT_EQ(argb(tokens->railBg()), c.railBg);
        EXPECT_EQ(argb(tokens->inputBg()), c.inputBg);
        EXPECT_EQ(argb(tokens->accent()), c.accent);
        // The accent and the focus ring do not depend on the brightness.
        EXPECT_EQ(tokens->focusRing().alpha(), 0xA6);
    }
}

TEST_F(TokensTest, WashesAndTextsByBrightness) {
    set(AppColorTheme::oceanBlue, AppBrightnessMode::light);
    EXPECT_EQ(argb(tokens->border()), 0x14000000u);
    EXPECT_EQ(argb(tokens->selected()), 0x1C4A9BD9u);
    EXPECT_EQ(argb(tokens->accentSubtle()), 0x1A4A9BD9u);
    EXPECT_EQ(argb(tokens->textPrimary()), 0xFF10151Cu);
    EXPECT_EQ(argb(tokens->onAccent()), 0xFFFFFFFFu);
    set(AppColorTheme::oceanBlue, AppBrightnessMode::dark);
    EXPECT_EQ(argb(tokens->border()), 0x12FFFFFFu);
    EXPECT_EQ(argb(tokens->borderStrong()), 0x21FFFFFFu);
    EXPECT_EQ(argb(tokens->selected()), 0x264A9BD9u);
    EXPECT_EQ(argb(tokens->accentSubtle()), 0x294A9BD9u);
    EXPECT_EQ(argb(tokens->pressed()), 0x1AFFFFFFu);
    EXPECT_EQ(argb(tokens->onAccent()), 0xFF06121Cu);
    EXPECT_EQ(tokens->floatShadow().size(), 2);
    EXPECT_EQ(argb(qm::DesktopTokens::danger()), 0xFFE5484Du);
}

TEST_F(TokensTest, EveryChangeNotifiesAndTextStylesFollow) {
    int notices = 0;
    QObject::connect(tokens.get(), &qm::DesktopTokens::changed, [&] { ++notices; });
    set(AppColorTheme::rosePink, AppBrightnessMode::light);
    EXPECT_GT(notices, 0);
    const QVariantMap overline = tokens->textStyle("overline");
    EXPECT_EQ(overline.value("size").toDouble(), 10);
    EXPECT_EQ(overline.value("weight").toInt(), 700);
    EXPECT_DOUBLE_EQ(overline.value("letterSpacing").toDouble(), 0.9);
    EXPECT_EQ(overline.value("color").value<QColor>(), QColor::fromRgba(0xFF8A94A2));
    EXPECT_TRUE(tokens->textStyle("mono").value("tabular").toBool());
    EXPECT_EQ(tokens->textStyle("nonsense").value("size").toDouble(), 13); // body
    EXPECT_TRUE(qm::DesktopTokens::fontFallbacks().contains(qm::DesktopTokens::fontFamily()));
}

// Tokens without a theme of their own follow the process-wide theme service, also
// when that service is replaced (as each screen test does): its changes still notify.
TEST(TokensFollowTest, WithoutAThemeOfTheirOwnTheTokensFollowAReplacedThemeService) {
    QTemporaryDir folder;
    auto box = std::make_shared<qm::platform::FileSettingsBox>(folder.path(), "settings");
    qm::test::await(box->open());
    qm::StaticService<qm::AppThemeService>::install(std::make_shared<qm::AppThemeService>(box));
    qm::DesktopTokens tokens(nullptr);
    int notices = 0;
    QObject::connect(&tokens, &qm::DesktopTokens::changed, [&] { ++notices; });
    for (const AppBrightnessMode mode : {AppBrightnessMode::dark, AppBrightnessMode::light, AppBrightnessMode::dark}) {
        qm::StaticService<qm::AppThemeService>::install(std::make_shared<qm::AppThemeService>(box));
        EXPECT_EQ(tokens.light(), qm::AppThemeService::instance().isLightMode());
        notices = 0;
        qm::test::await(qm::AppThemeService::instance().setBrightnessMode(mode));
        EXPECT_GT(notices, 0);
        EXPECT_EQ(tokens.light(), mode == AppBrightnessMode::light);
        EXPECT_EQ(argb(tokens.textPrimary()), mode == AppBrightnessMode::light ? 0xFF10151Cu : 0xFFEDF1F6u);
    }
    qm::AppThemeService::resetInstanceForTests();
}

} // namespace

// The helpers the player's surfaces compose their own washes with give the same
// colours as the tokens built on the same rules.
TEST_F(TokensTest, AlphaAndBlendHelpersMatchTheTokenRules) {
    set(AppColorTheme::oceanBlue, AppBrightnessMode::dark);
    EXPECT_EQ(argb(tokens->over(tokens->withAlpha(Qt::white, 18), tokens->windowBg())), argb(tokens->elevatedBg()));
    EXPECT_EQ(argb(tokens->over(tokens->withAlpha(Qt::black, 77), tokens->windowBg())), argb(tokens->railBg()));
    EXPECT_EQ(argb(tokens->withAlpha(tokens->accent(), 38)), argb(tokens->selected()));
    // Out of range alphas are clamped; a transparent colour leaves the one under it.
    EXPECT_EQ(tokens->withAlpha(Qt::red, 300).alpha(), 255);
    EXPECT_EQ(tokens->withAlpha(Qt::red, -4).alpha(), 0);
    EXPECT_EQ(argb(tokens->over(QColor(0, 0, 0, 0), tokens->windowBg())), argb(tokens->windowBg()));
    EXPECT_FALSE(tokens->iconFamily().isEmpty());
}
