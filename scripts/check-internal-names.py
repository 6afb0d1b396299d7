#!/usr/bin/env python3
"""Checks that the libraries' .cpp files can be compiled together in batches.

The libraries (and the fuzz replay program) are built as unity batches:
several .cpp files of one target are
included into one translation unit. Two files of a batch that define a
file-internal name of the same namespace then clash, or worse, a call in one
file silently picks the other file's overload. So every name a library .cpp
file defines at namespace scope with internal linkage (anonymous namespace,
`static`, namespace-scope `const`/`constexpr`), and every type or unscoped
enumerator it defines there, must be unique within its target, and no header
under src/ may declare it there: in a batch the internal name would hide the
header's from the other files' own internal code. File-scope
`using namespace` directives and macros left defined at the end of a file leak
into the next file of a batch and are reported too.

Usage: check-internal-names.py [SOURCE_ROOT]   (default: this script's repository)
Exit status 0 when nothing is found, 1 otherwise (one line per finding).
"""
import bisect
import os
import re
import sys
from collections import defaultdict

# The batched targets and their source folders, as the CMakeLists.txt files
# glob them (not recursive): the libraries take src/<folder>/*.cpp, the fuzz
# replay program every fuzz/*_fuzz.cpp.
TARGETS = {
    "qvcore": ["src/core"],
    "awsim": ["src/platform/aw"],
    "qvlib": ["src/" + f for f in ["service", "bot", "people", "dialogue", "script", "world", "link",
                                   "net", "zip", "games", "platform/service", "platform/desktop"]],
    "fuzz_replay": ["fuzz"],
}
SUFFIX = {"fuzz_replay": "_fuzz.cpp"}

KEYWORDS = {
    "alignas", "alignof", "asm", "auto", "bool", "break", "case", "catch", "char",
    "char8_t", "char16_t", "char32_t", "class", "co_await", "co_return", "co_yield",
    "concept", "const", "consteval", "constexpr", "constinit", "const_cast",
    "continue", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
    "noexcept", "nullptr", "operator", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this",
    "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while",
}

# One token after optional white space: its kind is the group that matched.
TOKEN = re.compile(r"""\s*(?:
    (?P<ident>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<number>\.?[0-9](?:[0-9A-Za-z_.']|[eEpP][+-])*)
  | (?P<string>""|'')
  | (?P<punct>::|->|\[\[|\]\]|[^\sA-Za-z_0-9]))""", re.VERBOSE)


SPECIAL = re.compile(r"[\"'/\\\\]")
BRACES = re.compile(r"[{}]")


def strip_code(text):
    """Blanks comments and string/char literals (keeping line breaks) and joins
    continued lines. A literal becomes "" or '' so the token stream keeps it."""
    out = []
    i = 0
    n = len(text)
    while True:
        m = SPECIAL.search(text, i)
        if not m:
            out.append(text[i:])
            break
        j = m.start()
        out.append(text[i:j])
        c = text[j]
        if c == "\\":
            if text.startswith("\n", j + 1):
                out.append(" ")
                i = j + 2
            else:
                out.append(c)
                i = j + 1
            continue
        if c == "/":
            after = text[j + 1:j + 2]
            if after == "/":
                # A line comment ends at the line break unless that is continued.
                e = text.find("\n", j)
                while e > 0 and text[e - 1] == "\\":
                    e = text.find("\n", e + 1)
                if e < 0:
                    break
                i = e
            elif after == "*":
                e = text.find("*/", j + 2)
                e = n if e < 0 else e + 2
                out.append(" " + "\n" * text.count("\n", j, e))
                i = e
            else:
                out.append(c)
                i = j + 1
            continue
        # The word just before the quote: a raw string's or a character's
        # prefix, or the digits of a number with a separator (1'000).
        k = j
        while k > 0 and (text[k - 1].isalnum() or text[k - 1] in "_."):
            k -= 1
        word = text[k:j]
        if c == '"' and word in ("R", "u8R", "uR", "UR", "LR"):
            out[-1] = out[-1][:len(out[-1]) - len(word)]
            open_paren = text.find("(", j)
            delim = text[j + 1:open_paren]
            e = text.find(")" + delim + '"', open_paren)
            e = n if e < 0 else e + len(delim) + 2
            out.append('""' + "\n" * text.count("\n", j, e))
            i = e
            continue
        if c == "'" and word and (word[0].isdigit() or word[0] == "."):
            out.append(c)
            i = j + 1
            continue
        e = j + 1
        while e < n and text[e] != c and text[e] != "\n":
            e += 2 if text[e] == "\\" else 1
        out.append(c + c)
        i = e + 1
    return "".join(out)


def split_directives(code):
    """Separates preprocessor lines from code. Returns the code with those lines
    blanked, and the (line, directive words) of each directive."""
    lines = code.split("\n")
    directives = []
    for number, line in enumerate(lines, 1):
        stripped = line.lstrip()
        if stripped.startswith("#"):
            directives.append((number, stripped[1:].split()))
            lines[number - 1] = ""
    return "\n".join(lines), directives


class Names:
    """What one file defines at namespace scope."""

    def __init__(self):
        # (namespace path, name) -> (line, kind, internal)
        self.defined = {}
        self.using_directives = []  # (line, text)

    def add(self, scope, name, line, kind, internal):
        key = (scope, name)
        if key not in self.defined:
            self.defined[key] = (line, kind, internal)
        elif internal and not self.defined[key][2]:
            self.defined[key] = (line, kind, internal)


def skip_balanced(tokens, i, open_text, close_text):
    """From tokens[i] == open_text, the index after its matching close."""
    depth = 0
    n = len(tokens)
    while i < n:
        t = tokens[i][1]
        if t == open_text:
            depth += 1
        elif t == close_text:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


def skip_angles(decl, i):
    """From decl[i] == '<', the index after the matching '>' (parentheses nest)."""
    depth = 0
    n = len(decl)
    while i < n:
        t = decl[i][1]
        if t in ("(", "[", "{"):
            depth += 100
        elif t in (")", "]", "}"):
            depth -= 100
        elif t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


def strip_prefix(decl):
    """Drops leading attributes and template heads."""
    i = 0
    while i < len(decl):
        t = decl[i][1]
        if t == "[[":
            j = i
            while j < len(decl) and decl[j][1] != "]]":
                j += 1
            i = j + 1
        elif t == "template" and i + 1 < len(decl) and decl[i + 1][1] == "<":
            i = skip_angles(decl, i + 1)
        elif t == "alignas" and i + 1 < len(decl) and decl[i + 1][1] == "(":
            i = skip_balanced(decl, i + 1, "(", ")")
        else:
            break
    return decl[i:]


def top_level(decl):
    """Yields (index, token) of decl's tokens outside any brackets."""
    depth = 0
    for i, tok in enumerate(decl):
        t = tok[1]
        if t in ("(", "[", "{"):
            if depth == 0:
                yield i, tok
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
        elif depth == 0:
            yield i, tok


def object_is_const(before):
    """Whether the declared object (declarator tokens `before` its name) is const."""
    texts = [t[1] for t in before]
    if "constexpr" in texts:
        return True
    if "const" not in texts:
        return False
    pointer = max((k for k, t in enumerate(texts) if t == "*"), default=-1)
    return pointer < 0 or "const" in texts[pointer + 1:]


def record_declaration(decl, scope, in_anon, names):
    """Records what a namespace-scope declaration (tokens up to but not including
    its ';' or body '{') names. Returns 'function', 'type', 'enum', 'scoped-enum',
    'namespace' or 'other' for the brace handling."""
    decl = strip_prefix(decl)
    if not decl:
        return "other"
    texts = [t[1] for t in decl]
    first = texts[0]
    line = decl[0][2]
    if first == "using":
        if len(texts) > 1 and texts[1] == "namespace":
            names.using_directives.append((line, " ".join(texts)))
        elif len(texts) > 2 and texts[2] == "=":
            # The same alias of the same type may stand in several files.
            names.add(scope, texts[1], line, "alias of " + " ".join(texts[3:]), True)
        return "other"
    if first in ("static_assert", "extern", "friend", "asm"):
        return "other"
    if first == "namespace":
        if "=" in texts:  # an alias: internal to the file
            # The same alias in several files of a batch is legal.
            names.add(scope, texts[1], line, "alias of namespace " + " ".join(texts[3:]), True)
        return "namespace"
    if first == "typedef":
        name = None
        for k, tok in enumerate(decl):
            if tok[1] == "(" and k + 2 < len(decl) and decl[k + 1][1] == "*":
                name = decl[k + 2][1]
                break
        if name is None:
            idents = [t[1] for _, t in top_level(decl) if t[0] == "ident"]
            name = idents[-1] if idents else None
        if name:
            names.add(scope, name, line, "type", True)
        return "other"
    if first in ("struct", "class", "union", "enum"):
        k = 1
        scoped = False
        if first == "enum" and k < len(texts) and texts[k] in ("class", "struct"):
            scoped = True
            k += 1
        while k < len(texts) and texts[k] == "[[":
            while k < len(texts) and texts[k] != "]]":
                k += 1
            k += 1
        name = texts[k] if k < len(texts) and decl[k][0] == "ident" else None
        rest = texts[k + 1:] if name else texts[k:]
        qualified = bool(rest) and rest[0] in ("::", "<")
        # A body follows (the caller tells by the '{'), or a base list / final.
        is_definition = decl[-1][1] == "{" or (rest and rest[0] in (":", "final"))
        if rest and rest[0] not in (":", "final", "{") and not qualified:
            # `struct Foo* p = ...` or `enum E e;`: a variable of that type.
            return record_object(decl, scope, in_anon, names)
        if name and not qualified and (is_definition or in_anon):
            names.add(scope, name, line, "type", True)
        if first == "enum":
            return "scoped-enum" if scoped else "enum"
        return "type"
    return record_object(decl, scope, in_anon, names)


def record_object(decl, scope, in_anon, names):
    """A function or variable declaration."""
    texts = [t[1] for t in decl]
    static = "static" in texts[:texts.index("(")] if "(" in texts else "static" in texts
    is_function = False
    for k, tok in top_level(decl):
        t = tok[1]
        if t in ("=", "{"):
            break
        if t != "(":
            continue
        prev = decl[k - 1] if k > 0 else None
        if prev is None:
            return "other"
        if prev[1] == ">":
            return "function"  # a specialisation of a template declared elsewhere
        if prev[0] != "ident" or prev[1] in KEYWORDS:
            # `void (*handler)(int)`: a pointer to function.
            if k + 2 < len(decl) and decl[k + 1][1] == "*" and decl[k + 2][0] == "ident":
                name_at = k + 2
                internal = in_anon or static or object_is_const(decl[:name_at])
                names.add(scope, decl[name_at][1], decl[name_at][2], "variable", internal)
            return "other"
        if k >= 2 and decl[k - 2][1] in ("::", "~", "operator"):
            return "function"  # a member, qualified name or operator
        if k >= 2 and decl[k - 2][1] == "operator":
            return "function"
        # A function when the parentheses hold parameters; a variable with a
        # constructor call otherwise. Both are names of this scope.
        is_function = looks_like_parameters(decl, k)
        kind = "function" if is_function else "variable"
        internal = in_anon or static or (not is_function and object_is_const(decl[:k - 1]))
        names.add(scope, prev[1], prev[2], kind, internal)
        return "function" if is_function else "other"
    # A variable (or several): in each declarator, the identifier before its
    # '=', '{' or '[' (or its end).
    segments = [[]]
    for k, tok in top_level(decl):
        if tok[1] == ",":
            segments.append([])
        else:
            segments[-1].append(k)
    specifiers = None
    for segment in segments:
        end = None
        for k in segment:
            if decl[k][1] in ("=", "{", "["):
                end = k
                break
        if end is None:
            end = segment[-1] + 1 if segment else None
        if end is None or end == 0:
            continue
        name_tok = decl[end - 1]
        if name_tok[0] != "ident" or name_tok[1] in KEYWORDS:
            continue
        if end >= 2 and decl[end - 2][1] == "::":
            continue  # a static member defined here
        if specifiers is None:
            specifiers = decl[:end - 1]
            if not specifiers:
                return "other"
        internal = in_anon or static or object_is_const(specifiers)
        names.add(scope, name_tok[1], name_tok[2], "variable", internal)
    return "other"


def looks_like_parameters(decl, k):
    """Whether the parentheses at decl[k] hold a parameter list rather than
    constructor arguments: empty, `void`, or starting with a type word."""
    end = skip_balanced(decl, k, "(", ")")
    inner = decl[k + 1:end - 1]
    if not inner:
        return True
    kind, text, _ = inner[0]
    if kind == "ident":
        if text in ("const", "volatile", "unsigned", "signed", "int", "char", "bool",
                    "double", "float", "long", "short", "void", "auto", "struct",
                    "class", "enum", "typename", "std"):
            return True
        # `Type name` or `Type& name` or `ns::Type`: a parameter list.
        if len(inner) > 1 and inner[1][1] in ("::", "&", "*", "<", "&&") :
            return True
        if len(inner) > 1 and inner[1][0] == "ident":
            return True
        return False
    return text in ("[[",)


def scan_file(path, text):
    """The names a file defines and its leaks: returns (Names, macro leaks)."""
    code, directives = split_directives(strip_code(text))
    names = Names()
    defined_macros = {}
    for line, words in directives:
        if not words:
            continue
        if words[0] == "define" and len(words) > 1:
            macro = re.match(r"[A-Za-z_][A-Za-z_0-9]*", words[1]).group()
            defined_macros[macro] = line
        elif words[0] == "undef" and len(words) > 1:
            defined_macros.pop(words[1], None)
    macro_leaks = sorted((line, name) for name, line in defined_macros.items())

    stack = []  # kinds of open braces at namespace scope: 'ns', 'anon', 'linkage'
    scope_names = []  # the named namespaces open
    decl = []
    pos = 0

    def next_token():
        nonlocal pos
        m = TOKEN.match(code, pos)
        if not m:
            return None
        pos = m.end()
        kind = m.lastgroup
        return (kind, m.group(kind), m.start(kind))

    def block_end(after_open):
        """The position after the '}' matching the '{' just before after_open."""
        depth = 1
        for m in BRACES.finditer(code, after_open):
            depth += 1 if m.group() == "{" else -1
            if depth == 0:
                return m.end()
        return len(code)

    def skip_block(tok):
        """Skips a braced block at namespace scope, returning its two braces."""
        nonlocal pos
        pos = block_end(tok[2] + 1)
        return [tok, ("punct", "}", pos - 1)]

    while True:
        tok = next_token()
        if tok is None:
            break
        t = tok[1]
        if t == "}":
            if stack:
                kind = stack.pop()
                if kind == "ns":
                    scope_names.pop()
            decl = []
            continue
        if t == ";":
            if decl:
                record_declaration(decl, "::".join(scope_names), "anon" in stack, names)
            decl = []
            continue
        if t in ("(", "["):
            # Brackets nest as a whole; braces inside them are skipped blocks.
            close = ")" if t == "(" else "]"
            depth = 0
            while tok is not None:
                if tok[1] == "{":
                    decl.extend(skip_block(tok))
                else:
                    decl.append(tok)
                    if tok[1] == t:
                        depth += 1
                    elif tok[1] == close:
                        depth -= 1
                        if depth == 0:
                            break
                tok = next_token()
            continue
        if t != "{":
            decl.append(tok)
            continue
        # An opening brace at namespace scope.
        head = strip_prefix(decl)
        texts = [x[1] for x in head]
        if texts[:1] == ["inline"]:
            texts = texts[1:]
        if texts and texts[0] == "namespace":
            if len(texts) == 1:
                stack.append("anon")
            else:
                parts = [x for x in texts[1:] if x != "::"]
                stack.append("ns")
                scope_names.append("::".join(parts))
            decl = []
            continue
        if texts == ["extern", '""']:
            # `extern "C" {`: a linkage block; `extern "C" int f() {` is a function.
            stack.append("linkage")
            decl = []
            continue
        top_texts = [x[1] for _, x in top_level(decl)]
        is_type = texts[:1] in (["struct"], ["class"], ["union"], ["enum"])
        if "=" in top_texts or (decl and decl[-1][0] == "ident" and decl[-1][1] not in KEYWORDS
                                and "(" not in top_texts and not is_type):
            # A brace initialiser: `int x{1};` or `T x = {...};`, lambdas included.
            decl.extend(skip_block(tok))
            continue
        if "(" in top_texts and is_ctor_initializer(decl):
            decl.extend(skip_block(tok))
            continue
        scope = "::".join(scope_names)
        kind = record_declaration(decl + [tok], scope, "anon" in stack, names)
        body_start = pos
        skip_block(tok)
        if kind == "enum":
            record_enumerators(code[body_start:pos - 1], scope, names, body_start)
        decl = []
        if kind in ("type", "enum", "scoped-enum"):
            # `struct X { ... } x;`: the declarators after the body are skipped.
            while True:
                tok = next_token()
                if tok is None or tok[1] == ";":
                    break
                if tok[1] == "{":
                    skip_block(tok)

    # Positions to line numbers.
    line_starts = [0] + [m.end() for m in re.finditer("\n", code)]

    def line_of(offset):
        return bisect.bisect_right(line_starts, offset)

    names.defined = {key: (line_of(at), kind, internal)
                     for key, (at, kind, internal) in names.defined.items()}
    names.using_directives = [(line_of(at), text_) for at, text_ in names.using_directives]
    return names, macro_leaks


def is_ctor_initializer(decl):
    """Whether the '{' after decl opens a brace initialiser inside a
    constructor's member initialiser list (`: a_(1), b_{2} {`)."""
    last_paren = None
    for k, tok in top_level(decl):
        if tok[1] == "(":
            last_paren = k
    if last_paren is None:
        return False
    after = [t for _, t in top_level(decl) if _ > last_paren]
    texts = [t[1] for t in after]
    if ":" not in texts:
        return False
    return bool(decl) and (decl[-1][0] == "ident" or decl[-1][1] == ">")


def record_enumerators(body, scope, names, offset):
    """An unscoped enum's enumerators: each name after '{' or a top-level ','."""
    expect_name = True
    depth = 0
    for m in TOKEN.finditer(body):
        kind = m.lastgroup
        text = m.group(kind)
        if text in ("(", "{", "["):
            depth += 1
        elif text in (")", "}", "]"):
            depth -= 1
        elif depth == 0 and text == ",":
            expect_name = True
        elif depth == 0 and expect_name and kind == "ident":
            names.add(scope, text, offset + m.start(kind), "enumerator", True)
            expect_name = False
        else:
            expect_name = False
    return names


def target_files(root):
    for target, folders in TARGETS.items():
        files = []
        suffix = SUFFIX.get(target, ".cpp")
        for folder in folders:
            base = os.path.join(root, folder)
            if not os.path.isdir(base):
                continue
            for name in sorted(os.listdir(base)):
                if name.endswith(suffix) and os.path.isfile(os.path.join(base, name)):
                    files.append(os.path.join(folder, name))
        yield target, files




class Headers:
    """The names the headers under src/ declare at namespace scope."""

    def __init__(self, root):
        self.root = root
        self.declared = defaultdict(list)  # (scope, name) -> [header]
        src = os.path.join(root, "src")
        for folder, _, files in os.walk(src):
            for name in sorted(files):
                if not name.endswith(".h"):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), src)
                with open(os.path.join(folder, name), encoding="latin-1") as f:
                    text = f.read()
                names, _ = scan_file(rel, text)
                for key in names.defined:
                    self.declared[key].append(rel)


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = []
    headers = Headers(root)
    for target, files in target_files(root):
        by_key = defaultdict(list)  # (scope, name) -> [(file, line, kind, internal)]
        for rel in files:
            with open(os.path.join(root, rel), encoding="latin-1") as f:
                text = f.read()
            names, macro_leaks = scan_file(rel, text)
            for (scope, name), (line, kind, internal) in names.defined.items():
                by_key[(scope, name)].append((rel, line, kind, internal))
                if not internal or (scope, name) not in headers.declared:
                    continue
                # Even where this file means to overload a header's name, the
                # internal one hides it from every other file of the unit.
                for header in headers.declared[(scope, name)]:
                    shown = f"{scope}::{name}" if scope else name
                    problems.append(f"{rel}:{line}: file-internal name {shown} is also declared "
                                    f"in {header}, which a file of the same {target} batch may include")
            for line, text_ in names.using_directives:
                problems.append(f"{rel}:{line}: '{text_}' at namespace scope leaks into the "
                                f"next file of a {target} batch")
            for line, macro in macro_leaks:
                problems.append(f"{rel}:{line}: macro {macro} is not #undef-ed before the end "
                                f"of the file and leaks into the next file of a {target} batch")
        for (scope, name), places in sorted(by_key.items()):
            if len(places) < 2 or not any(p[3] for p in places):
                continue
            kinds = {p[2] for p in places}
            if len(kinds) == 1 and next(iter(kinds)).startswith("alias of "):
                continue
            where = ", ".join(f"{rel}:{line} ({kind})" for rel, line, kind, _ in places)
            shown = f"{scope}::{name}" if scope else name
            problems.append(f"{target}: file-internal name {shown} is defined in "
                            f"{len(places)} files: {where}")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s): file-internal names must be unique within a "
              f"library target (its files are compiled together in batches)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
