#pragma once
// The demo repository's picture, "docs/assets/demo-picture.png": a 480 × 200 teal-to-indigo
// gradient with the caption "Tovak · 图片预览". Drawn here because the demo builder's layer has no
// painter; the builder calls it through its renderer hook and leaves the picture out when this
// gives nothing. Paints into a QImage, so it may run on the builder's pool thread.
#include <optional>
#include <string>

namespace tovak {

std::optional<std::string> demoPictureData();

} // namespace tovak
