#pragma once
// The small values of the personal configuration that belong to other areas (appearance, diff
// layout, delivery kind, editor tab, quick-note hot key, project icon, theme id), with their
// stored forms. Kept together because each is a few fields and only the configuration needs all.
#include "TovakCore/base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

enum class TovakAppearance { system, light, dark };
std::string_view rawText(TovakAppearance appearance);
std::optional<TovakAppearance> appearanceFromRaw(std::string_view raw);

enum class DiffLayout { automatic, sideBySide, unified };
std::string_view rawText(DiffLayout layout);
std::optional<DiffLayout> diffLayoutFromRaw(std::string_view raw);

enum class DeliveryKind { push, gerrit, script };
std::string_view rawText(DeliveryKind kind);
std::optional<DeliveryKind> deliveryKindFromRaw(std::string_view raw);

// Theme ids as stored: the five catalogue themes; the retired ids read as the first one.
inline constexpr std::string_view defaultThemeID = "indigo";
std::optional<std::string> themeIDFromStored(std::string_view raw);

struct EditorTabState {
    std::string path;  // relative to the project root
    std::int64_t selectionLocation = 0;
    std::int64_t selectionLength = 0;
    double scrollOffset = 0;

    Json toJson() const;
    // "path" is required; the other three fall back to 0.
    static EditorTabState fromJson(const Json& value);
    friend bool operator==(const EditorTabState&, const EditorTabState&) = default;
};

// The global hot key of the quick-note panel; modifiers are the Carbon bits the design stores
// (control 0x1000, option 0x0800, shift 0x0200, command 0x0100).
struct IdeaHotKey {
    std::uint32_t keyCode = 103;
    std::uint32_t modifiers = 0x1800;
    std::string key = "F11";

    Json toJson() const;
    static IdeaHotKey fromJson(const Json& value);
    friend bool operator==(const IdeaHotKey&, const IdeaHotKey&) = default;
};

// A project icon the user chose: an image file name or an emoji. Stored as {"image":{"_0":…}}
// or {"emoji":{"_0":…}}.
struct ProjectIcon {
    enum class Kind { image, emoji };
    Kind kind = Kind::emoji;
    std::string value;

    Json toJson() const;
    static ProjectIcon fromJson(const Json& value);
    friend bool operator==(const ProjectIcon&, const ProjectIcon&) = default;
};

} // namespace tovak
