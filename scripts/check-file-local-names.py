#!/usr/bin/env python3
"""Fails on a file-local name that two source files of one target define.

A unity build compiles a target's sources in batches, each batch one
translation unit, so a name each file keeps to itself (in an anonymous
namespace, static, a namespace-scope constant, a using-declaration, or a
macro left defined) meets the same name of every other file of its batch.
Which files share a batch depends on the batch size and on every file added
since, so two files of one target must not define the same such name at
all. Overloads with other parameters do not clash, nor do an alias, a
using-declaration or a macro repeated word for word.

Usage: check-file-local-names.py MANIFEST
MANIFEST has one "target<TAB>source path" line per C++ source. Prints each
name defined in more than one file of a target, with the files, and exits 1
when there is one.

The sources are read as tokens, not compiled: a declaration at namespace
scope is one from the start of a statement to its ';' or to the end of the
body it opens, and only definitions count (a declaration repeats harmlessly).
"""

import re
import sys
from collections import defaultdict

TOKEN = re.compile(
    r"""
    (?P<raw>R"(?P<delimiter>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delimiter)")
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*(?:.|\n)*?\*/)
  | (?P<directive>^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<identifier>[A-Za-z_]\w*)
  | (?P<scope>::)
  | (?P<punctuation>[^\s\w])
    """,
    re.VERBOSE | re.MULTILINE,
)
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)")
UNDEF = re.compile(r"^\s*#\s*undef\s+([A-Za-z_]\w*)")
CLASS_KEYS = {"class", "struct", "union", "enum"}
# Words that may stand between a class key and the class's name.
CLASS_NAME_SKIPS = {"class", "struct", "final", "alignas"}


def tokens_and_macros(text):
    """The code's tokens (literals as placeholders, comments and directives
    dropped) and the macros the file leaves defined, with their bodies."""
    tokens = []
    defined = []
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        value = match.group()
        if kind in ("line_comment", "block_comment"):
            continue
        if kind == "directive":
            if defined_name := DEFINE.match(value):
                defined.append((defined_name.group(1), " ".join(value[defined_name.end():].split())))
            elif undefined_name := UNDEF.match(value):
                defined = [entry for entry in defined if entry[0] != undefined_name.group(1)]
            continue
        if kind in ("raw", "string", "char", "number"):
            tokens.append("<literal>")
        elif kind == "delimiter":
            continue
        else:
            tokens.append(value)
    return tokens, defined


def outside_templates(statement):
    """The statement without its template parameter lists."""
    kept = []
    depth = 0
    expect_list = False
    for token in statement:
        if token == "template":
            expect_list = True
            continue
        if expect_list and token == "<":
            depth += 1
            continue
        if depth > 0:
            if token == "<":
                depth += 1
            elif token == ">":
                depth -= 1
                if depth == 0:
                    expect_list = False
            continue
        kept.append(token)
    return kept


def top_level(statement):
    """The statement's tokens outside parentheses, brackets and braces, with
    a marker where a parenthesised list began."""
    kept = []
    depth = 0
    for token in statement:
        if token in "([{" and len(token) == 1:
            if depth == 0 and token == "(":
                kept.append("(")
            depth += 1
        elif token in ")]}" and len(token) == 1:
            depth -= 1
        elif depth == 0:
            kept.append(token)
    return kept


def last_identifier(tokens):
    for token in reversed(tokens):
        if re.fullmatch(r"[A-Za-z_]\w*", token):
            return token
    return None


def is_const_object(statement):
    """Whether a variable's declaration makes the object itself const."""
    if "constexpr" in statement:
        return True
    if "const" not in statement:
        return False
    last_const = len(statement) - 1 - statement[::-1].index("const")
    return not any(token in ("*", "&") for token in statement[last_const:])


def parameter_types(statement):
    """The types of a function's parameters, from the statement's first
    parenthesised list: the signature two overloads differ by."""
    start = statement.index("(")
    depth = 0
    parameters = [[]]
    for token in statement[start + 1:]:
        if token in ("(", "<", "[", "{"):
            depth += 1
        elif token in (")", ">", "]", "}"):
            if depth == 0:
                break
            depth -= 1
        elif token == "," and depth == 0:
            parameters.append([])
            continue
        parameters[-1].append(token)
    types = []
    for parameter in parameters:
        if "=" in parameter:
            parameter = parameter[: parameter.index("=")]
        if len(parameter) > 1 and re.fullmatch(r"[A-Za-z_]\w*", parameter[-1]) and parameter[-2] != "::":
            parameter = parameter[:-1]
        types.append(" ".join(parameter))
    return ", ".join(types)


class Declaration:
    """What a namespace-scope statement defines: its name, whether only its
    own file (and the files after it in a batch) can see it, its kind, and
    the detail that tells whether a second definition in another file
    clashes: a function's parameter types (overloads do not clash), what an
    alias or a using-declaration names (the same one may be repeated)."""

    def __init__(self, statement, anonymous, ends_with_body):
        self.name = None
        self.file_local = False
        self.kind = "other"
        self.detail = None
        words = outside_templates(statement)
        if not words or words[0] in ("namespace", "static_assert", "friend", "extern"):
            return
        if words[0] == "using":
            if len(words) > 2 and words[2] == "=":
                self.name = words[1]
                self.file_local = anonymous
                self.kind = "alias"
                self.detail = " ".join(words[3:])
            elif len(words) > 1 and words[1] != "namespace":
                self.name = last_identifier(words)
                self.file_local = True
                self.kind = "using"
                self.detail = " ".join(words[1:]).lstrip(": ")
            return
        if words[0] == "typedef":
            self.name = last_identifier(top_level(words))
            self.file_local = anonymous
            self.kind = "alias"
            self.detail = " ".join(words[1:-1])
            return
        level = top_level(words)
        class_key = next((index for index, token in enumerate(level) if token in CLASS_KEYS), None)
        if class_key is not None and "(" not in level[:class_key] and "=" not in level[:class_key]:
            if not ends_with_body:
                return  # a forward declaration, or a variable of a class type
            name_tokens = [t for t in level[class_key + 1:] if t not in CLASS_NAME_SKIPS]
            names = []
            for token in name_tokens:
                if token in (":", "{"):
                    break
                names.append(token)
            self.name = last_identifier(names)
            self.file_local = anonymous
            return
        before_assignment = level[: level.index("=")] if "=" in level else level
        if "(" in before_assignment:
            # A function: only its definition, named by the word before its
            # parameter list.
            if not ends_with_body:
                return
            head = before_assignment[: before_assignment.index("(")]
            # A macro's use (a test's, say) has no return type; a
            # constructor or destructor is qualified by its class.
            if "operator" in head or (len(head) < 2 and "::" not in head):
                return
            self.name = last_identifier(head)
            self.file_local = anonymous or "static" in head
            self.kind = "function"
            self.detail = parameter_types(words)
            return
        if "inline" in words:
            return
        self.name = last_identifier([t for t in before_assignment if t != "("])
        self.file_local = anonymous or "static" in words or is_const_object(before_assignment)


def file_local_names(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        tokens, macros = tokens_and_macros(source.read())
    # Each definition: its name qualified by its namespace, its kind and
    # detail.
    names = {(f"macro {name}", "macro", body) for name, body in macros}
    # Each open brace: a namespace's name ("" for an anonymous one), or
    # "body"; a body that ends a statement (a function's) is "function".
    scopes = []
    statement = []
    statement_opened_body = False

    def at_namespace_scope():
        return all(scope not in ("body", "function") for scope in scopes)

    def finish(ends_with_body):
        nonlocal statement, statement_opened_body
        declaration = Declaration(statement, "" in scopes, ends_with_body)
        if declaration.name and declaration.file_local:
            qualified = "::".join([scope for scope in scopes if scope] + [declaration.name])
            names.add((qualified, declaration.kind, declaration.detail))
        statement = []
        statement_opened_body = False

    for token in tokens:
        if not at_namespace_scope():
            if token == "{":
                scopes.append("body")
            elif token == "}":
                closed = scopes.pop()
                if at_namespace_scope():
                    if closed == "function":
                        finish(True)
                    else:
                        statement.append(token)
            continue
        if token == "{":
            if statement.count("(") > statement.count(")"):
                # A lambda among a call's arguments (a test macro's, say).
                scopes.append("body")
                statement.append(token)
                continue
            words = outside_templates(statement)
            if words[:1] == ["namespace"]:
                scopes.append("".join(words[1:]))
                statement = []
                continue
            if words[:2] == ["extern", "<literal>"]:
                scopes.append("extern")
                statement = []
                continue
            level = top_level(words)
            is_function = "(" in level and "=" not in level[: level.index("(")] and not statement_opened_body
            if is_function and any(t in CLASS_KEYS for t in level[: level.index("(")]):
                is_function = False
            # A constructor's member initialised with braces, before its body.
            initializes_member = (is_function and ":" in level[level.index("("):] and
                                  statement[-1] not in (")", "}") and
                                  re.fullmatch(r"[A-Za-z_]\w*|>", statement[-1]) is not None and
                                  statement[-1] not in ("const", "noexcept", "override", "final", "mutable"))
            if is_function and not initializes_member:
                scopes.append("function")
            else:
                statement_opened_body = statement_opened_body or not initializes_member
                scopes.append("body")
            statement.append(token)
            continue
        if token == "}":
            if scopes:
                scopes.pop()
            statement = []
            continue
        if token == ";":
            finish(statement_opened_body)
            continue
        statement.append(token)
    return names


def clash(first, second):
    """Whether two definitions of one name, each (kind, detail), clash."""
    if first[0] != second[0] or first[0] == "other":
        return True
    # Overloads differ by their parameters; an alias, a using-declaration
    # or a macro may be repeated alike.
    return first[1] == second[1] if first[0] == "function" else first[1] != second[1]


def main(arguments):
    if len(arguments) != 1:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        print("usage: check-file-local-names.py MANIFEST", file=sys.stderr)
        return 2
    sources = defaultdict(list)
    with open(arguments[0], encoding="utf-8") as manifest:
        for line in manifest:
            if line.strip():
                target, path = line.rstrip("\n").split("\t", 1)
                sources[target].append(path)
    clashes = []
    for target, paths in sorted(sources.items()):
        definers = defaultdict(lambda: defaultdict(set))
        for path in sorted(set(paths)):
            for name, kind, detail in file_local_names(path):
                definers[name][path].add((kind, detail))
        for name, by_file in sorted(definers.items()):
            files = sorted(by_file)
            clashing = {a for a in files for b in files
                        if a != b and any(clash(x, y) for x in by_file[a] for y in by_file[b])}
            if clashing:
                clashes.append((target, name, sorted(clashing)))
    for target, name, files in clashes:
        print(f"{target}: {name} is defined in {len(files)} files:")
        for path in files:
            print(f"  {path}")
    if clashes:
        print(f"{len(clashes)} file-local names clash in a unity batch; give each a name of its file's own.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
