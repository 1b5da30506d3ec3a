/*
 * Compiles a pattern once with PCRE2 and runs it over subjects given as bytes, turning the
 * library's offsets into byte ranges. Both search and fullMatch go through runMatch with match
 * data made for that one call; the compiled code and the match context are set up in the
 * constructor and only read afterwards. findAll steps search across the subject, and replaceAll
 * builds its output from the matches findAll returns. No match comes back as an empty result or
 * false, while any other engine error is thrown as RegexError.
 */
#include "TovakCore/base/Regex.h"

// Must be defined before the header is included: it binds the unsuffixed pcre2 names to the 8-bit
// library, so every length and offset here counts bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace tovak {

struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    bool jit = false;
    // Either pointer can be null here: when the pattern does not compile, the constructor throws
    // and this runs before the context exists.
    ~Impl() {
        if (context) pcre2_match_context_free(context);
        if (code) pcre2_code_free(code);
    }
};

namespace {

std::string errorText(int code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(code, buffer, sizeof buffer);
    return reinterpret_cast<const char*>(buffer);
}

// Each thread gets its own JIT stack, grown on demand up to 16 MiB: a JIT stack must never be
// shared by two matches at once, and the default 32 KiB gives up on long subjects.
pcre2_jit_stack* threadJitStack(void*) {
    struct Holder {
        pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr);
        ~Holder() { if (stack) pcre2_jit_stack_free(stack); }
    };
    // Created on a thread's first match that asks for it and freed when the thread ends. If
    // creation failed, PCRE2 takes the null as a request for its small default stack.
    thread_local Holder holder;
    return holder.stack;
}

int runMatch(const pcre2_code* code, pcre2_match_context* context, std::string_view subject, size_t start,
             uint32_t options, pcre2_match_data* data) {
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, options, data, context);
    // Only an exhausted JIT stack is tried again. Other negative codes, no match among them, go
    // back to the caller as they are.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // The interpreter keeps its backtracking on the heap, under the context's limits.
        rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                         options | PCRE2_NO_JIT, data, context);
    }
    return rc;
}

struct MatchData {
    pcre2_match_data* data;
    // Sized from the pattern: one offset pair for the whole match and one for each capture group,
    // so a result always fits.
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
};

} // namespace

Regex::Regex(std::string_view pattern, unsigned options) : impl_(std::make_unique<Impl>()) {
    // The class's own option bits are mapped to PCRE2's one by one; bits other than the four
    // tested below have no effect.
    uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options & caseInsensitive) flags |= PCRE2_CASELESS;
    if (options & multiline) flags |= PCRE2_MULTILINE;
    if (options & dotAll) flags |= PCRE2_DOTALL;
    if (options & extended) flags |= PCRE2_EXTENDED;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The length is passed, so the pattern needs no terminating zero. On failure offset is the
    // byte position in the pattern where compiling stopped.
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
    if (!impl_->code) {
        throw RegexError("invalid pattern at " + std::to_string(offset) + ": " + errorText(error));
    }
    // A failure here is no error: pcre2_match uses the interpreter for a pattern without JIT code.
    impl_->jit = pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE) == 0;
    impl_->context = pcre2_match_context_create(nullptr);
    // Bounded work per match: a pathological pattern and subject end in an error, never a hang.
    pcre2_set_match_limit(impl_->context, 50'000'000);
    // The depth and heap limits bind the interpreter only, so they matter for patterns without JIT
    // code and for the second attempt in runMatch.
    pcre2_set_depth_limit(impl_->context, 10'000'000);
    pcre2_set_heap_limit(impl_->context, 256 * 1024); // KiB
    // The callback is asked during each match, on the matching thread, which lets one shared
    // context serve many threads with separate stacks.
    pcre2_jit_stack_assign(impl_->context, threadJitStack, nullptr);
}

// Defaulted here rather than in the header because unique_ptr can delete Impl only where it is
// complete. A moved-from Regex holds no Impl, so it may only be destroyed or assigned to.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::search(std::string_view subject, size_t start) const {
    // A start equal to the size is allowed, since an empty match can still be found at the very
    // end.
    if (start > subject.size()) return std::nullopt;
    MatchData md(impl_->code);
    // The whole subject is passed with an offset, not cut at start, so lookbehind, \b and ^ still
    // see the text before it.
    int rc = runMatch(impl_->code, impl_->context, subject, start, 0, md.data);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw RegexError("match failed: " + errorText(rc));
    // The count covers every group in the pattern, also those that took no part: (a)|(b) on "b"
    // gives {0,1}, {npos,0}, {0,1}.
    uint32_t pairs = pcre2_get_ovector_count(md.data);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
    Match m;
    m.groups.resize(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
        if (ov[2 * i] == PCRE2_UNSET) m.groups[i] = {std::string_view::npos, 0};
        else m.groups[i] = {ov[2 * i], ov[2 * i + 1] - ov[2 * i]};
    }
    return m;
}

bool Regex::fullMatch(std::string_view subject) const {
    MatchData md(impl_->code);
    // Anchoring both ends inside the engine makes it backtrack until a match reaches the end. a|ab
    // fully matches "ab" this way, although search would stop at "a".
    int rc = runMatch(impl_->code, impl_->context, subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, md.data);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) throw RegexError("match failed: " + errorText(rc));
    return true;
}

std::vector<Regex::Match> Regex::findAll(std::string_view subject) const {
    std::vector<Match> out;
    size_t pos = 0;
    // Runs up to and including the end position. For a* on "baac" the matches as {offset, length}
    // are {0,0}, {1,2}, {3,0} and {4,0}; the last one ends the loop.
    while (pos <= subject.size()) {
        auto m = search(subject, pos);
        if (!m) break;
        size_t end = m->end();
        if (end == m->start()) {
            // Empty match: step over one whole character so the next search makes progress.
            if (end >= subject.size()) { out.push_back(std::move(*m)); break; }
            size_t next = end + 1;
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
            out.push_back(std::move(*m));
            pos = next;
        } else {
            out.push_back(std::move(*m));
            pos = end;
        }
    }
    return out;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
    std::string out;
    size_t last = 0;
    for (const Match& m : findAll(subject)) {
        out.append(subject.substr(last, m.start() - last));
        for (size_t i = 0; i < replacement.size(); ++i) {
            char c = replacement[i];
            if (c == '$' && i + 1 < replacement.size()) {
                char d = replacement[i + 1];
                if (d >= '0' && d <= '9') {
                    // Only one digit is read, so "$12" is group 1 followed by a literal "2". "$0"
                    // inserts the whole match, and a group that is absent or took no part inserts
                    // nothing.
                    out.append(m.group(static_cast<size_t>(d - '0'), subject));
                    ++i;
                    continue;
                }
                if (d == '{') {
                    size_t close = replacement.find('}', i + 2);
                    if (close != std::string_view::npos) {
                        std::string_view name = replacement.substr(i + 2, close - i - 2);
                        int g = groupNumber(name);
                        // An unknown name inserts nothing, yet the whole "${name}" is still
                        // consumed.
                        if (g >= 0) out.append(m.group(static_cast<size_t>(g), subject));
                        i = close;
                        continue;
                    }
                }
                if (d == '$') { out.push_back('$'); ++i; continue; }
            }
            // A "$" at the end, before any other character, or in a "${" with no closing brace is
            // copied literally.
            out.push_back(c);
        }
        last = m.end();
    }
    out.append(subject.substr(last));
    return out;
}

size_t Regex::groupCount() const {
    uint32_t count = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

int Regex::groupNumber(std::string_view name) const {
    // Copied because PCRE2 wants a zero-terminated name, which a string_view does not promise.
    std::string n(name);
    int r = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
    // Negative codes cover an unknown name and also a name shared by several groups.
    return r < 0 ? -1 : r;
}

std::string Regex::escape(std::string_view literal) {
    std::string out;
    for (char c : literal) {
        // The blank and "#" matter only under the extended option, and "-" only inside a character
        // class; a backslash before them is harmless elsewhere.
        if (std::string_view("\\^$.|?*+()[]{}-/#").find(c) != std::string_view::npos || c == ' ') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

} // namespace tovak
