#!/usr/bin/env python3
"""Fails on a file-local name that two source files of one target define.

A unity build compiles a target's sources in batches, each batch one
translation unit, so a name each file keeps to itself (in an anonymous
namespace, static, a namespace-scope constant, the value of an unscoped
enumeration, a namespace within an anonymous one, a using-declaration, or a
macro left defined) meets the same name of every other file of its batch.
Which files share a batch depends on the batch size and on every file added
since, so two files of one target must not define the same such name at
all. Overloads with other parameter types do not clash (a size_t and a
uint64_t are one type), unless one takes arguments of any type (C varargs,
a parameter pack, a template's parameter): that one would take the other's
calls or make them ambiguous. Nor do an alias, a using-declaration or a
macro repeated word for word clash. A using-directive at namespace scope
(other than of a literals namespace) reaches every file after it, so a
target of more than one file has none.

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
# The fixed-width and size types as the compiler sees them on the 64-bit
# Linux targets this builds for, so that two parameter lists spelt with
# different names of one type are known for the same signature.
TYPE_ALIASES = {
    "size_t": "unsigned long", "uint64_t": "unsigned long", "uintptr_t": "unsigned long",
    "ssize_t": "long", "ptrdiff_t": "long", "int64_t": "long", "intptr_t": "long",
    "uint32_t": "unsigned int", "int32_t": "int",
    "uint16_t": "unsigned short", "int16_t": "short",
    "uint8_t": "unsigned char", "int8_t": "signed char",
    # GLib's own names of the same types.
    "gint64": "long", "guint64": "unsigned long", "gsize": "unsigned long", "gssize": "long",
    "gint": "int", "guint": "unsigned int", "gint32": "int", "guint32": "unsigned int",
    "GstClockTime": "unsigned long",
}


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
    """The types of a function's parameters, each as its tokens, from the
    statement's first parenthesised list: the signature two overloads
    differ by."""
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
        types.append(canonical_type(parameter))
    return types


def template_parameter_names(statement):
    """The names of the type parameters of the statement's template
    parameter lists."""
    names = []
    depth = 0
    expect_list = False
    for index, token in enumerate(statement):
        if token == "template":
            expect_list = True
        elif token == "<" and (expect_list or depth > 0):
            depth += 1
            expect_list = False
        elif token == ">" and depth > 0:
            depth -= 1
        elif depth == 1 and token in ("typename", "class"):
            following = [t for t in statement[index + 1:index + 5] if t != "."]
            if following and re.fullmatch(r"[A-Za-z_]\w*", following[0]):
                names.append(following[0])
    return names


def is_generic(types, template_names):
    """Whether a function takes arguments of any type: a C variadic one, a
    parameter pack, or a parameter whose type is a template's parameter. In
    a batch it would take the calls meant for a same-named function of
    another file, or make them ambiguous."""
    for tokens in types:
        if "." in tokens or "auto" in tokens:
            return True
        if [t for t in tokens if t not in ("const", "&")] in ([name] for name in template_names):
            return True
    return False


def canonical_type(parameter):
    """A parameter's type with each alias of a built-in type spelt as the
    built-in, and without a const that only the definition sees (one on a
    parameter passed by value)."""
    spelt = []
    index = 0
    while index < len(parameter):
        if parameter[index:index + 2] == ["std", "::"] and parameter[index + 2:index + 3] and \
                parameter[index + 2] in TYPE_ALIASES:
            index += 2
        spelt.extend(TYPE_ALIASES.get(parameter[index], parameter[index]).split())
        index += 1
    if not any(token in ("*", "&") for token in spelt):
        spelt = [token for token in spelt if token != "const"]
    return spelt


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
            elif len(words) > 2 and not words[-1].endswith("literals"):
                # Brings a namespace's names into every file after it.
                self.name = "using namespace " + "".join(words[2:])
                self.file_local = True
                self.kind = "using namespace"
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
            types = parameter_types(words)
            self.kind = "generic function" if is_generic(types, template_parameter_names(statement)) else "function"
            self.detail = ", ".join(" ".join(tokens) for tokens in types)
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
    # "body"; a body that ends a statement (a function's) is "function",
    # and an unscoped enumeration's, whose values its namespace sees, "enum".
    scopes = []
    statement = []
    statement_opened_body = False
    enumerators = []

    def at_namespace_scope():
        return all(scope not in ("body", "function", "enum") for scope in scopes)

    def add_enumerators():
        if "" not in scopes:
            return
        depth = 0
        first = True
        for token in enumerators:
            if token in ("(", "["):
                depth += 1
            elif token in (")", "]"):
                depth -= 1
            elif token == "," and depth == 0:
                first = True
                continue
            if first and re.fullmatch(r"[A-Za-z_]\w*", token):
                names.add(("::".join([scope for scope in scopes if scope] + [token]), "other", None))
            first = False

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
                        if closed == "enum":
                            add_enumerators()
                        statement.append(token)
            elif scopes[-1] == "enum":
                enumerators.append(token)
            continue
        if token == "{":
            if statement.count("(") > statement.count(")"):
                # A lambda among a call's arguments (a test macro's, say).
                scopes.append("body")
                statement.append(token)
                continue
            words = outside_templates(statement)
            if words[:1] == ["namespace"]:
                if "" in scopes and len(words) > 1:
                    # A namespace in a file's anonymous one is a name of
                    # the file's: no other file may use it for a function.
                    names.add(("::".join([scope for scope in scopes if scope] + words[1:]), "namespace", None))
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
            enum_key = level.index("enum") if "enum" in level else None
            if is_function and not initializes_member:
                scopes.append("function")
            elif enum_key is not None and level[enum_key + 1:enum_key + 2] not in (["class"], ["struct"]):
                statement_opened_body = True
                enumerators = []
                scopes.append("enum")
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
    if first[0] != second[0] or first[0] in ("other", "generic function"):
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
            directive = any(kind == "using namespace" for found in by_file.values() for kind, _ in found)
            if directive and len(set(paths)) > 1:
                clashing = set(files)
            if clashing:
                clashes.append((target, name, directive, sorted(clashing)))
    for target, name, directive, files in clashes:
        if directive:
            scope, _, nominated = name.rpartition("using namespace ")
            print(f"{target}: 'using namespace {nominated}' in {scope.rstrip(':') or 'the global namespace'} "
                  "reaches every file after it in a batch:")
        else:
            print(f"{target}: {name} is defined in {len(files)} files:")
        for path in files:
            print(f"  {path}")
    if clashes:
        print(f"{len(clashes)} file-local names clash in a unity batch; give each a name of its file's own.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
