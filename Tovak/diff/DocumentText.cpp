/*
 * Turns a word-processor file into lines that a line diff can compare. bodyText picks the type
 * from the path, reads the file within a size bound and passes the bytes to plainText, which
 * inflates the one body entry in memory and walks its XML with the element names of that format;
 * sentenceLines then cuts the result into trimmed sentences. A failure at any step gives nothing,
 * not partial text. estimatedHeight stands apart and adds up the display lines of a finished diff.
 */
#include "Tovak/diff/DocumentText.h"

#include "TovakCore/base/FileIO.h"

#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tovak::documenttext {
namespace {

// Works on the last path component, so a dot in a folder name does not count: "a.b/readme" has no
// extension.
std::string lowerExtension(std::string_view path) {
    const std::string name = lastPathComponent(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Discarding closes the archive without trying to write anything back.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The entry inflated, stopping at the cap: a header's size is the archive's word, not a promise.
std::optional<std::string> readEntry(std::string_view bytes, const char* name) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership with the caller: libzip neither copies nor frees the buffer, so
    // `bytes` must stay valid until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return std::nullopt;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        // A successful open hands the source to the archive; after a failed one it still belongs
        // to us.
        zip_source_free(source);
        return std::nullopt;
    }
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    if (entries < 0 || static_cast<size_t>(entries) > maximumEntries) return std::nullopt;
    const zip_int64_t index = zip_name_locate(archive.get(), name, 0);
    if (index < 0) return std::nullopt;
    // Declared after the archive, so it is destroyed first and the entry is closed while its
    // archive is still open.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) return std::nullopt;
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // Checked before appending, so the output never grows past the cap; a body of exactly
        // maximumBodyBytes still passes.
        if (out.size() + static_cast<size_t>(n) > maximumBodyBytes) return std::nullopt;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Paragraph and break elements of the two formats, by qualified name.
struct Vocabulary {
    // Names include their prefix. An empty one means the format has no such element; an empty
    // `text` means that all characters inside the body count.
    QLatin1StringView paragraph, heading, text, tab, lineBreak, space, body;
};
const Vocabulary ooxml{QLatin1StringView("w:p"), QLatin1StringView(), QLatin1StringView("w:t"), QLatin1StringView("w:tab"),
                       QLatin1StringView("w:br"), QLatin1StringView(), QLatin1StringView("w:body")};
const Vocabulary odf{QLatin1StringView("text:p"), QLatin1StringView("text:h"), QLatin1StringView(), QLatin1StringView("text:tab"),
                     QLatin1StringView("text:line-break"), QLatin1StringView("text:s"), QLatin1StringView("office:text")};

std::optional<std::string> xmlText(const std::string& xml, const Vocabulary& v) {
    // fromRawData does not copy, so `xml` must outlive the reader.
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
    QString out;
    int inBody = 0;
    int inText = 0;          // inside w:t (OOXML keeps text only there)
    bool paragraphOpen = false;
    auto isParagraph = [&](QStringView name) { return name == v.paragraph || (!v.heading.isEmpty() && name == v.heading); };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD: return std::nullopt;  // never expand what a document declares
        // Predefined entities such as &amp; arrive as ordinary characters; this token stands for a
        // reference the reader could not resolve.
        case QXmlStreamReader::EntityReference: return std::nullopt;
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.qualifiedName();
            if (name == v.body) ++inBody;
            if (!inBody) break;
            if (isParagraph(name)) {
                // The flag stays true once a paragraph has been seen, so it records "not the
                // first" and keeps empty paragraphs. "A", "" and "B" give "A\n\nB", with no LF at
                // the end.
                if (paragraphOpen || !out.isEmpty()) out += u'\n';
                paragraphOpen = true;
            } else if (!v.text.isEmpty() && name == v.text) {
                ++inText;
            } else if (name == v.tab) {
                out += u'\t';
            } else if (name == v.lineBreak) {
                out += QChar(0x2028);
            } else if (!v.space.isEmpty() && name == v.space) {
                const int count = reader.attributes().value(QLatin1StringView("text:c")).toInt();
                // A missing or unreadable count parses as 0 and becomes one space; the upper bound
                // stops a huge count from inflating the text.
                out += QString(std::clamp(count, 1, 1024), u' ');
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringView name = reader.qualifiedName();
            if (name == v.body && inBody) --inBody;
            if (!v.text.isEmpty() && name == v.text && inText) --inText;
            break;
        }
        case QXmlStreamReader::Characters:
            // In OOXML this drops the whitespace between elements, which is not document text.
            if (inBody && (v.text.isEmpty() || inText)) out += reader.text();
            break;
        default: break;
        }
    }
    // Malformed or truncated XML also ends the loop; without this check, the text read so far
    // would pass for the whole document.
    if (reader.hasError()) return std::nullopt;
    return out.toStdString();
}

// The ASCII full stop is left out, so "3.14" or "e.g." is not split.
bool isSentenceEnd(char32_t c) {
    return c == U'。' || c == U'！' || c == U'？' || c == U'；' || c == U'!' || c == U'?';
}

} // namespace

std::optional<DocumentType> documentType(std::string_view path) {
    const std::string ext = lowerExtension(path);
    if (ext == "docx" || ext == "dotx" || ext == "docm") return DocumentType::officeOpenXML;
    if (ext == "doc") return DocumentType::word97;
    if (ext == "rtf") return DocumentType::rtf;
    if (ext == "odt") return DocumentType::openDocument;
    return std::nullopt;
}

bool readable(DocumentType type) { return type == DocumentType::officeOpenXML || type == DocumentType::openDocument; }

bool offersTextComparison(std::string_view path) { return documentType(path).has_value(); }

// Works on code points so that one comparison recognises a full-width mark. Line breaks are first
// unified to LF and one is added after each sentence end, then blank pieces are dropped: "A！
// B\r\n\r\nC" becomes "A！\nB\nC\n".
std::string sentenceLines(std::string_view text) {
    const std::u32string in = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
    std::u32string split;
    split.reserve(in.size() + 16);
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (c == U'\r') {
            // CRLF counts as one break.
            if (i + 1 < in.size() && in[i + 1] == U'\n') ++i;
            c = U'\n';
        }
        if (c == 0x2028 || c == 0x2029 || c == 0x0B) c = U'\n';
        split.push_back(c);
        if (isSentenceEnd(c)) split.push_back(U'\n');
    }
    std::string out;
    size_t start = 0;
    // The `<=` lets the last piece through when no LF follows it; start then moves past the size
    // and ends the loop.
    while (start <= split.size()) {
        size_t end = split.find(U'\n', start);
        if (end == std::u32string::npos) end = split.size();
        size_t a = start, b = end;
        while (a < b && (split[a] == U' ' || split[a] == U'\t')) ++a;
        while (b > a && (split[b - 1] == U' ' || split[b - 1] == U'\t')) --b;
        if (b > a) {
            if (!out.empty()) out += '\n';
            out += QString::fromStdU32String(split.substr(a, b - a)).toStdString();
        }
        start = end + 1;
    }
    out += '\n';
    return out;
}

std::optional<std::string> plainText(std::string_view bytes, DocumentType type) {
    // The size is tested here too, since bytes can come in without passing through bodyText.
    if (!readable(type) || bytes.size() > maximumArchiveBytes) return std::nullopt;
    const bool word = type == DocumentType::officeOpenXML;
    auto xml = readEntry(bytes, word ? "word/document.xml" : "content.xml");
    if (!xml) return std::nullopt;
    return xmlText(*xml, word ? ooxml : odf);
}

std::optional<std::string> bodyText(const std::string& file, std::string_view path) {
    const auto type = documentType(path);
    // Decided from the path alone, so a file of an unread type is never opened.
    if (!type || !readable(*type)) return std::nullopt;
    const BoundedRead read = readFileBounded(file, maximumArchiveBytes);
    if (!read.ok()) return std::nullopt;
    auto text = plainText(read.data, *type);
    if (!text) return std::nullopt;
    return sentenceLines(*text);
}

} // namespace tovak::documenttext

#include "Tovak/diff/SideBySideDisplayBudget.h"

namespace tovak::documenttext {

// The plan needs shared ownership, hence the copy of the diff. One section with two unchanged rows
// and one changed pair has 4 lines when unified, so 88 + 90 = 178; side by side it has 3, so 66 +
// 90 = 156.
double estimatedHeight(const FileDiff& diff, bool unified) {
    const auto plan = SideBySideDisplayBudget::plan(std::make_shared<const FileDiff>(diff), 100000);
    if (plan.sections.empty()) return 56;
    double lines = 0;
    for (const auto& section : plan.sections)
        for (const DiffRow& row : section.rows) {
            if (!unified) {
                lines += 1;
                continue;
            }
            const bool same = row.old && row.new_ && row.old->line->id == row.new_->line->id && !row.old->isChange();
            lines += same ? 1 : (row.old ? 1 : 0) + (row.new_ ? 1 : 0);
        }
    return 22 * lines + 12 + 34 * double(plan.sections.size()) + 28 + 16;
}

} // namespace tovak::documenttext
