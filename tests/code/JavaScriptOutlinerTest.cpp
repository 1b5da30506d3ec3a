/*
 * Checks what the JavaScript and TypeScript outliner draws from small sources: definitions,
 * imports, exports, aliases, member types and uses. The tables run each source through ts() and
 * compare whole lists of printed lines, so order and repeats count as much as content. One test
 * drives JavaScriptOutliner by hand instead, from tokens through its three collecting passes, to
 * measure work rather than results. The path given with a source matters too, since its extension
 * decides whether markup is recorded as a render.
 */
#include "TovakCore/code/JavaScriptOutliner.h"
#include "tests/code/OutlineTestSupport.h"

#include <functional>

#include <gtest/gtest.h>

namespace tovak::test {
namespace {

// Outlines the text as a .ts file. Under that extension a tag such as <Row> is recorded as a plain
// reference, so sources with markup need a path of their own, as in the last test.
FileOutline ts(const std::string& source) { return outlined("src/app.ts", source); }

TEST(JavaScriptOutliner, ClassesAndMethods) {
    FileOutline o = ts("class A extends B.C { constructor(x) {} get v() { return 1 } set v(n) {} static async *gen() {} }");
    // A printed definition reads kind, name, first and last line, then parameters or, after a
    // colon, the base. The getter and the setter of v both appear under the same name and differ
    // only in their parameters.
    EXPECT_EQ(definitions(o), (Lines{"class A@1-1 : B.C", "method A.constructor@1-1 (x)", "method A.v@1-1 ()",
                                     "method A.v@1-1 (n)", "method A.gen@1-1 ()"}));

    // An empty list is a real expectation: nothing may be recorded. That holds for an unnamed
    // default class, for methods of interfaces and object types, for abstract methods without a
    // body and for #private methods. In parameter lists, decorators, modifiers and types are
    // dropped, a this parameter is left out, a destructuring pattern prints as {…} or […], and a ?
    // marks a parameter that is optional or has a default.
    struct Case {
        const char* source;
        Lines definitions;
        Lines exports;
    } cases[] = {
        {"const Foo = class extends Base {}", {"class Foo@1-1 : Base"}, {}},
        {"export default class Foo {}", {"class Foo@1-1"}, {"default = Foo"}},
        {"export default class {}", {}, {}},
        {"const api = { list() {}, async load(id, ...more) {} }", {"method api.list@1-1 ()", "method api.load@1-1 (id, ...rest)"}, {}},
        {"module.exports = { run() {} }", {"method run@1-1 ()"}, {"run = run"}},
        {"export default { run() {} }", {"method default.run@1-1 ()"}, {}},
        {"this.state = { reset() {} }", {"method reset@1-1 ()"}, {}},
        {"obj.settings = { reset() {} }", {"method settings.reset@1-1 ()"}, {}},
        {"class S { m(@Inject() svc: Service, private readonly repo: Repo, { a, b } = {}, [x] = [], opts?: Options) {} }",
         {"class S@1-1", "method S.m@1-1 (svc, repo, {…}?, […]?, opts?)"}, {}},
        {"class S { m(this: Window, e) {} }", {"class S@1-1", "method S.m@1-1 (e)"}, {}},
        {"interface I { run(): void }\ntype T = { run(): void }\nabstract class K { abstract run(): void; }",
         {"class K@3-3"}, {}},
        {"class P { #secret() {} }", {"class P@1-1"}, {}},
        {"class R { m(): { a: string } { return x } }", {"class R@1-1", "method R.m@1-1 ()"}, {}},
        {"class O { f(a: string): void;\n  f(a: any) {}\n}", {"class O@1-3", "method O.f@2-2 (a)"}, {}},
        {"class D {\n  @Get(':id')\n  find(id) {}\n}", {"class D@1-4", "method D.find@3-3 (id)"}, {}},
        // The type parameters after a class name are no heritage clause.
        {"class G<T extends Base> extends Real<T> {}", {"class G@1-1 : Real"}, {}},
        {"class H<T extends Base> {}", {"class H@1-1"}, {}},
        // An object type in a base's type arguments is not the class body.
        {"class V extends React.Component<{ start: number }> {\n  render() { return 1 }\n}",
         {"class V@1-3 : React.Component", "method V.render@2-2 ()"}, {}},
        {"class M extends mixin(A, B) {}", {"class M@1-1 : mixin"}, {}},
    };
    // The source is printed with a failure, which is the only way to tell which row went wrong.
    // The checks do not stop the loop, so one run shows all failing rows.
    for (const auto& c : cases) {
        FileOutline x = ts(c.source);
        EXPECT_EQ(definitions(x), c.definitions) << c.source;
        EXPECT_EQ(exports(x), c.exports) << c.source;
    }
    // Unbalanced brackets never stop the outliner.
    EXPECT_EQ(definitions(ts("class X { m( {}\nfunction ok() {}")), Lines{"function ok@2-2 ()"});
}

TEST(JavaScriptOutliner, ImportsAndExports) {
    // An import prints as the local name, the module and how it is bound; an export prints as the
    // public name, the local name and, for a re-export, its module. A statement that starts with
    // import type records nothing, but a type marker inside a mixed import does not hide the name,
    // so FC is listed. In import type from './t', the word type is itself the default import's
    // name. A require counts only when it initialises a declaration, so x = require('m') gives
    // nothing.
    struct Case {
        const char* source;
        Lines imports;
        Lines exports;
    } cases[] = {
        {"import React, { useState as useS, type FC } from 'react'",
         {"React <- react default", "useS <- react named:useState", "FC <- react named:FC"}, {}},
        {"import type { A } from './a'", {}, {}},
        {"import type A from './a'", {}, {}},
        {"import type from './t'", {"type <- ./t default"}, {}},
        {"import './styles.css'", {}, {}},
        {"const m = import('./lazy'); const u = import.meta.url", {}, {}},
        {"import * as path from 'path'", {"path <- path namespace"}, {}},
        {"import { default as X } from 'x'", {"X <- x default"}, {}},
        {"import fs = require('fs')", {"fs <- fs namespace"}, {}},
        {"import a; from 'm'", {}, {}},
        {"const { a, b: c } = require('m')", {"a <- m named:a", "c <- m named:b"}, {}},
        {"const x = require('m').y", {"x <- m named:y"}, {}},
        {"x = require('m')", {}, {}},
        {"export { a, b as c }", {}, {"a = a", "c = b"}},
        {"export { a as b } from './m'", {}, {"b = a from ./m"}},
        {"export * from './m'", {}, {"* = - from ./m *"}},
        {"export * as ns from './m'", {}, {"ns = - from ./m *"}},
        {"export default foo;", {}, {"default = foo"}},
        {"export default foo.bar", {}, {}},
        {"export default new Foo()", {}, {}},
        {"export const a = 1, b = 2", {}, {"a = a"}},
        {"export const { a } = obj", {}, {}},
        {"export function f() {}\nexport async function g() {}\nexport abstract class K {}\nexport interface I {}",
         {}, {"f = f", "g = g", "K = K"}},
        {"module.exports = { a, b: c, d() {}, e: 1, f: g.h }", {}, {"a = a", "b = c", "d = d", "e = e", "f = f"}},
        {"module.exports = handler;", {}, {"default = handler"}},
        {"module.exports = require('./impl')", {}, {"* = - from ./impl *"}},
        {"exports.run = run;", {}, {"run = run"}},
        {"exports.run = function () {}", {}, {"run = run"}},
        {"module.exports.x = y", {}, {"x = y"}},
    };
    // Imports and exports are both checked for each row, so a row about one of them also proves
    // that nothing slips into the other.
    for (const auto& c : cases) {
        FileOutline o = ts(c.source);
        EXPECT_EQ(imports(o), c.imports) << c.source;
        EXPECT_EQ(exports(o), c.exports) << c.source;
    }
    // An import statement records no use at all; an exported name assigned to exports is no use.
    EXPECT_TRUE(uses(ts("import { a } from 'm'")).empty());
    EXPECT_TRUE(uses(ts("exports.run = run;")).empty());
    // A module string further than 400 tokens from the import, or behind a ";", records nothing.
    std::string far = "import {";
    // Each round adds a name and a comma, two tokens, so 200 rounds put 400 tokens between the
    // opening brace and the module string.
    for (int i = 0; i < 200; ++i) far += " n" + std::to_string(i) + ",";
    EXPECT_TRUE(imports(ts(far + " z } from 'm'")).empty());
}

TEST(JavaScriptOutliner, AliasesAndMemberTypes) {
    // An alias is recorded when the right side is a plain dotted path, a call or a new expression;
    // the last two are marked (new). A trailing operator, as in a.b + 1, or a member read from a
    // call's result, as in f().z, records nothing. Destructuring gives one alias for each name,
    // with the property added to the path. A declared type wins over the initialiser, so x:
    // Foo.Bar = make() gives Foo.Bar and not make.
    struct Case {
        const char* source;
        Lines aliases;
    } cases[] = {
        {"const svc = new Service(db);", {"svc = Service (new)"}},
        {"const c = createClient();", {"c = createClient (new)"}},
        {"const s = store.state;", {"s = store.state"}},
        {"const h = this.handle.bind(this);", {"h = this.handle"}},
        {"const n = a.b + 1", {}},
        {"const y = f().z", {}},
        {"const { a, b } = config.values;", {"a = config.values.a", "b = config.values.b"}},
        {"const { a } = await load()", {}},
        {"const x: Foo.Bar = make();", {"x = Foo.Bar (new)"}},
        {"const y: string = 'a'", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(aliases(ts(c.source)), c.aliases) << c.source;
    // The path on the right side is already kept as the alias, so it must not be counted a second
    // time as a use.
    Lines storeUses = uses(ts("const s = store.state;"));
    EXPECT_TRUE(storeUses.empty());

    FileOutline o = ts("class S {\n"
                       "  repo2: Repo;\n"
                       "  count: number;\n"
                       "  constructor(private readonly store: db.Store, plain: X) { this.repo = new Repo(db) }\n"
                       "  method(a: A, b: B) {}\n"
                       "}");
    // Three sources feed this list: a typed field, a constructor parameter with a modifier, and an
    // assignment of new Repo to this.repo. The parameter plain has no modifier and so declares no
    // field, and count is left out because its type is the built-in number. The result is in order
    // of name, not of appearance in the source.
    EXPECT_EQ(memberTypes(o), (Lines{"S.repo: Repo", "S.repo2: Repo", "S.store: db.Store"}));
}

TEST(JavaScriptOutliner, FunctionNaming) {
    // A function without a name of its own takes one from what it is assigned to: a variable, an
    // object key, a class field or a member path. A callback at the top level is named after the
    // call that receives it, with a leading string argument kept, as in describe("adds"). The
    // callbacks nested in another function, such as those given to items.map and it, are left out.
    // Signatures without a body are skipped, so an overloaded function appears once, on the line
    // of its implementation.
    struct Case {
        const char* source;
        Lines definitions;
    } cases[] = {
        {"function outer() { function inner() {} const f = () => {}; items.map(x => x) }",
         {"function outer@1-1 ()", "function inner@1-1 ()", "function f@1-1 ()"}},
        {"export default function () {}", {"function default@1-1 ()"}},
        {"export default () => {}", {"function default@1-1 ()"}},
        {"function* gen(a, b = 1, ...rest) {}", {"function gen@1-1 (a, b?, ...rest)"}},
        {"const handler = async ({ id }, [first], opts?) => {}", {"function handler@1-1 ({…}, […], opts?)"}},
        {"const f = (a: number): Promise<void> => { return }", {"function f@1-1 (a)"}},
        {"const f = <T,>(x: T) => x", {"function f@1-1 (x)"}},
        {"const api = { get: (id) => fetch(id), remove: function () {} }", {"method api.get@1-1 (id)", "method api.remove@1-1 ()"}},
        {"const r = a ? b : () => c", {}},
        {"obj.run = function () {}", {"method obj.run@1-1 ()"}},
        {"Foo.prototype.run = function () {}", {"method Foo.run@1-1 ()"}},
        {"exports.run = () => {}", {"function run@1-1 ()"}},
        {"class K { m() { this.run = () => {} } }", {"class K@1-1", "method K.m@1-1 ()", "method run@1-1 ()"}},
        {"class C { handle = (e) => {} }", {"class C@1-1", "method C.handle@1-1 (e)"}},
        // A typed field is named by the field, not by its one-word type.
        {"class C { handler: Handler = (e) => {} }", {"class C@1-1", "method C.handler@1-1 (e)"}},
        {"describe('adds', () => { it('works', () => {}) })", {"function describe(\"adds\")@1-1 ()"}},
        {"setTimeout(() => { tick() }, 5)", {"function setTimeout(…) 回调@1-1 ()"}},
        {"if (x) (() => {})()", {}},
        {"const Button = memo((props) => props.x)", {"function Button@1-1"}},
        {"const Button = React.memo(function (props) { return 1 })", {"function Button@1-1"}},
        {"declare function f(): void;", {}},
        {"function over(a: string): void;\nfunction over(a: any) {}", {"function over@2-2 (a)"}},
        {"const inc = x => x + 1\nfoo()", {"function inc@1-1 (x)"}},
        {"const inc = x => x\n  + 1\nfoo()", {"function inc@1-2 (x)"}},
        // Function types are no functions: a typed parameter, a type alias, a class field's type.
        {"function run(project: (v: T, i: number) => R, n) { return 1 }", {"function run@1-1 (project, n)"}},
        {"type Handler = (e: Event) => void", {}},
        {"interface I { project: (v: T) => R }", {}},
        {"const f: () => void = () => {}", {"function f@1-1 ()"}},
        // Nested type arguments do not end the type parameter list at the first ">".
        {"export function connect<T, O extends Input<unknown>>(selector: (s: T) => O) { return 1 }",
         {"function connect@1-1 (selector)"}},
        // A default inside a destructuring pattern leaves the parameter required.
        {"function Panel({ items = [], onSelect }) {}", {"function Panel@1-1 ({…})"}},
        // A declared variable is named by itself, whatever its type's shape.
        {"const Btn: React.FC = () => null", {"function Btn@1-1 ()"}},
        {"const f: typeof other = (a) => a", {"function f@1-1 (a)"}},
        {"export const H: React.FC<Props> = ({ x }) => null", {"function H@1-1 ({…})"}},
        {"let g: keyof T | ((e: E) => void) = (e) => {}", {"function g@1-1 (e)"}},
        {"class C { btn: React.FC = () => null; h: typeof x = (e) => 1 }",
         {"class C@1-1", "method C.btn@1-1 ()", "method C.h@1-1 (e)"}},
        {"a.b = () => 1", {"method a.b@1-1 ()"}},
        // The look-back for a declaration ends at the statement: a function-type alias stays a type.
        {"declare const x: number;\ntype Fn<T> = (a: T) => void;", {}},
        {"export declare let y: string\nexport type Listener<E extends Event> = (e: E) => void", {}},
        // A return annotation is neither the arrow's parameters nor a function's body.
        {"const App = (): React.JSX.Element => { return null }", {"function App@1-1 ()"}},
        {"const find = (k: string): T | undefined => map.get(k)", {"function find@1-1 (k)"}},
        {"const mk = (): { a: number } => ({ a: 1 })", {"function mk@1-1 ()"}},
        {"const all = (): Promise<T[]> => go()", {"function all@1-1 ()"}},
        {"function f(): { a: number } {\n  return { a: 1 }\n}", {"function f@1-3 ()"}},
        {"function p(x): x is { a: 1 } {\n  return true\n}", {"function p@1-3 (x)"}},
        {"function r(): (a: number) => void {\n  return g\n}", {"function r@1-3 ()"}},
        {"export declare function hasLift(source: any): source is {\n  lift: number;\n};", {}},
        {"const o = { map: x => x * 2 }", {"method o.map@1-1 (x)"}},
        // A signature without ";" ends at a line that cannot go on with its return type.
        {"export function noop(): void\nexport function noop(): undefined\nexport function noop() {}",
         {"function noop@3-3 ()"}},
        {"declare class P {\n  parse(): Program\n  static tokenizer(input: string): {\n    next(): T\n  }\n}",
         {"class P@1-6"}},
        {"function impl(f): R extends O\n  ? (...a: A) => R\n  : B {\n  return f\n}", {"function impl@1-5 (f)"}},
        {"function all(): Promise<\n  T[]\n> {\n  return go()\n}", {"function all@1-5 ()"}},
    };
    for (const auto& c : cases) EXPECT_EQ(definitions(ts(c.source)), c.definitions) << c.source;
    // A named default function exports that name under default. The unnamed one checked at the end
    // of this test exports nothing, although the table lists it as the definition default.
    EXPECT_EQ(exports(ts("export default function app() {}")), Lines{"default = app"});
    // An accessor or an async or generator method in module.exports exports its own name.
    EXPECT_EQ(exports(outlined("lib.js", "module.exports = { get x() { return 1 }, set y(v) {}, async w() {}, "
                                         "*gen() {}, async *all() {}, get() {}, z }")),
              (Lines{"x = x", "y = y", "w = w", "gen = gen", "all = all", "get = get", "z = z"}));
    EXPECT_TRUE(exports(ts("export default function () {}")).empty());
}

// A minified bundle holds long runs of one shape. The look-backs and look-aheads that start at
// each token stay local or are worked out once per file, so the tokens looked at grow with the
// input, not with its square: four times the input must not take sixteen times the work.
TEST(JavaScriptOutliner, WorkGrowsLinearlyWithTheInput) {
    // The size passed to a case is a number of repeats, not of characters, so texts of different
    // cases differ in length for the same n.
    auto repeated = [](std::string_view unit, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += unit;
        return s;
    };
    // Cases with type syntax use a .ts path and the others .js. The lambdas capture repeated by
    // reference, which holds because it lives until the end of the test.
    const struct {
        const char* what;
        const char* path;
        std::function<std::string(int)> text;
    } cases[] = {
        {"curried arrows", "a.js", [&](int n) { return repeated("x=>", n) + "x"; }},
        {"parenthesised curried arrows", "a.js", [&](int n) { return repeated("(a)=>", n) + "a"; }},
        {"generic arrows", "a.ts", [&](int n) { return "const f = " + repeated("<T,>(x: T) => ", n) + "1;"; }},
        {"nested type arguments in a return annotation", "a.ts",
         [&](int n) { return "const f = (): " + repeated("A<", n) + "B" + repeated(">", n) + " => 1;"; }},
        {"nested type arguments in a declaration", "a.ts",
         [&](int n) { return "let v: " + repeated("A<", n) + "B" + repeated(">", n) + " = () => 1;"; }},
        {"callbacks in callbacks", "a.js", [&](int n) { return repeated("f(x=>", n) + "1" + repeated(")", n); }},
        {"arrows as object values", "a.js", [&](int n) { return repeated("({a:", n) + "x=>1" + repeated("})", n); }},
        {"chained assignments", "a.js", [&](int n) { return repeated("a.b=", n) + "()=>1"; }},
    };
    // Runs the three passes by hand because the result wanted is the outliner's step counter, not
    // an outline. The counter is read after the last pass, so it covers all of them. Counting
    // steps instead of time keeps the outcome the same on slow and busy machines.
    auto work = [](const std::string& path, const std::string& text) {
        const std::vector<SourceToken> tokens = tokenize(text, false);
        JavaScriptOutliner outliner(tokens, path, true);
        outliner.collectModuleSyntax();
        outliner.collectDefinitions();
        outliner.collectUses();
        return outliner.steps();
    };
    for (const auto& c : cases) {
        const size_t small = work(c.path, c.text(4000));
        const size_t large = work(c.path, c.text(16000));
        // Four times the input should take about four times the steps, while quadratic work would
        // take about sixteen. The limit of six sits between them: if the small run looks at
        // 100,000 tokens, the large one must stay under 600,000. A new look-ahead that scans to
        // the end of the file from each token would break this.
        EXPECT_LT(large, small * 6) << c.what << ": " << small << " then " << large << " tokens looked at";
    }
}

TEST(JavaScriptOutliner, UsesAndCalls) {
    // A call prints its callee and number of arguments, with ... added when one of them is spread,
    // so save(item, ...rest) gives (2 ...). A trailing comma adds no argument, and commas inside
    // type arguments are not counted, so f(new Map<K, V>(), y) has two. Type arguments before a
    // call must stay on one line: with a line break inside, api.get<User>(id) is read as
    // comparisons and yields three references.
    struct Case {
        const char* source;
        Lines uses;
    } cases[] = {
        {"this.repo.save(item, ...rest)", {"call this.repo.save(2 ...)", "reference item", "reference rest"}},
        {"new Foo.Bar(a, b)", {"call Foo.Bar(2)", "reference a", "reference b"}},
        {"new Foo;", {"call Foo(0)"}},
        {"super(x)", {"call super(1)", "reference x"}},
        {"api.get<User>(id)", {"call api.get(1)", "reference id"}},
        {"api.get<User\n>(id)", {"reference api.get", "reference User", "reference id"}},
        {"maybe?.(x)", {"call maybe(1)", "reference x"}},
        {"this.count; this.count = 1; count = 1", {}},
        {"count == 1", {"reference count"}},
        {"x = { key: value }", {"reference value"}},
        {"x = { a, b }", {"reference a", "reference b"}},
        {"function f(a, b) {}", {"reference a", "reference b"}},
        {"const x = 1", {}},
        {"typeof x; await load()", {"reference x", "call load(0)"}},
        {"require('m')", {"call require(1)"}},
        {"module.exports.x", {}},
        {"get(x); set(x)", {"reference x", "reference x"}},
        {"this.#p; a.#q", {"reference a"}},
        {"f(a, b,)", {"call f(2)", "reference a", "reference b"}},
        {"f(new Map<K, V>(), y)", {"call f(2)", "call Map(0)", "reference y"}},
    };
    // Uses are listed in source order and repeats are kept, so x appears twice for get(x); set(x).
    // Assignment targets and object keys are not uses, while shorthand properties and, as one row
    // shows, parameter names are listed as references.
    for (const auto& c : cases) EXPECT_EQ(uses(ts(c.source)), c.uses) << c.source;
}

TEST(JavaScriptOutliner, RendersDependOnTheJsxFlag) {
    // Each line tries a different reading of <. List.Item and Row are components, the lower-case
    // div is a plain element, and a < B is a comparison that must not be taken for a tag even
    // though B is capitalised.
    const std::string source = "function L() { return <List.Item onClick={handle} /> }\nconst el = <div/>\nconst c = a < B\n"
                               "const t = (<Row>x</Row>)";
    for (const char* path : {"a.jsx", "a.tsx", "a.js", "a.vue"}) {
        // Capitalised tags become renders, div stays a reference and the attribute name onClick is
        // not recorded, while the value handle is.
        EXPECT_EQ(uses(outlined(path, source)), (Lines{"render List.Item", "reference handle", "reference div", "reference a",
                                                       "reference B", "render Row", "reference x"}))
            << path;
        // The first use is the List.Item tag, and it must carry the line it stands on.
        EXPECT_EQ(outlined(path, source).uses[0].line, 1);
    }
    // Under these extensions the same names come out in the same order. Only List.Item and Row
    // change, from render to reference, so the flag alters the kind of a use and never drops one
    // here.
    for (const char* path : {"a.ts", "a.mjs", "a.cjs", "a.svelte", "a.mts"})
        EXPECT_EQ(uses(outlined(path, source)), (Lines{"reference List.Item", "reference handle", "reference div",
                                                       "reference a", "reference B", "reference Row", "reference x"}))
            << path;
}

} // namespace
} // namespace tovak::test
