#!/usr/bin/env node
// Reads JavaScript and TypeScript files with the TypeScript compiler API and prints, one JSON object
// per file and line, what a source outline must hold of each: identifier and keyword positions,
// named functions, classes with their extends clause, methods, function-valued variables and
// properties, imports, exports and call sites with their argument counts. Only forms the outline is
// specified to read are listed; callbacks, references, aliases and member types are left out.
//
// Usage: node outline-reference.js ROOT < relative-paths
'use strict';
const fs = require('fs');
const path = require('path');
const ts = require('typescript');
const S = ts.SyntaxKind;

// Words the outline's uses pass never records as the first name of a call.
const reserved = new Set(('if for while switch catch function return typeof instanceof in of do else try finally ' +
  'with await yield void delete throw case import export class extends const let var new super this async static ' +
  'get set constructor default from as type interface enum declare namespace module keyof satisfies is asserts ' +
  'infer readonly public private protected abstract override implements true false null undefined').split(' '));

function scriptKind(file) {
  const ext = path.extname(file).toLowerCase();
  return { '.ts': ts.ScriptKind.TS, '.mts': ts.ScriptKind.TS, '.cts': ts.ScriptKind.TS, '.tsx': ts.ScriptKind.TSX,
           '.jsx': ts.ScriptKind.JSX }[ext] || ts.ScriptKind.JS;
}

function read(root, relative) {
  const bytes = fs.readFileSync(path.join(root, relative));
  const text = bytes.toString('utf8');
  const sf = ts.createSourceFile(relative, text, ts.ScriptTarget.Latest, true, scriptKind(relative));
  // Lines count line feeds only and columns are UTF-8 byte offsets, as the outline counts them.
  const lineStarts = [0];
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) lineStarts.push(i + 1);
  const where = (pos) => {
    let lo = 0, hi = lineStarts.length - 1;
    while (lo < hi) { const mid = (lo + hi + 1) >> 1; if (lineStarts[mid] <= pos) lo = mid; else hi = mid - 1; }
    return [lo + 1, Buffer.byteLength(text.slice(lineStarts[lo], pos))];
  };
  const lineOf = (node) => where(node.getStart(sf))[0];

  const words = [], jsxText = [], definitions = [], imports = [], exports = [], calls = [];
  // Definitions whose container depends on tokens the tree does not keep: not compared.
  const unjudged = [];
  // Names of signatures without a body (overloads, interface and declared members): the outline
  // reads `name(` there as a call, as it cannot tell a declaration from a call.
  const signatures = [];
  const nameText = (n) => n && (ts.isIdentifier(n) ? n.text : null);

  function chainOf(e) {
    const parts = [];
    while (true) {
      if (ts.isPropertyAccessExpression(e) && ts.isIdentifier(e.name)) { parts.unshift(e.name.text); e = e.expression; continue; }
      if (ts.isIdentifier(e)) { parts.unshift(e.text); return parts; }
      if (e.kind === S.ThisKeyword) { parts.unshift('this'); return parts; }
      if (e.kind === S.SuperKeyword) { parts.unshift('super'); return parts; }
      return null;
    }
  }

  // The name the outline gives an object literal's members, or undefined when not comparable.
  function objectName(obj) {
    let p = obj.parent;
    // Named only right after the declaration word: the first declaration of its list, untyped.
    if (ts.isVariableDeclaration(p) && p.initializer === obj && ts.isIdentifier(p.name))
      return p.type ? undefined : p.parent.declarations[0] === p ? p.name.text : null;
    if (ts.isBinaryExpression(p) && p.operatorToken.kind === S.EqualsToken && p.right === obj) {
      const l = p.left;
      if (ts.isPropertyAccessExpression(l)) {
        const o = l.expression;
        if (ts.isIdentifier(o) && o.text === 'module' && l.name.text === 'exports') return null;
        if (o.kind === S.ThisKeyword || (ts.isIdentifier(o) && o.text === 'exports')) return null;
        if (ts.isIdentifier(o) || ts.isPropertyAccessExpression(o)) return l.name.text;
        return undefined;
      }
      return null;
    }
    if (ts.isExportAssignment(p) && !p.isExportEquals) return 'default';
    if (ts.isReturnStatement(p) || ts.isCallExpression(p) || ts.isNewExpression(p) || ts.isArrayLiteralExpression(p) ||
        ts.isPropertyAssignment(p) || ts.isConditionalExpression(p) || ts.isParenthesizedExpression(p))
      return null;
    return undefined;
  }

  function params(fn) {
    const list = [];
    let rest = false;
    for (const p of fn.parameters) {
      if (ts.isIdentifier(p.name) && p.name.text === 'this') continue;
      if (p.dotDotDotToken) { rest = true; continue; }
      const name = ts.isIdentifier(p.name) ? p.name.text : ts.isObjectBindingPattern(p.name) ? '{…}' : '[…]';
      list.push(name + (p.questionToken || p.initializer ? '?' : ''));
    }
    if (rest) list.push('...rest');
    return '(' + list.join(', ') + ')';
  }

  function define(kind, name, container, line, extra) {
    definitions.push(`${kind} ${container ? container + '.' : ''}${name}@${line}${extra || ''}`);
  }

  const isFunctionValue = (n) => n && (ts.isArrowFunction(n) || ts.isFunctionExpression(n));
  const classNameOf = (c) => c.name ? c.name.text :
      (ts.isVariableDeclaration(c.parent) && ts.isIdentifier(c.parent.name) ? c.parent.name.text : null);

  function visit(node) {
    if (node.kind >= S.FirstJSDocNode && node.kind <= S.LastJSDocNode) return;
    if (node.kind === S.JsxText) {
      jsxText.push([...where(node.pos), ...where(node.end)]);
      return;
    }
    if (node.kind === S.Identifier || (node.kind >= S.FirstKeyword && node.kind <= S.LastKeyword)) {
      const [l, c] = where(node.getStart(sf));
      words.push(`${l}:${c}:${node.kind === S.Identifier ? node.text : ts.tokenToString(node.kind)}`);
    } else if (node.kind === S.PrivateIdentifier) {
      const [l, c] = where(node.getStart(sf) + 1);
      words.push(`${l}:${c}:${node.text.slice(1)}`);
    }

    if ((ts.isMethodSignature(node) || ts.isMethodDeclaration(node) || ts.isFunctionDeclaration(node)) && !node.body &&
        node.name && ts.isIdentifier(node.name))
      signatures.push(`${node.name.text}@${lineOf(node.name)}`);
    if (ts.isFunctionDeclaration(node) && node.name && node.body) {
      define('function', node.name.text, null, lineOf(node.name), ' ' + params(node));
    } else if (ts.isFunctionDeclaration(node) && !node.name && node.body) {
      // `export default function () {}`: the outline names it "default"; the compiler gives no name.
      unjudged.push(`default@${lineOf(node)}`);
    } else if (ts.isFunctionExpression(node) && node.name) {
      define('function', node.name.text, null, lineOf(node.name), ' ' + params(node));
    } else if ((ts.isClassDeclaration(node) || ts.isClassExpression(node)) && classNameOf(node)) {
      const bases = [];
      for (const h of node.heritageClauses || []) {
        if (h.token !== S.ExtendsKeyword) continue;
        for (const t of h.types) {
          let e = t.expression;
          if (ts.isCallExpression(e)) e = e.expression;
          const chain = chainOf(e);
          bases.push(chain ? chain.join('.') : '?');
        }
      }
      const nameNode = node.name || node.parent.name;
      define('class', classNameOf(node), null, lineOf(nameNode), bases.length ? ' : ' + bases.join(',') : '');
    } else if ((ts.isMethodDeclaration(node) || ts.isConstructorDeclaration(node) || ts.isGetAccessor(node) ||
                ts.isSetAccessor(node)) && node.body) {
      const name = ts.isConstructorDeclaration(node) ? 'constructor' : nameText(node.name);
      const owner = node.parent;
      if (name && (ts.isClassDeclaration(owner) || ts.isClassExpression(owner)) && classNameOf(owner)) {
        define('method', name, classNameOf(owner), lineOf(ts.isConstructorDeclaration(node) ? node.getFirstToken(sf) : node.name),
               ' ' + params(node));
      } else if (name && ts.isObjectLiteralExpression(owner)) {
        const container = objectName(owner);
        if (container !== undefined) define('method', name, container, lineOf(node.name), ' ' + params(node));
        else unjudged.push(`${name}@${lineOf(node.name)}`);
      }
    } else if (ts.isVariableDeclaration(node) && ts.isIdentifier(node.name) && node.initializer) {
      const init = node.initializer;
      // An immediately called function expression is named after the variable too.
      const called = ts.isCallExpression(init) && ts.isFunctionExpression(init.expression) ? init.expression : null;
      if (called && !called.name) {
        define('function', node.name.text, null, lineOf(node.name), ' ' + params(called));
      } else if (isFunctionValue(init) && !(ts.isFunctionExpression(init) && init.name)) {
        define('function', node.name.text, null, lineOf(node.name), ' ' + params(init));
      } else if (ts.isCallExpression(init) && init.arguments.length && isFunctionValue(init.arguments[0]) &&
                 node.parent.declarations[0] === node && !node.type &&
                 chainOf(init.expression) && !(ts.isFunctionExpression(init.arguments[0]) && init.arguments[0].name)) {
        define('function', node.name.text, null, lineOf(node.name), '');
      }
    } else if (ts.isBinaryExpression(node) && node.operatorToken.kind === S.EqualsToken && isFunctionValue(node.right) &&
               !(ts.isFunctionExpression(node.right) && node.right.name)) {
      const l = node.left;
      if (ts.isIdentifier(l)) {
        define('function', l.text, null, lineOf(l), ' ' + params(node.right));
      } else if (ts.isPropertyAccessExpression(l) && ts.isIdentifier(l.name)) {
        const o = l.expression;
        const oName = ts.isIdentifier(o) ? o.text : ts.isPropertyAccessExpression(o) ? o.name.text :
                      o.kind === S.ThisKeyword ? 'this' : null;
        if (oName === 'exports') define('function', l.name.text, null, lineOf(l.name), ' ' + params(node.right));
        else if (oName === 'prototype' && ts.isPropertyAccessExpression(o) && ts.isIdentifier(o.expression))
          define('method', l.name.text, o.expression.text, lineOf(l.name), ' ' + params(node.right));
        else if (oName === 'this') define('method', l.name.text, null, lineOf(l.name), ' ' + params(node.right));
        else if (oName) define('method', l.name.text, oName, lineOf(l.name), ' ' + params(node.right));
      }
    } else if (ts.isPropertyDeclaration(node) && isFunctionValue(node.initializer) && ts.isIdentifier(node.name) &&
               !(ts.isFunctionExpression(node.initializer) && node.initializer.name)) {
      const owner = node.parent;
      const simpleType = !node.type || (ts.isTypeReferenceNode(node.type) && ts.isIdentifier(node.type.typeName) &&
                                        !node.type.typeArguments);
      if (simpleType && classNameOf(owner))
        define('method', node.name.text, classNameOf(owner), lineOf(node.name), ' ' + params(node.initializer));
    } else if (ts.isPropertyAssignment(node) && isFunctionValue(node.initializer) &&
               (ts.isIdentifier(node.name) || ts.isStringLiteral(node.name)) &&
               !(ts.isFunctionExpression(node.initializer) && node.initializer.name)) {
      const container = objectName(node.parent);
      if (container !== undefined)
        define(container ? 'method' : 'function', node.name.text, container, lineOf(node.name), ' ' + params(node.initializer));
      else unjudged.push(`${node.name.text}@${lineOf(node.name)}`);
    }

    if (ts.isImportDeclaration(node) && node.importClause && !node.importClause.isTypeOnly &&
        ts.isStringLiteral(node.moduleSpecifier)) {
      const m = node.moduleSpecifier.text, c = node.importClause;
      if (c.name) imports.push(`${c.name.text} <- ${m} default`);
      if (c.namedBindings && ts.isNamespaceImport(c.namedBindings)) imports.push(`${c.namedBindings.name.text} <- ${m} namespace`);
      if (c.namedBindings && ts.isNamedImports(c.namedBindings))
        for (const e of c.namedBindings.elements) {
          // A `type` marker inside the braces is dropped by the outline, which binds the name anyway.
          const imported = (e.propertyName || e.name).text;
          imports.push(`${e.name.text} <- ${m} ${imported === 'default' ? 'default' : 'named:' + imported}`);
        }
    } else if (ts.isImportEqualsDeclaration(node) && ts.isExternalModuleReference(node.moduleReference) &&
               ts.isStringLiteral(node.moduleReference.expression)) {
      imports.push(`${node.name.text} <- ${node.moduleReference.expression.text} namespace`);
    } else if (ts.isVariableDeclaration(node) && node.initializer) {
      let init = node.initializer, property = null;
      if (ts.isPropertyAccessExpression(init) && ts.isCallExpression(init.expression)) { property = init.name.text; init = init.expression; }
      if (ts.isCallExpression(init) && ts.isIdentifier(init.expression) && init.expression.text === 'require' &&
          init.arguments.length === 1 && ts.isStringLiteral(init.arguments[0])) {
        const m = init.arguments[0].text;
        if (ts.isIdentifier(node.name)) imports.push(`${node.name.text} <- ${m} ${property ? 'named:' + property : 'namespace'}`);
        else if (ts.isObjectBindingPattern(node.name) && !property)
          for (const e of node.name.elements) {
            if (!ts.isIdentifier(e.name)) continue;
            const key = e.propertyName && ts.isIdentifier(e.propertyName) ? e.propertyName.text : e.name.text;
            imports.push(`${e.name.text} <- ${m} named:${key}`);
          }
      }
    }

    if (ts.isExportDeclaration(node) && !node.isTypeOnly) {
      const from = node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier) ? ' from ' + node.moduleSpecifier.text : '';
      if (!node.exportClause) exports.push(`* = -${from} *`);
      else if (ts.isNamespaceExport(node.exportClause)) exports.push(`${node.exportClause.name.text} = -${from} *`);
      else for (const e of node.exportClause.elements)
        exports.push(`${e.name.text} = ${(e.propertyName || e.name).text}${from}`);
    } else if (ts.isExportAssignment(node) && !node.isExportEquals && ts.isIdentifier(node.expression)) {
      exports.push(`default = ${node.expression.text}`);
    } else if ((ts.isFunctionDeclaration(node) || ts.isClassDeclaration(node)) && node.modifiers &&
               node.modifiers.some((m) => m.kind === S.ExportKeyword) && !node.modifiers.some((m) => m.kind === S.DeclareKeyword)) {
      const isDefault = node.modifiers.some((m) => m.kind === S.DefaultKeyword);
      if (node.name && isDefault) exports.push(`default = ${node.name.text}`);
      else if (node.name && !isDefault) exports.push(`${node.name.text} = ${node.name.text}`);
    } else if (ts.isVariableStatement(node) && node.modifiers && node.modifiers.some((m) => m.kind === S.ExportKeyword) &&
               !node.modifiers.some((m) => m.kind === S.DeclareKeyword)) {
      const first = node.declarationList.declarations[0];
      if (first && ts.isIdentifier(first.name)) exports.push(`${first.name.text} = ${first.name.text}`);
    } else if (ts.isBinaryExpression(node) && node.operatorToken.kind === S.EqualsToken &&
               ts.isPropertyAccessExpression(node.left)) {
      const l = node.left, r = node.right;
      const isModuleExports = (e) => ts.isPropertyAccessExpression(e) && ts.isIdentifier(e.expression) &&
          e.expression.text === 'module' && e.name.text === 'exports';
      const named = ts.isIdentifier(l.expression) && l.expression.text === 'exports' || isModuleExports(l.expression);
      if (named) {
        const value = ts.isIdentifier(r) ? r.text : l.name.text;
        exports.push(`${l.name.text} = ${value}`);
      } else if (isModuleExports(l)) {
        if (ts.isIdentifier(r)) exports.push(`default = ${r.text}`);
        else if (ts.isCallExpression(r) && ts.isIdentifier(r.expression) && r.expression.text === 'require' &&
                 r.arguments.length && ts.isStringLiteral(r.arguments[0]))
          exports.push(`* = - from ${r.arguments[0].text} *`);
        else if (ts.isObjectLiteralExpression(r))
          for (const p of r.properties) {
            if (!p.name || !ts.isIdentifier(p.name)) continue;
            const local = ts.isPropertyAssignment(p) && ts.isIdentifier(p.initializer) ? p.initializer.text : p.name.text;
            exports.push(`${p.name.text} = ${local}`);
          }
      }
    }

    if ((ts.isCallExpression(node) || ts.isNewExpression(node)) && node.expression.kind !== S.ImportKeyword) {
      const chain = chainOf(node.expression);
      if (chain && !(reserved.has(chain[0]) && chain[0] !== 'this' && chain[0] !== 'super')) {
        const args = node.arguments ? node.arguments.length : 0;
        // Arguments holding a bare comparison or shift are split by angle depth in the outline.
        let angled = false;
        const scan = (n) => {
          if (angled) return;
          if (ts.isBinaryExpression(n) && [S.LessThanToken, S.GreaterThanToken, S.LessThanEqualsToken,
              S.GreaterThanEqualsToken, S.LessThanLessThanToken, S.GreaterThanGreaterThanToken,
              S.GreaterThanGreaterThanGreaterThanToken, S.LessThanLessThanEqualsToken,
              S.GreaterThanGreaterThanEqualsToken, S.GreaterThanGreaterThanGreaterThanEqualsToken]
                .includes(n.operatorToken.kind)) { angled = true; return; }
          if (ts.isParenthesizedExpression(n) || ts.isCallExpression(n) || ts.isNewExpression(n) ||
              ts.isArrayLiteralExpression(n) || ts.isObjectLiteralExpression(n) || ts.isBlock(n) ||
              ts.isElementAccessExpression(n)) return;
          ts.forEachChild(n, scan);
        };
        for (const a of node.arguments || []) scan(a);
        const first = where(node.expression.getStart(sf));
        calls.push(`${chain.join('.')}@${first[0]}(${angled ? '?' : args})`);
      }
    }
    node.getChildren(sf).forEach(visit);
  }
  visit(sf);
  return { path: relative, words, jsxText, definitions, unjudged, signatures, imports, exports, calls };
}

const root = process.argv[2];
const files = fs.readFileSync(0, 'utf8').split('\n').map((s) => s.trim()).filter(Boolean);
for (const f of files) {
  let result;
  try { result = read(root, f); } catch (e) { result = { path: f, skipped: String(e) }; }
  process.stdout.write(JSON.stringify(result) + '\n');
}
