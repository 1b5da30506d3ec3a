#!/usr/bin/python3
"""Reads Python files with the interpreter's own ast and tokenize modules and prints, as one JSON
object per file and line, what a source outline of each file must hold: definitions (name, line,
kind, container, parameters) and imports. Only statements that begin a logical line or follow a
";" are listed, since the outline reads statements there and nowhere else (a statement after a
compound header's ":" on the same line is not a line of its own).

Usage: python_reference.py ROOT < relative-paths
"""
import ast
import io
import json
import sys
import tokenize
from concurrent.futures import ProcessPoolExecutor


def statement_starts(data):
    """(row, column in characters) of every token that starts a logical line or follows ';'."""
    starts = set()
    expect = True
    for tok in tokenize.tokenize(io.BytesIO(data).readline):
        if tok.type in (tokenize.ENCODING, tokenize.COMMENT, tokenize.NL):
            continue
        if tok.type in (tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT):
            expect = True
            continue
        if tok.type == tokenize.ENDMARKER:
            break
        if expect:
            starts.add(tok.start)
        expect = tok.type == tokenize.OP and tok.string == ';'
    return starts


def parameters(args, method):
    positional = []
    plain = list(args.posonlyargs) + list(args.args)
    first_default = len(plain) - len(args.defaults)
    takes_self = False
    for index, a in enumerate(plain):
        if method and index == 0 and a.arg in ('self', 'cls'):
            takes_self = a.arg == 'self'
            continue
        positional.append([a.arg, index >= first_default])
    keyword_only = [[a.arg, d is not None] for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return {
        'positional': positional,
        'rest': args.vararg is not None,
        'keywordOnly': keyword_only,
        'keywords': args.kwarg is not None,
        'takesSelf': takes_self,
    }


def dotted(node):
    parts = []
    while isinstance(node, ast.Attribute):
        parts.append(node.attr)
        node = node.value
    if not isinstance(node, ast.Name):
        return None
    parts.append(node.id)
    return list(reversed(parts))


def read(root, relative):
    with open(f'{root}/{relative}', 'rb') as f:
        data = f.read()
    try:
        tree = ast.parse(data)
        starts = statement_starts(data)
    except (SyntaxError, ValueError, tokenize.TokenError, UnicodeDecodeError) as error:
        return {'path': relative, 'skipped': type(error).__name__}
    lines = data.split(b'\n')

    def at_start(node):
        line = lines[node.lineno - 1] if node.lineno - 1 < len(lines) else b''
        column = len(line[:node.col_offset].decode('utf-8', 'replace'))
        return (node.lineno, column) in starts

    definitions, imports, stars = [], [], []

    def visit(node, scope):
        for child in ast.iter_child_nodes(node):
            enclosing_class = scope if isinstance(scope, ast.ClassDef) else None
            if isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef)):
                method = enclosing_class is not None
                definitions.append({
                    'name': child.name, 'line': child.lineno,
                    'kind': 'method' if method else 'function',
                    'container': enclosing_class.name if method else None,
                    'parameters': parameters(child.args, method),
                })
                visit(child, child)
                continue
            if isinstance(child, ast.ClassDef):
                definitions.append({'name': child.name, 'line': child.lineno, 'kind': 'class',
                                    'container': None, 'parameters': None})
                visit(child, child)
                continue
            if isinstance(child, (ast.Assign, ast.AnnAssign)) and enclosing_class is None and at_start(child):
                target = child.targets[0] if isinstance(child, ast.Assign) and len(child.targets) == 1 else \
                    getattr(child, 'target', None)
                annotation_ok = not isinstance(child, ast.AnnAssign) or dotted(child.annotation) is not None
                if isinstance(target, ast.Name) and isinstance(child.value, ast.Lambda) and annotation_ok:
                    definitions.append({'name': target.id, 'line': target.lineno, 'kind': 'function',
                                        'container': None, 'parameters': None})
            if isinstance(child, ast.Import) and at_start(child):
                for a in child.names:
                    if a.asname:
                        imports.append([a.asname, a.name, 'namespace'])
                    else:
                        top = a.name.split('.')[0]
                        imports.append([top, top, 'namespace'])
            if isinstance(child, ast.ImportFrom) and at_start(child):
                module = '.' * child.level + (child.module or '')
                for a in child.names:
                    if a.name == '*':
                        stars.append(module)
                    else:
                        imports.append([a.asname or a.name, module, 'named:' + a.name])
            visit(child, scope)

    visit(tree, None)
    return {'path': relative, 'definitions': definitions, 'imports': imports, 'starImports': stars}


def main():
    root = sys.argv[1]
    paths = [line.strip() for line in sys.stdin if line.strip()]
    with ProcessPoolExecutor(max_workers=8) as pool:
        for result in pool.map(read, [root] * len(paths), paths, chunksize=16):
            sys.stdout.write(json.dumps(result, sort_keys=True) + '\n')


if __name__ == '__main__':
    main()
