#version 440
// The source's pixels, each at the alpha of the mask's pixel under it.

layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};

layout(binding = 1) uniform sampler2D sourceTexture;
layout(binding = 2) uniform sampler2D maskTexture;

void main() {
    fragColor = texture(sourceTexture, qt_TexCoord0) * texture(maskTexture, qt_TexCoord0).a * qt_Opacity;
}
