#include "services/theme/app_theme_service.h"

#include "fake_system_theme.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "support/await.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qm::AppBrightnessMode;
using qm::AppColorTheme;
using qm::AppThemeService;
using qm::test::FakeSystemTheme;

namespace {

QColor c(QRgb argb) { return QColor::fromRgba(argb); }
QColor at(QRgb argb, double fraction) {
    QColor col = QColor::fromRgba(argb);
    col.setAlphaF(float(fraction));
    return col;
}

// Channels as fractions, within half an 8-bit step.
::testing::AssertionResult sameColor(const QColor &actual, const QColor &expected) {
    const double tol = 0.5 / 255.0 + 1e-6;
    const double d[] = {actual.redF() - expected.redF(), actual.greenF() - expected.greenF(),
                        actual.blueF() - expected.blueF(), actual.alphaF() - expected.alphaF()};
    for (double x : d) {
        if (std::abs(x) > tol)
            return ::testing::AssertionFailure()
                   << "got " << actual.name(QColor::HexArgb).toStdString() << " (alpha " << actual.alphaF()
                   << "), want " << expected.name(QColor::HexArgb).toStdString() << " (alpha " << expected.alphaF()
                   << ")";
    }
    return ::testing::AssertionSuccess();
}

class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        box = std::make_shared<qm::platform::FileSettingsBox>(dir.path());
        qm::test::await(box->open());
    }

    std::unique_ptr<AppThemeService> loaded(bool systemLight = false) {
        system = std::make_unique<FakeSystemTheme>(systemLight);
        auto service = std::make_unique<AppThemeService>(box, system.get());
        qm::test::await(service->init());
        return service;
    }

    QTemporaryDir dir;
    std::shared_ptr<qm::platform::FileSettingsBox> box;
    std::unique_ptr<FakeSystemTheme> system;
};

struct BrightnessRow {
    const char *getter;
    QColor light;
    QColor dark;
};

TEST_F(ThemeTest, ColoursThatDependOnTheBrightnessOnly) {
    const QColor grey = c(0xFF9E9E9E);
    const std::vector<BrightnessRow> rows = {
        {"textPrimary", c(0xFF1A1A2E), c(0xFFFFFFFF)},
        {"textSecondary", c(0xFF6B6B6B), at(0xFFFFFFFF, 0.70)},
        {"textHint", c(0xFF78787F), c(0xFF9B9B9B)},
        {"iconColor", c(0xFF3A3A3A), c(0xFFFFFFFF)},
        {"mutedIconColor", c(0xFF74747E), c(0xFF71767B)},
        {"tabLabelColor", c(0xFF1A1A2E), c(0xFFFFFFFF)},
        {"tabUnselectedLabelColor", grey, at(0xFFFFFFFF, 0.45)},
        {"successColor", c(0xFF157347), c(0xFF4ADE80)},
        {"warningColor", c(0xFF9A6700), c(0xFFE0A93C)},
        {"dangerColor", c(0xFFC0392B), c(0xFFF87171)},
        {"dividerColor", at(0xFF9E9E9E, 0.20), at(0xFF9E9E9E, 0.10)},
        {"cardBorderColor", at(0xFF000000, 0.07), at(0xFFFFFFFF, 0.09)},
        {"appBarOverlay", at(0xFFFFFFFF, 0.85), at(0xFF000000, 0.40)},
        {"inputBackground", at(0xFF9E9E9E, 0.06), at(0xFFFFFFFF, 0.06)},
        {"tabBarBackground", at(0xFF9E9E9E, 0.12), at(0xFFFFFFFF, 0.08)},
        {"tabBarBorder", at(0xFF9E9E9E, 0.18), at(0xFFFFFFFF, 0.12)},
        {"glassBorderColor", at(0xFF9E9E9E, 0.20), at(0xFFFFFFFF, 0.12)},
        {"switchInactiveTrack", c(0xFFE0E0E0), c(0xFF424242)},
        {"cardColor", c(0xFFFFFFFF), QColor()},
        {"cardColorElevated", c(0xFFF7F9FC), QColor()},
    };
    for (AppColorTheme theme : {AppColorTheme::oceanBlue, AppColorTheme::rosePink, AppColorTheme::warmAmber}) {
        auto service = loaded();
        qm::test::await(service->setColorTheme(theme));
        for (AppBrightnessMode mode : {AppBrightnessMode::light, AppBrightnessMode::dark}) {
            qm::test::await(service->setBrightnessMode(mode));
            for (const BrightnessRow &row : rows) {
                const QColor want = mode == AppBrightnessMode::light ? row.light : row.dark;
                if (!want.isValid())
                    continue;
                const QColor got = service->property(row.getter).value<QColor>();
                EXPECT_TRUE(sameColor(got, want)) << row.getter << " in " << qm::colorThemeKey(theme).toStdString()
                                                  << "/" << qm::brightnessModeKey(mode).toStdString();
            }
        }
    }
}

TEST_F(ThemeTest, DarkCardsAreWhiteCompositedOverTheSolidBackground) {
    auto service = loaded();
    for (auto [theme, solid] : std::vector<std::pair<AppColorTheme, QRgb>>{{AppColorTheme::oceanBlue, 0xFF08111D},
                                                                           {AppColorTheme::rosePink, 0xFF170C12},
                                                                           {AppColorTheme::warmAmber, 0xFF151008}}) {
        qm::test::await(service->setColorTheme(theme));
        qm::test::await(service->setBrightnessMode(AppBrightnessMode::dark));
        const QColor s = c(solid);
        auto over = [&](double a) {
            return QColor::fromRgbF(float(s.redF() * (1 - a) + a), float(s.greenF() * (1 - a) + a),
                                    float(s.blueF() * (1 - a) + a), 1.0f);
        };
        EXPECT_TRUE(sameColor(service->cardColor(), over(0.075)));
        EXPECT_TRUE(sameColor(service->cardColorElevated(), over(0.115)));
        EXPECT_EQ(service->cardColor().alphaF(), 1.0f);
    }
}

struct ThemeRow {
    AppColorTheme theme;
    QRgb accent, strong, solidLight, solidDark, scaffoldLight, sheetDark, feedDividerDark;
};

TEST_F(ThemeTest, ColoursThatDependOnTheColourTheme) {
    const std::vector<ThemeRow> rows = {
        {AppColorTheme::oceanBlue, 0xFF4A9BD9, 0xFF3874A3, 0xFFEEF4FB, 0xFF08111D, 0xFFF5F8FC, 0xFF0D1520, 0xFF152535},
        {AppColorTheme::rosePink, 0xFFD4789C, 0xFF9F5A75, 0xFFFBF0F4, 0xFF170C12, 0xFFFCF5F7, 0xFF1A0F14, 0xFF2A1520},
        {AppColorTheme::warmAmber, 0xFFD4944A, 0xFF946834, 0xFFFBF5EE, 0xFF151008, 0xFFFAF7F3, 0xFF1A150D, 0xFF2A2010},
    };
    auto service = loaded();
    for (const ThemeRow &row : rows) {
        SCOPED_TRACE(qm::colorThemeKey(row.theme).toStdString());
        qm::test::await(service->setColorTheme(row.theme));

        qm::test::await(service->setBrightnessMode(AppBrightnessMode::light));
        EXPECT_TRUE(sameColor(service->accentColor(), c(row.accent)));
        EXPECT_TRUE(sameColor(service->accentStrong(), c(row.strong)));
        EXPECT_TRUE(sameColor(service->solidBackgroundColor(), c(row.solidLight)));
        EXPECT_TRUE(sameColor(service->scaffoldBackground(), c(row.scaffoldLight)));
        EXPECT_NE(service->scaffoldBackground(), service->solidBackgroundColor());
        EXPECT_TRUE(sameColor(service->sheetBackground(), c(0xFFFFFFFF)));
        EXPECT_TRUE(sameColor(service->feedDividerColor(), at(0xFF9E9E9E, 0.15)));
        EXPECT_TRUE(sameColor(service->switchActiveColor(), c(row.accent)));
        EXPECT_TRUE(sameColor(service->tabBarIndicator(), at(row.accent, 0.15)));
        const QColor s = c(row.strong);
        EXPECT_TRUE(sameColor(service->accentInk(),
                              QColor::fromRgbF(s.redF() * 0.9f, s.greenF() * 0.9f, s.blueF() * 0.9f, 1.0f)));
        ASSERT_EQ(service->cardShadow().size(), 1);

        qm::test::await(service->setBrightnessMode(AppBrightnessMode::dark));
        EXPECT_TRUE(sameColor(service->accentColor(), c(row.accent)));
        EXPECT_TRUE(sameColor(service->accentStrong(), c(row.strong)));
        EXPECT_TRUE(sameColor(service->solidBackgroundColor(), c(row.solidDark)));
        EXPECT_EQ(service->scaffoldBackground(), service->solidBackgroundColor());
        EXPECT_TRUE(sameColor(service->sheetBackground(), c(row.sheetDark)));
        EXPECT_TRUE(sameColor(service->feedDividerColor(), c(row.feedDividerDark)));
        EXPECT_TRUE(sameColor(service->switchActiveColor(), c(0xFFBA68C8)));
        EXPECT_TRUE(sameColor(service->tabBarIndicator(), at(0xFFFFFFFF, 0.18)));
        EXPECT_TRUE(sameColor(service->accentInk(), c(row.accent)));
        EXPECT_TRUE(service->cardShadow().isEmpty());
    }
}

TEST_F(ThemeTest, ListsShadowsAndGradients) {
    auto service = loaded();
    qm::test::await(service->setBrightnessMode(AppBrightnessMode::light));
    QVariantList shimmer = service->textShimmer();
    ASSERT_EQ(shimmer.size(), 2);
    EXPECT_TRUE(sameColor(shimmer[0].value<QColor>(), c(0xFF6B6B6B)));
    EXPECT_TRUE(sameColor(shimmer[1].value<QColor>(), c(0xFF1A1A2E)));
    QVariantList glass = service->glassGradientColors();
    EXPECT_TRUE(sameColor(glass[0].value<QColor>(), at(0xFFFFFFFF, 0.70)));
    EXPECT_TRUE(sameColor(glass[1].value<QColor>(), at(0xFFFFFFFF, 0.50)));
    QVariantMap card = service->cardShadow().at(0).toMap();
    EXPECT_TRUE(sameColor(card["color"].value<QColor>(), at(0xFF0B1B33, 0.05)));
    EXPECT_EQ(card["offsetY"].toDouble(), 2);
    EXPECT_EQ(card["blur"].toDouble(), 10);
    EXPECT_TRUE(sameColor(service->glassShadow()["color"].value<QColor>(), at(0xFF000000, 0.06)));
    EXPECT_TRUE(sameColor(service->semanticWash(c(0xFFC0392B)), at(0xFFC0392B, 0.10)));
    // Light: the light config's colours make the background.
    EXPECT_TRUE(sameColor(service->backgroundGradient()[1].value<QColor>(), c(0xFFDDEAF7)));

    qm::test::await(service->setBrightnessMode(AppBrightnessMode::dark));
    shimmer = service->textShimmer();
    EXPECT_TRUE(sameColor(shimmer[0].value<QColor>(), c(0xFF9CA3AF)));
    EXPECT_TRUE(sameColor(shimmer[1].value<QColor>(), c(0xFFE5E7EB)));
    glass = service->glassGradientColors();
    EXPECT_TRUE(sameColor(glass[0].value<QColor>(), at(0xFFFFFFFF, 0.06)));
    EXPECT_TRUE(sameColor(glass[1].value<QColor>(), at(0xFFFFFFFF, 0.02)));
    EXPECT_TRUE(sameColor(service->glassShadow()["color"].value<QColor>(), at(0xFF000000, 0.25)));
    EXPECT_EQ(service->glassShadow()["offsetY"].toDouble(), 4);
    EXPECT_EQ(service->glassShadow()["blur"].toDouble(), 12);
    EXPECT_TRUE(sameColor(service->semanticWash(c(0xFFC0392B)), at(0xFFC0392B, 0.16)));
    EXPECT_TRUE(sameColor(service->backgroundGradient()[1].value<QColor>(), c(0xFF0F1D2D)));
}

TEST_F(ThemeTest, GradientConfigsPerThemeWithOceanBlueAsFallback) {
    struct Row {
        AppColorTheme theme;
        const char *name;
        QRgb darkStart, darkMiddle, lightStart, lightMiddle;
    };
    for (const Row &row :
         std::vector<Row>{{AppColorTheme::oceanBlue, "Ocean Blue", 0xFF08111D, 0xFF0F1D2D, 0xFFEEF4FB, 0xFFDDEAF7},
                          {AppColorTheme::rosePink, "Rose Pink", 0xFF170C12, 0xFF22121B, 0xFFFBF0F4, 0xFFF5DFEA},
                          {AppColorTheme::warmAmber, "Warm Amber", 0xFF151008, 0xFF1E180F, 0xFFFBF5EE, 0xFFF3E8D8}}) {
        const auto dark = qm::ThemeGradientConfig::fromTheme(row.theme);
        const auto light = qm::ThemeGradientConfig::fromTheme(row.theme, false);
        EXPECT_EQ(dark.name, row.name);
        EXPECT_EQ(light.name, row.name);
        EXPECT_EQ(dark.startColor, c(row.darkStart));
        EXPECT_EQ(dark.middleColor, c(row.darkMiddle));
        EXPECT_EQ(dark.endColor, c(row.darkStart));
        EXPECT_EQ(light.startColor, c(row.lightStart));
        EXPECT_EQ(light.middleColor, c(row.lightMiddle));
        EXPECT_EQ(light.endColor, c(row.lightStart));
    }
    EXPECT_EQ(qm::ThemeGradientConfig::fromTheme(AppColorTheme(7)).name, "Ocean Blue");
    EXPECT_EQ(qm::AppColors::buttonColor(), c(0xFF8F37FF));
    EXPECT_EQ(qm::AppColors::selectionColor(), c(0xFF8F37FF));
}

TEST_F(ThemeTest, ThemeDataForTheRoot) {
    auto service = loaded();
    qm::test::await(service->setColorTheme(AppColorTheme::rosePink));
    const QVariantMap dark = service->darkThemeData();
    EXPECT_EQ(dark["brightness"].toString(), "dark");
    EXPECT_EQ(dark["fontFamily"].toString(), "Urbanist");
    EXPECT_TRUE(sameColor(dark["pageBackground"].value<QColor>(), c(0xFF170C12)));
    const QVariantMap darkScheme = dark["colorScheme"].toMap();
    EXPECT_TRUE(sameColor(darkScheme["primary"].value<QColor>(), c(0xFFD4789C)));
    EXPECT_TRUE(sameColor(darkScheme["error"].value<QColor>(), c(0xFFCF6679)));
    const QColor s = c(0xFF170C12);
    const QColor surface =
        QColor::fromRgbF(float(s.redF() + (1 - s.redF()) * 0.06), float(s.greenF() + (1 - s.greenF()) * 0.06),
                         float(s.blueF() + (1 - s.blueF()) * 0.06), 1.0f);
    EXPECT_TRUE(sameColor(darkScheme["surface"].value<QColor>(), surface));
    EXPECT_TRUE(sameColor(dark["snackBar"].toMap()["borderColor"].value<QColor>(), at(0xFFD4789C, 0.55)));
    EXPECT_EQ(dark["snackBar"].toMap()["elevation"].toDouble(), 10);

    const QVariantMap light = service->lightThemeData();
    EXPECT_EQ(light["brightness"].toString(), "light");
    EXPECT_TRUE(sameColor(light["pageBackground"].value<QColor>(), c(0xFFFCF5F7)));
    EXPECT_TRUE(sameColor(light["colorScheme"].toMap()["error"].value<QColor>(), c(0xFFB00020)));
    EXPECT_TRUE(sameColor(light["snackBar"].toMap()["borderColor"].value<QColor>(), at(0xFFD4789C, 0.35)));
    EXPECT_TRUE(sameColor(light["systemBarStyle"].toMap()["navigationBarColor"].value<QColor>(), c(0xFFFCF5F7)));
    EXPECT_TRUE(sameColor(dark["systemBarStyle"].toMap()["navigationBarColor"].value<QColor>(), c(0xFF000000)));
}

// ---- loading and storing ----

TEST_F(ThemeTest, FirstStartIsOceanBlueFollowingTheSystem) {
    auto service = loaded(/*systemLight=*/true);
    EXPECT_EQ(service->colorTheme(), AppColorTheme::oceanBlue);
    EXPECT_EQ(service->brightnessMode(), AppBrightnessMode::system);
    EXPECT_EQ(service->themeMode(), qm::AppThemeMode::system);
    EXPECT_TRUE(service->isLightMode());
    system->setLight(false);
    EXPECT_FALSE(service->isLightMode());
    EXPECT_FALSE(box->containsKey("app_color_theme"));
}

struct StoredCase {
    const char *label;
    QVariant theme; // invalid: absent
    QVariant mode;
    AppColorTheme wantTheme;
    AppBrightnessMode wantMode;
};

TEST_F(ThemeTest, LoadsStoredChoicesAndIgnoresBadOnes) {
    const std::vector<StoredCase> cases = {
        {"both stored", 1, 1, AppColorTheme::rosePink, AppBrightnessMode::light},
        {"amber dark", 2, 0, AppColorTheme::warmAmber, AppBrightnessMode::dark},
        {"theme 3 ignored", 3, 0, AppColorTheme::oceanBlue, AppBrightnessMode::dark},
        {"theme -1 ignored", -1, 1, AppColorTheme::oceanBlue, AppBrightnessMode::light},
        {"mode 5 ignored", 2, 5, AppColorTheme::warmAmber, AppBrightnessMode::system},
        {"only the mode", QVariant(), 1, AppColorTheme::oceanBlue, AppBrightnessMode::light},
        {"text resets both", QStringLiteral("1"), 1, AppColorTheme::oceanBlue, AppBrightnessMode::system},
        {"fraction resets both", 2, 0.5, AppColorTheme::oceanBlue, AppBrightnessMode::system},
        {"bool resets both", true, 0, AppColorTheme::oceanBlue, AppBrightnessMode::system},
        {"whole double is a number", 2.0, 1.0, AppColorTheme::warmAmber, AppBrightnessMode::light},
    };
    for (const StoredCase &tc : cases) {
        SCOPED_TRACE(tc.label);
        box->clear();
        if (tc.theme.isValid())
            box->put("app_color_theme", tc.theme);
        if (tc.mode.isValid())
            box->put("app_brightness_mode", tc.mode);
        auto service = loaded(/*systemLight=*/false);
        EXPECT_EQ(service->colorTheme(), tc.wantTheme);
        EXPECT_EQ(service->brightnessMode(), tc.wantMode);
    }
}

TEST_F(ThemeTest, StoredLightModeWinsOverADarkSystem) {
    box->put("app_brightness_mode", 1);
    auto service = loaded(/*systemLight=*/false);
    EXPECT_TRUE(service->isLightMode());
    EXPECT_EQ(service->textPrimary(), c(0xFF1A1A2E));
}

TEST_F(ThemeTest, SettersStoreTheNumberAndSurviveARestart) {
    {
        auto service = loaded();
        QSignalSpy themeSpy(service.get(), &AppThemeService::colorThemeChanged);
        QSignalSpy redraws(service.get(), &AppThemeService::redrawRequested);
        qm::test::await(service->setColorTheme(AppColorTheme::warmAmber));
        qm::test::await(service->setBrightnessMode(AppBrightnessMode::light));
        EXPECT_EQ(themeSpy.count(), 1);
        EXPECT_EQ(redraws.count(), 2);
        EXPECT_EQ(box->get("app_color_theme").toInt(), 2);
        EXPECT_EQ(box->get("app_brightness_mode").toInt(), 1);
        ASSERT_TRUE(box->flush());
    }
    auto reopened = std::make_shared<qm::platform::FileSettingsBox>(dir.path());
    qm::test::await(reopened->open());
    AppThemeService service(reopened);
    qm::test::await(service.init());
    EXPECT_EQ(service.colorTheme(), AppColorTheme::warmAmber);
    EXPECT_EQ(service.brightnessMode(), AppBrightnessMode::light);
}

TEST_F(ThemeTest, AFailedWriteThrowsAfterTheChangeAndSkipsTheRedraw) {
    auto closed = std::make_shared<qm::platform::FileSettingsBox>(dir.path() + "/other");
    FakeSystemTheme fake(false);
    AppThemeService service(closed, &fake);
    QSignalSpy redraws(&service, &AppThemeService::redrawRequested);
    QSignalSpy changes(&service, &AppThemeService::themeChanged);
    EXPECT_THROW(qm::test::await(service.setColorTheme(AppColorTheme::rosePink)),
                 qm::platform::SettingsBoxNotOpenError);
    EXPECT_EQ(service.colorTheme(), AppColorTheme::rosePink);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(redraws.count(), 0);
}

// ---- following the system ----

TEST_F(ThemeTest, FollowsTheSystemOnlyInSystemMode) {
    auto service = loaded(/*systemLight=*/true);
    QSignalSpy changes(service.get(), &AppThemeService::themeChanged);
    QSignalSpy modeSignals(service.get(), &AppThemeService::brightnessModeChanged);
    QSignalSpy bars(service.get(), &AppThemeService::systemBarStyleApplied);
    EXPECT_EQ(service->textPrimary(), c(0xFF1A1A2E));
    EXPECT_EQ(service->scaffoldBackground(), c(0xFFF5F8FC));

    system->setLight(false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(modeSignals.count(), 1);
    EXPECT_EQ(service->brightnessMode(), AppBrightnessMode::system);
    EXPECT_EQ(bars.count(), 1);
    EXPECT_EQ(bars.at(0).at(0).toMap()["navigationBarColor"].value<QColor>(), c(0xFF000000));
    EXPECT_EQ(service->textPrimary(), c(0xFFFFFFFF));
    EXPECT_EQ(service->scaffoldBackground(), service->solidBackgroundColor());

    qm::test::await(service->setBrightnessMode(AppBrightnessMode::light));
    changes.clear();
    modeSignals.clear();
    system->setLight(true);
    system->setLight(false);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(modeSignals.count(), 0);
    EXPECT_EQ(service->textPrimary(), c(0xFF1A1A2E));

    qm::test::await(service->setBrightnessMode(AppBrightnessMode::dark));
    system->setLight(true);
    EXPECT_FALSE(service->isLightMode());
    EXPECT_EQ(service->keyboardAppearanceFor(), "dark");
}

TEST(AppThemeProcessTest, IsOneInstanceRegisteredAsAPermanentService) {
    AppThemeService &a = AppThemeService::instance();
    EXPECT_EQ(&a, &AppThemeService::instance());
    EXPECT_EQ(AppThemeService::create(nullptr, nullptr), &a);
    AppThemeService::registerForProcess();
    EXPECT_EQ(qm::Services::instance().get<AppThemeService>().get(), &a);
    EXPECT_FALSE(qm::Services::instance().remove<AppThemeService>());
    EXPECT_TRUE(qm::Services::instance().isRegistered<AppThemeService>());
}

} // namespace
