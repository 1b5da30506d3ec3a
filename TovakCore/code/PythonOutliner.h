#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TovakCore/code/Outline.h"
#include "TovakCore/code/Tokenizer.h"

namespace tovak {

// Reads one Python file's tokens into a FileOutline by logical lines and indentation: functions,
// methods, classes and lambda-valued names, imports, aliases, member types learned from self
// assignments, and the uses of names. Used once per file: readLines(), then collectUses().
class PythonOutliner {
public:
    PythonOutliner(const std::vector<SourceToken>& tokens, std::string path);

    void readLines();
    void collectUses();

    FileOutline outline;

    struct Line {
        int start;
        int end;
        int indent;
    };
    const std::vector<Line>& lines() const { return lines_; }

private:
    struct Scope {
        int indent;
        size_t definition;
        std::map<std::string, TypeChain> parameterTypes;
    };

    const std::string* identifier(int i) const;
    bool isPunct(std::string_view text, int i) const;
    bool isIdentifier(int i, std::string_view text) const;
    // The chain identifier ("." identifier)* at i and the index after it.
    std::optional<std::pair<TypeChain, int>> dottedName(int i) const;
    std::optional<int> matchingClose(int i) const;
    std::vector<std::pair<int, int>> argumentRanges(int i) const;

    void closeScopes(int indent, int nextLineStart);
    void readStatement(int i, int e, int lineEnd, int indent);
    void readFunction(int i, int lineEnd, int indent);
    void readClass(int i, int lineEnd, int indent);
    // The tokens i..e less the backslashes that continue lines.
    std::vector<int> withoutContinuations(int i, int e) const;
    void readImport(int i, int e);
    void readFromImport(int i, int e);
    void readSelfMember(int i);
    void readAssignment(int i, int e);
    void readDecorator(int i);
    CodeParameters readParameters(int open, bool methodRule) const;
    CallArguments callArguments(int open) const;
    std::optional<std::string> currentClass() const;

    const std::vector<SourceToken>& tokens_;
    std::string path_;
    std::vector<Line> lines_;
    std::vector<int> partner_;
    std::vector<char> declared_;
    std::vector<char> skipped_;
    std::vector<Scope> scopes_;
};

// Whether a text begins with an upper-case character (Unicode).
bool beginsWithUppercase(std::string_view text);

} // namespace tovak
