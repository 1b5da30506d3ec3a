#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TovakCore/code/Outline.h"
#include "TovakCore/code/Tokenizer.h"

namespace tovak {

// Reads one JavaScript or TypeScript file's tokens (also Vue and Svelte files) into a FileOutline by
// local token patterns and bracket pairs, without a syntax tree: any input yields an outline.
// Used once per file: collectModuleSyntax(), collectDefinitions(), collectUses(), in this order.
class JavaScriptOutliner {
public:
    // What an open "{" stands for.
    struct Context {
        enum class Kind { classBody, object, block };
        Kind kind = Kind::block;
        std::optional<std::string> name; // the class name; the object's name when it has one
    };
    struct ContextEntry {
        int end; // index of the closing "}"
        Context context;
    };
    using ContextStack = std::vector<ContextEntry>;

    JavaScriptOutliner(const std::vector<SourceToken>& tokens, std::string path, bool jsx);

    void collectModuleSyntax();
    void collectDefinitions();
    void collectUses();

    FileOutline outline;

    // Token tests: an index outside the token list matches nothing.
    const std::string* identifier(int i) const;
    bool isPunct(std::string_view text, int i) const;
    bool isString(int i) const;
    std::optional<std::pair<TypeChain, int>> memberChain(int i) const;
    int partner(int i) const { return i >= 0 && i < count_ ? partner_[i] : -1; }

    // Tokens looked at so far (every test and every read of a token counts one), so tests can hold
    // the outliner to time linear in its input without timing it.
    size_t steps() const { return steps_; }

    // The comma-separated parts of the bracket list opened at `open`, as half-open index ranges.
    std::vector<std::pair<int, int>> argumentSegments(int open) const;
    CodeParameters parameters(int open) const;
    CallArguments callArguments(int open) const;
    std::optional<int> bodyBrace(int start) const;
    Context context(int brace) const;

private:
    struct Naming {
        std::string name;
        std::optional<std::string> container;
        int nameIndex = 0;
        bool method = false;
    };

    const SourceToken& at(int i) const {
        ++steps_;
        return tokens_[i];
    }
    bool isFirstOnLine(int i) const { return i >= 0 && i < count_ && at(i).firstOnLine; }
    // The token at i is ";", first on its line, or past the end.
    bool endsStatement(int i) const { return i >= count_ || isPunct(";", i) || isFirstOnLine(i); }
    int lineOf(int i) const { return tokens_[i].line; }
    // The ">" that closes the "<" at `open`, nested pairs counted, within `window` tokens after it.
    int closingAngle(int open, int window) const;
    int lastIndex() const { return count_ - 1; }

    // Definitions pass.
    void classDefinition(int c);
    void memberDefinition(int i, const ContextStack& contexts);
    void functionDefinition(int a, const ContextStack& contexts);
    void arrowFunction(int i, const ContextStack& contexts);
    std::optional<Naming> assignedName(int s, const ContextStack& contexts) const;
    std::optional<std::pair<std::string, int>> wrappedName(int s) const;
    std::optional<std::string> callbackName(int s) const;
    // The name of a function with no assigned name: the call it is wrapped in, else the callback
    // it is passed as; nothing inside another definition. `wrapped` tells which.
    std::optional<Naming> unassignedName(int s, bool& wrapped) const;
    // The last token of the expression that begins at s.
    int expressionEnd(int s) const;
    // The same for an expression already begun before k (a line break may end it at k).
    int continuedEnd(int k) const;
    // The declared name in `const name: Type = ...` for the "=" at `equals`.
    std::optional<int> annotatedName(int equals) const;
    // The field name in `field: Type = ...` for the "=" at `equals`.
    std::optional<int> typedFieldName(int equals, const ContextStack& contexts) const;
    // The ")" of an arrow's parameters when a return annotation stands before its "=>".
    std::optional<int> returnAnnotationClose(int arrow) const;
    bool isTypeOperator(int i) const;
    // The token at i leaves a type open, so a "{" after it is an object type.
    bool continuesType(int i) const;
    const std::vector<int>& scanStops() const;
    static std::optional<std::string> enclosingName(const ContextStack& contexts);
    void addDefinition(FileOutline::Definition definition);
    bool insideDefinition(int index) const;

    // Module pass, aliases and member types.
    void importStatement(int a);
    void exportStatement(int a);
    void requireBinding(int r);
    void moduleExportsAssignment(int x);
    void exportsAssignment(const std::string& name, int v);
    void bindingAlias(int a);
    void typedField(const std::string& className, const std::string& member, int colon);
    void constructorProperties(int s, int e, const std::string& className);
    std::optional<std::pair<std::string, int>> moduleSpecifier(int s) const;
    std::vector<std::pair<std::string, std::string>> specifierList(int s, int e) const;
    std::vector<std::pair<std::string, std::string>> destructuredNames(int s, int e);
    std::optional<std::string> enclosingClassName(int index) const;
    TypeChain dottedChain(int i, int* lastIdentifier = nullptr) const;

    const std::vector<SourceToken>& tokens_;
    const int count_;
    std::string path_;
    bool jsx_;
    std::vector<int> partner_;
    // For each token, the innermost matched bracket that holds it (-1 at the top level).
    std::vector<int> opener_;
    std::vector<char> declared_;
    std::vector<char> skipped_;
    std::unordered_map<int, std::string> classBodies_;
    std::unordered_map<int, std::string> objectNames_;
    // Prefix maximum of body upper bounds keyed by body lower bound (a Fenwick tree), so the test
    // "does an earlier definition's body hold this index" stays logarithmic in big bundles.
    std::vector<int> bodyReach_;
    // Worked out on first need, once per file (see scanStops() and continuedEnd()).
    mutable std::vector<int> scanStops_;
    mutable std::vector<int> expressionEnds_;
    mutable size_t steps_ = 0;
};

} // namespace tovak
