#include "Tovak/terminal/TerminalStreamScanner.h"

#include <cstring>

namespace tovak {

void TerminalStreamScanner::reset() {
    state_ = State::ground;
    params_.clear();
    stringLength_ = 0;
    bracketedPaste_ = false;
}

void TerminalStreamScanner::finishCsi(char final) {
    if ((final == 'h' || final == 'l') && !params_.empty() && params_[0] == '?') {
        size_t pos = 1;
        while (pos <= params_.size()) {
            size_t end = params_.find(';', pos);
            if (end == std::string::npos) end = params_.size();
            if (params_.compare(pos, end - pos, "2004") == 0) bracketedPaste_ = final == 'h';
            pos = end + 1;
        }
    }
    params_.clear();
}

size_t TerminalStreamScanner::scan(std::string_view chunk) {
    // Where the string sequence open at the end of the chunk began, counted in this chunk.
    size_t stringStart = 0;
    bool stringFromEarlier = state_ == State::string || state_ == State::stringEscape;
    for (size_t i = 0; i < chunk.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(chunk[i]);
        switch (state_) {
        case State::ground: {
            // 8-bit C1 introducers are not looked for: in UTF-8 output those bytes continue characters.
            // Plain text is skipped in one step up to the next ESC.
            const void* escape = std::memchr(chunk.data() + i, 0x1B, chunk.size() - i);
            if (!escape) {
                i = chunk.size();
                continue;
            }
            i = static_cast<size_t>(static_cast<const char*>(escape) - chunk.data());
            state_ = State::escape;
            break;
        }
        case State::escape:
            if (c == '[') {
                state_ = State::csi;
                params_.clear();
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                state_ = State::string;
                stringStart = i - (i > 0 ? 1 : 0);
                stringFromEarlier = i == 0;
                stringLength_ = 2;
            } else if (c == 'c') {
                reset(); // RIS
            } else if (c == 0x1B) {
                state_ = State::escape;
            } else if (c >= 0x20 && c < 0x30) {
                // An intermediate byte (charset designation and the like): its final byte follows.
            } else {
                state_ = State::ground;
            }
            break;
        case State::csi:
            if (c >= 0x40 && c <= 0x7E) {
                finishCsi(static_cast<char>(c));
                state_ = State::ground;
            } else if (c == 0x1B) {
                params_.clear();
                state_ = State::escape;
            } else if (c == 0x18 || c == 0x1A) {
                params_.clear();
                state_ = State::ground;
            } else if (c >= 0x20) {
                // Only private modes (CSI ? … h / l) matter here; other parameters are not kept.
                if (params_.empty() ? c == '?' : params_[0] == '?' && params_.size() < 256) params_ += static_cast<char>(c);
            }
            break;
        case State::string:
            ++stringLength_;
            if (c == 0x07 || c == 0x18 || c == 0x1A) state_ = State::ground;
            else if (c == 0x1B) state_ = State::stringEscape;
            break;
        case State::stringEscape:
            ++stringLength_;
            state_ = c == 0x1B ? State::stringEscape : State::ground;
            if (c == '[') state_ = State::csi, params_.clear();
            break;
        }
    }
    // The held bytes come back at the front of the next chunk and are scanned again from the
    // ground state they started in.
    if ((state_ == State::string || state_ == State::stringEscape) && !stringFromEarlier &&
        stringLength_ <= holdLimit) {
        state_ = State::ground;
        stringLength_ = 0;
        return stringStart;
    }
    if (state_ == State::escape && !chunk.empty() && static_cast<unsigned char>(chunk.back()) == 0x1B) {
        state_ = State::ground; // a lone ESC may begin a string sequence: keep it with what follows
        return chunk.size() - 1;
    }
    return chunk.size();
}

} // namespace tovak
