#version 440
// One pass of the separable Gaussian blur: 2 * taps + 1 taps (at most 33) along
// `tapOffset`, each weighted by exp(-i^2 / 2s^2) with s the deviation in taps, the
// weights summing to one.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    // One tap's offset, in texture coordinates.
    vec2 tapOffset;
    // The deviation, in taps.
    float spread;
    // The taps either side of the middle one (1 to 16).
    float taps;
    // 1 turns the result into `color` at the blurred alpha (a shadow); 0 keeps it.
    float tinted;
    vec4 color;
};

layout(binding = 1) uniform sampler2D source;

void main() {
    vec4 sum = vec4(0.0);
    float total = 0.0;
    float k = -0.5 / (spread * spread);
    for (int i = -16; i <= 16; ++i) {
        float x = float(i);
        if (abs(x) > taps)
            continue;
        float w = exp(k * x * x);
        sum += texture(source, qt_TexCoord0 + tapOffset * x) * w;
        total += w;
    }
    vec4 blurred = sum / total;
    fragColor = mix(blurred, vec4(color.rgb * color.a, color.a) * blurred.a, tinted) * qt_Opacity;
}
