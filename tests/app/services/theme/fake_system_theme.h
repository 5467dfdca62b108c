#pragma once
// A system brightness the test switches by hand.

#include "platform/desktop/system_theme.h"

namespace qm::test {

class FakeSystemTheme final : public qm::platform::SystemThemeSource {
    Q_OBJECT
public:
    explicit FakeSystemTheme(bool light = false, QObject *parent = nullptr)
        : qm::platform::SystemThemeSource(parent), m_light(light) {}
    bool isLight() const override { return m_light; }
    void setLight(bool light) {
        if (m_light == light)
            return;
        m_light = light;
        Q_EMIT lightChanged(light);
    }

private:
    bool m_light;
};

} // namespace qm::test
