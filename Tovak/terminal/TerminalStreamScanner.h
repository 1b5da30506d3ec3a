#pragma once
// Follows the escape-sequence structure of a terminal's output across chunks, for the two things
// the emulator engine does not give us: whether the program switched bracketed paste on (DEC
// private mode 2004, which the engine applies but does not report), and where a chunk ends inside
// a string sequence (OSC, DCS, APC, PM, SOS). The engine drops a string that arrives in two
// writes, so the emulator holds such a tail back and feeds it with the next chunk.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovak {

class TerminalStreamScanner {
public:
    // A string sequence longer than this is passed on in pieces rather than held back whole.
    static constexpr size_t holdLimit = 1 << 20;

    // Scans the chunk; returns how many of its bytes can be fed now (the rest starts a string
    // sequence that is not complete yet).
    size_t scan(std::string_view chunk);
    // Forgets everything, as a hard reset of the terminal does.
    void reset();

    bool bracketedPaste() const { return bracketedPaste_; }

private:
    enum class State { ground, escape, csi, string, stringEscape };
    void finishCsi(char final);

    State state_ = State::ground;
    std::string params_;      // parameter and intermediate bytes of the CSI being read
    size_t stringLength_ = 0; // bytes of the string sequence being read, from its introducer
    bool bracketedPaste_ = false;
};

} // namespace tovak
