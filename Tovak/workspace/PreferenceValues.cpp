/*
 * Turns preference values into stored text or JSON and back. Each enum has one rawText overload
 * holding its names, and the FromRaw functions search those same names, so writing and reading
 * agree. The records differ in strictness: an editor tab needs only its path, a hot key needs all
 * its fields, and an icon needs exactly one kind.
 */
#include "Tovak/workspace/PreferenceValues.h"

#include "Tovak/workspace/JsonFields.h"

#include <array>
#include <limits>

namespace tovak {

namespace {

// The type E picks the rawText overload. A value left out of `all` can be written but not read
// back, so a new enumerator must also be added to the array its caller passes.
template <class E, size_t N>
std::optional<E> fromRaw(const std::array<E, N>& all, std::string_view raw) {
    for (E e : all)
        if (rawText(e) == raw) return e;
    return std::nullopt;
}

} // namespace

std::string_view rawText(TovakAppearance a) {
    switch (a) {
    case TovakAppearance::system: return "system";
    case TovakAppearance::light: return "light";
    case TovakAppearance::dark: return "dark";
    }
    return "system";
}

std::optional<TovakAppearance> appearanceFromRaw(std::string_view raw) {
    return fromRaw(std::array{TovakAppearance::system, TovakAppearance::light, TovakAppearance::dark}, raw);
}

std::string_view rawText(DiffLayout l) {
    switch (l) {
    case DiffLayout::automatic: return "automatic";
    case DiffLayout::sideBySide: return "sideBySide";
    case DiffLayout::unified: return "unified";
    }
    return "automatic";
}

std::optional<DiffLayout> diffLayoutFromRaw(std::string_view raw) {
    return fromRaw(std::array{DiffLayout::automatic, DiffLayout::sideBySide, DiffLayout::unified}, raw);
}

std::string_view rawText(DeliveryKind k) {
    switch (k) {
    case DeliveryKind::push: return "push";
    case DeliveryKind::gerrit: return "gerrit";
    case DeliveryKind::script: return "script";
    }
    return "push";
}

std::optional<DeliveryKind> deliveryKindFromRaw(std::string_view raw) {
    return fromRaw(std::array{DeliveryKind::push, DeliveryKind::gerrit, DeliveryKind::script}, raw);
}

// A current id comes back unchanged, a retired one such as "paper" becomes the default theme, and
// an unknown one gives nothing, leaving the choice to the caller.
std::optional<std::string> themeIDFromStored(std::string_view raw) {
    for (std::string_view id : {"indigo", "zinc", "pixel", "terrazzo", "lime"})
        if (raw == id) return std::string(id);
    for (std::string_view retired : {"native", "one", "paper"})
        if (raw == retired) return std::string(defaultThemeID);
    return std::nullopt;
}

Json EditorTabState::toJson() const {
    return Json::object({{"path", path},
                         {"selectionLocation", static_cast<long long>(selectionLocation)},
                         {"selectionLength", static_cast<long long>(selectionLength)},
                         {"scrollOffset", scrollOffset}});
}

EditorTabState EditorTabState::fromJson(const Json& value) {
    FieldReader r(value, "编辑标签");
    EditorTabState t;
    t.path = r.requiredText("path");
    // FieldReader offers no tolerant integer reader, so the strict one's error is caught here and
    // a bad position becomes 0 without losing the tab.
    auto integerOr = [&](std::string_view key) -> std::int64_t {
        try {
            return r.integer(key, 0);
        } catch (const PreferencesDecodeError&) {
            return 0;
        }
    };
    t.selectionLocation = integerOr("selectionLocation");
    t.selectionLength = integerOr("selectionLength");
    t.scrollOffset = r.numberOr("scrollOffset", 0);
    return t;
}

Json IdeaHotKey::toJson() const {
    return Json::object({{"keyCode", static_cast<long long>(keyCode)},
                         {"modifiers", static_cast<long long>(modifiers)},
                         {"key", key}});
}

IdeaHotKey IdeaHotKey::fromJson(const Json& value) {
    FieldReader r(value, "快捷键");
    auto u32 = [&](std::string_view key) {
        std::int64_t v = r.requiredInteger(key);
        // Checked before the cast, which would wrap silently: -1 would become 4294967295 and
        // 4294967296 would become 0.
        if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) throw PreferencesDecodeError::typeMismatch(key);
        return static_cast<std::uint32_t>(v);
    };
    IdeaHotKey k;
    k.keyCode = u32("keyCode");
    k.modifiers = u32("modifiers");
    k.key = r.requiredText("key");
    return k;
}

Json ProjectIcon::toJson() const {
    // The kind is the key and the text sits one level down under "_0", the shape fromJson expects.
    return Json::object({{kind == Kind::image ? "image" : "emoji", Json::object({{"_0", value}})}});
}

ProjectIcon ProjectIcon::fromJson(const Json& value) {
    FieldReader r(value, "项目图标");
    const Json* image = r.member("image");
    const Json* emoji = r.member("emoji");
    // True when both or neither are present. member treats null as missing, so a null image beside
    // an emoji object reads as the emoji.
    if ((image != nullptr) == (emoji != nullptr))
        throw PreferencesDecodeError("Invalid number of keys found, expected one.");
    ProjectIcon icon;
    icon.kind = image ? Kind::image : Kind::emoji;
    icon.value = FieldReader(image ? *image : *emoji, "项目图标").requiredText("_0");
    return icon;
}

} // namespace tovak
