/*
 * Reads a release feed and picks the newest entry that offers both an archive and its checksum.
 * `latest` parses the body and hands each object to `fromJson`, which gives nothing for an
 * unusable one; the rest are compared by number through `isNewer`. An unusable release is skipped,
 * while an entry that is not an object rejects the whole feed.
 */
#include "Tovak/shell/AppRelease.h"

#include "TovakCore/base/Text.h"

#include <QUrl>

#include <charconv>

namespace tovak {

namespace {

constexpr std::string_view archiveSuffix = ".tar.gz";
constexpr std::string_view notesHeading = "## 这一版有什么";

// Takes an optional sign and digits that fill the whole text: "+7" gives 7 and "007" gives 7,
// while "", "+" and "1a" give nothing.
std::optional<std::int64_t> decimal(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    // `from_chars` reads a leading minus but refuses a plus, so the plus is removed first. The
    // digit test above ensures the text is not empty.
    if (text.front() == '+') text.remove_prefix(1);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits fails here and gives nothing instead of wrapping.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Requires a scheme, so a relative address is refused. Returns the string as it was given, not a
// form rewritten by `QUrl`.
std::optional<std::string> validURL(const Json* value) {
    if (!value || !value->stringPtr()) return std::nullopt;
    QUrl url(QString::fromStdString(*value->stringPtr()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return *value->stringPtr();
}

} // namespace

std::optional<AppRelease::VersionNumbers> AppRelease::versionNumbers(std::string_view text) {
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    std::vector<std::string_view> pieces = splitView(text, ".");
    if (pieces.size() != 3) return std::nullopt;
    VersionNumbers numbers{};
    for (size_t i = 0; i < 3; ++i) {
        auto value = decimal(pieces[i]);
        if (!value) return std::nullopt;
        numbers[i] = *value;
    }
    return numbers;
}

bool AppRelease::isNewer(std::string_view candidate, std::string_view current) {
    auto a = versionNumbers(candidate);
    auto b = versionNumbers(current);
    // Arrays compare from the first number on, so 2.0.0 is newer than 1.9.9.
    return a && b && *b < *a;
}

std::optional<AppRelease> AppRelease::fromJson(const Json& object) {
    const Json::Object* members = object.objectPtr();
    if (!members || members->empty()) return std::nullopt;
    if (object.boolAt("draft") == true) return std::nullopt;
    auto tag = object.stringAt("tag_name");
    if (!tag || !versionNumbers(*tag)) return std::nullopt;

    struct Asset {
        std::string name;
        std::string url;
    };
    std::vector<Asset> assets;
    if (const Json* list = object.find("assets"); list && list->arrayPtr()) {
        for (const Json& asset : *list->arrayPtr()) {
            auto name = asset.stringAt("name");
            auto url = validURL(asset.find("browser_download_url"));
            // An asset lacking a name or a valid address is dropped here, so it can serve neither
            // as archive nor as checksum.
            if (name && url) assets.push_back({*name, *url});
        }
    }
    auto archive = std::find_if(assets.begin(), assets.end(), [](const Asset& a) { return endsWith(a.name, archiveSuffix); });
    if (archive == assets.end()) return std::nullopt;
    std::string checksumName = archive->name + ".sha256";
    // The name must match exactly: "a.tar.gz" needs "a.tar.gz.sha256". That name does not end in
    // the archive suffix, so a checksum is never taken for the archive.
    auto checksum = std::find_if(assets.begin(), assets.end(), [&](const Asset& a) { return a.name == checksumName; });
    if (checksum == assets.end()) return std::nullopt;

    AppRelease release;
    release.version = startsWith(*tag, "v") ? tag->substr(1) : *tag;
    release.archiveURL = archive->url;
    release.checksumURL = checksum->url;
    release.pageURL = validURL(object.find("html_url"));
    std::string body = object.stringAt("body").value_or("");
    // Keeps just the text after the heading; a body without the heading is kept whole.
    if (size_t heading = body.find(notesHeading); heading != std::string::npos) {
        body = body.substr(heading + notesHeading.size());
    }
    release.notes = std::string(trimWhitespaceAndNewlines(body));
    return release;
}

std::optional<AppRelease> AppRelease::latest(std::string_view body) {
    auto json = Json::parse(body);
    if (!json || !json->arrayPtr()) return std::nullopt;
    for (const Json& item : *json->arrayPtr()) {
        if (!item.isObject()) return std::nullopt;
    }
    std::optional<AppRelease> chosen;
    for (const Json& item : *json->arrayPtr()) {
        auto release = fromJson(item);
        if (!release) continue;
        // Every usable entry is compared, so the feed need not be sorted.
        if (!chosen || isNewer(release->version, chosen->version)) chosen = std::move(release);
    }
    return chosen;
}

} // namespace tovak
