#pragma once
// The body text of word-processor documents for the sentence-by-sentence comparison: the text is
// read from the document archive in memory (OOXML "word/document.xml", OpenDocument
// "content.xml"), one sentence per line, so that git's line diff marks added and removed
// sentences. Legacy Word and RTF files are recognised but not read (no reader for them here), so
// they take the "cannot compare" path.
//
// A document is input from the repository: the archive is opened from memory, at most
// `maximumEntries` entries are looked at, the body entry is inflated only up to
// `maximumBodyBytes` whatever its header claims, and an XML body with a document type
// declaration is refused, so no entity is ever expanded and nothing is fetched.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovak {

enum class DocumentType { officeOpenXML, word97, rtf, openDocument };

namespace documenttext {

inline constexpr size_t maximumEntries = 4096;
inline constexpr size_t maximumBodyBytes = 32u << 20;
inline constexpr size_t maximumArchiveBytes = 64u << 20;

// By the lower-cased extension: docx, dotx, docm; doc; rtf; odt.
std::optional<DocumentType> documentType(std::string_view path);
// Whether the type's body text is read here (OOXML and OpenDocument).
bool readable(DocumentType type);
// One sentence per line, each ended by LF; a text without anything but blanks gives "\n".
std::string sentenceLines(std::string_view text);
// The plain body text of a document's bytes (paragraphs separated by LF, a line break inside a
// paragraph as U+2028), or nothing when the type is not read, the archive is damaged or too large.
std::optional<std::string> plainText(std::string_view bytes, DocumentType type);
// sentenceLines of the file's body text, or nothing.
std::optional<std::string> bodyText(const std::string& file, std::string_view path);
// "文字对比" is offered for these types, read or not (the unread ones explain why).
bool offersTextComparison(std::string_view path);

} // namespace documenttext
} // namespace tovak

namespace tovak {
class FileDiff;
namespace documenttext {
// The height the read-only diff view of a sentence diff is given: 22 per display line, 34 per
// section and 56 more; 56 without sections. Unified, a row counts one line when both cells hold
// the same unchanged line, else one per present cell.
double estimatedHeight(const FileDiff& diff, bool unified);
} // namespace documenttext
} // namespace tovak
