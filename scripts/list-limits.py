#!/usr/bin/env python3
"""Lists the limits, texts and clamps the runner's code adds, and where each is written down.

  list-limits.py --reference DIR [--root DIR] [--json] [--out FILE] [--only neither]

Three kinds of entry, one line each (TSV, or JSON with --json):
  limit  a named constant the code compares against (kXxxMax, ...Limit, ...Cap,
         budgets, hard limits), or a literal bound in a comparison whose branch
         refuses, cuts or stops (return, break, continue, throw, an error report);
  text   a string the runner prints, logs or raises (the first literal handed to
         one of the reporting functions in REPORTERS);
  clamp  std::clamp, or std::min / std::max with a literal or a named constant
         as one side.
Columns: kind, file:line, name (constant, reporting function or clamp call),
value (number, text or bound), reference (text: the text is quoted in the
reference text, format directives matching anything; limit and clamp: the
value or constant name occurs there as a word), deviations (the constant's
name, its value or the text occurs in docs/deviations.md), status
(reference / deviations / both / neither / generic: a text with no words of its own).
Counts per kind and status go to standard error. The script never needs a
build and is not run in CI.
"""
import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# The functions that carry a text to the user, the log or a script.
REPORTERS = [
    r"Error_Report", r"Error_ReportText", r"Common_ShowError", r"Common_RaiseCodeError",
    r"Script_SetPendingErrorText", r"Audio_Log", r"PlatformLog", r"Voice_LogError",
    r"Voice_LogErrorPlain", r"JS_Throw[A-Za-z]*Error", r"DataFileError", r"std::runtime_error",
    r"std::logic_error", r"std::printf", r"printf", r"std::fprintf\s*\(\s*std(?:err|out)\s*,",
    r"fprintf\s*\(\s*std(?:err|out)\s*,", r"(?:->|\.)\s*Output", r"(?:->|\.)\s*OutputV",
    r"ReportError", r"LogError", r"LogTexture", r"Refuse", r"Fail", r"fail", r"setError",
    r"ThrowError", r"ReportIncorrectType", r"SurfaceBuiltins_Note",
]
REPORT_RE = re.compile(r"(?<![A-Za-z0-9_])(" + "|".join(REPORTERS) + r")\s*\(\s*(?=\")")

# Named limits: kXxxMaxYyy, kXxxLimit, kXxxCap, budgets, hard limits, and the
# upper-case macro spellings of the same.
LIMIT_NAME = re.compile(
    r"^(k[A-Za-z0-9_]*(Max|Min|Limit|Cap|Budget|Hard|Most|Ceiling|Bound|Longest|Largest)[A-Za-z0-9_]*"
    r"|[A-Z][A-Z0-9_]*(MAX|LIMIT|CAP|BUDGET)[A-Z0-9_]*"
    r"|k[A-Za-z0-9_]*(Maximum|Threshold))$")
CONST_DECL = re.compile(
    r"(?:constexpr|static\s+const|const)\s+[A-Za-z_:<>0-9\s]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*(?:\{|=)\s*([^;{}]*?)\s*[;}]")
DEFINE = re.compile(r"^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)\s+(\S[^\n]*)$", re.M)
COMPARE_LIT = re.compile(
    r"(?:[A-Za-z0-9_\)\]]\s*(<=|>=|<|>)\s*(-?(?:0[xX][0-9A-Fa-f']+|[0-9][0-9']*(?:\.[0-9]+)?(?:[eE][+-]?\d+)?)[uUlLfF]*)\b"
    r"|\b(-?(?:0[xX][0-9A-Fa-f']+|[0-9][0-9']*(?:\.[0-9]+)?)[uUlLfF]*)\s*(<=|>=|<|>)\s*[A-Za-z_(])")
STOPS = re.compile(r"\b(return|break|continue|throw|Error_Report\w*|Refuse\w*|Fail\w*|Output)\b")
CLAMP = re.compile(r"\bstd::(clamp|min|max)\s*(?:<[^<>()]*>)?\s*\(")
FORMAT_DIRECTIVE = re.compile(r"%[-+ #0']*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|L|z|j|t|q)?[diouxXeEfFgGcspaAn%]")
PRI_MACRO = re.compile(r"\"\s*PRI[diouxX](8|16|32|64|PTR|MAX)\s*\"")


LIMIT_WORDS = {"max", "min", "limit", "cap", "budget", "hard", "most", "ceiling", "bound", "longest",
               "largest", "maximum", "threshold", "maxima"}


def is_limit_name(name):
    """kXxxMaxYyy, kXxxLimit, XXX_MAX_YYY: a limit word stands as a whole word of the name."""
    if name.startswith("k") and name[1:2].isupper():
        words = re.findall(r"[A-Z]+(?![a-z])|[A-Z][a-z0-9]*", name[1:])
    elif name.isupper():
        words = name.split("_")
    else:
        return False
    return any(w.lower() in LIMIT_WORDS for w in words)


def strip_comments(src):
    """Blanks comments (keeping newlines) so literals and code stay at their lines."""
    out, i, n = [], 0, len(src)
    while i < n:
        c = src[i]
        if c == "/" and i + 1 < n and src[i + 1] == "/":
            j = src.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == "/" and i + 1 < n and src[i + 1] == "*":
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", src[i:j]))
            i = j
        elif c == "R" and src.startswith('R"', i) and (i == 0 or not (src[i - 1].isalnum() or src[i - 1] == "_")):
            k = src.find("(", i)
            delim = src[i + 2:k]
            j = src.find(")" + delim + '"', k)
            j = n if j < 0 else j + len(delim) + 2
            out.append(src[i:j])
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and src[i - 1].isalnum():  # digit separator
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and src[j] != c and src[j] != "\n":
                j += 2 if src[j] == "\\" else 1
            out.append(src[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def unescape(s):
    table = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}
    return re.sub(r"\\(x[0-9A-Fa-f]{1,2}|.)", lambda m: table.get(m.group(1), m.group(1)[0] if m.group(1)[0] != "x" else chr(int(m.group(1)[1:], 16))), s)


def read_literals(code, pos):
    """The adjacent string literals starting at pos, joined (PRIxx macros become %d)."""
    code_tail = PRI_MACRO.sub('%d', code[pos:pos + 4000])
    parts, i = [], 0
    lit = re.compile(r'\s*"((?:[^"\\\n]|\\.)*)"')
    while True:
        m = lit.match(code_tail, i)
        if not m:
            break
        parts.append(m.group(1))
        i = m.end()
    return unescape("".join(parts))


def norm_ws(s):
    return re.sub(r"\s+", " ", s)


def text_pattern(text):
    """A regex for text with format directives as wildcards; None when nothing of its own is left."""
    body = text.strip()
    # A leading or trailing directive matches anything, so it adds nothing to the search.
    body = re.sub(r"^(?:%s\s*)+" % FORMAT_DIRECTIVE.pattern, "", body)
    body = re.sub(r"(?:\s*%s)+$" % FORMAT_DIRECTIVE.pattern, "", body).strip()
    pieces = FORMAT_DIRECTIVE.split(body)
    literal = "".join(p for p in FORMAT_DIRECTIVE.sub("\0", body).split("\0"))
    if len(re.findall(r"[A-Za-z]", literal)) < 4:
        return None
    out, last = [], 0
    for m in FORMAT_DIRECTIVE.finditer(body):
        out.append(re.escape(norm_ws(body[last:m.start()])).replace("\\ ", r"\s*"))
        out.append(".{0,80}?")
        last = m.end()
    out.append(re.escape(norm_ws(body[last:])).replace("\\ ", r"\s*"))
    del pieces
    return re.compile("".join(out))


def number_forms(value):
    """The spellings of a number a document may use: 1000000, 1,000,000, 0x400, 2^10."""
    v = value.replace("'", "")
    v = re.sub(r"[uUlLfF]+$", "", v) if not v.lower().startswith("0x") else re.sub(r"[uUlL]+$", "", v)
    try:
        n = int(v, 0)
    except ValueError:
        try:
            f = float(v)
        except ValueError:
            return set()
        if f == f and abs(f) < 1e18 and float(f).is_integer():
            return {v, ("%g" % f)} | number_forms(str(int(f)))
        return {v, ("%g" % f)}
    forms = {str(n), "{:,}".format(n), hex(n), hex(n).upper().replace("0X", "0x")}
    if n > 0 and n & (n - 1) == 0 and n >= 256:
        forms.add("2^%d" % (n.bit_length() - 1))
    if n >= 1024 and n % 1024 == 0:
        forms.add("%d KiB" % (n // 1024))
        if n % (1024 * 1024) == 0:
            forms.add("%d MiB" % (n // (1024 * 1024)))
        if n % (1024 * 1024 * 1024) == 0:
            forms.add("%d GiB" % (n // (1024 * 1024 * 1024)))
    return forms


def eval_simple(expr):
    """Value of a constant's initialiser when it is plain arithmetic on literals."""
    e = expr.replace("'", "")
    e = re.sub(r"(?<=[0-9A-Fa-fx])[uUlL]+\b", "", e)
    e = re.sub(r"\b(?:u?int(?:8|16|32|64)_t|size_t|int|unsigned|double|float|long)\s*\(", "(", e)
    e = re.sub(r"\bstatic_cast<[^>]*>", "", e)
    if not re.fullmatch(r"[0-9xXa-fA-F\s\.\+\-\*/\(\)<>eE]+", e) or not e.strip():
        return None
    if "." not in e and not re.search(r"\d[eE]", e):
        e = e.replace("/", "//")  # integer arithmetic, as the compiler does it
    try:
        v = eval(e, {"__builtins__": {}})  # arithmetic on literals only
    except Exception:
        return None
    if isinstance(v, float):
        return None if v != v else ("%d" % v if v.is_integer() and abs(v) < 1e18 else repr(v))
    return str(v)


_TOKENS = {}


def word_in(forms, text):
    """True when one of the spellings stands alone in text (the numbers of a text are indexed once)."""
    toks = _TOKENS.get(id(text))
    if toks is None:
        toks = set(re.findall(r"(?<![\w.])(0[xX][0-9A-Fa-f]+|\d{1,3}(?:,\d{3})+|\d+(?:\.\d+)?|2\^\d+)(?![\w]|\.\d)", text))
        toks |= set(re.findall(r"(?<![\w.])(\d+ [KMG]iB)\b", text))
        _TOKENS[id(text)] = toks
    return any(f in toks for f in forms)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(HERE, ".."))
    ap.add_argument("--reference", default=None)
    ap.add_argument("--json", action="store_true")
    ap.add_argument("--out", default="-")
    ap.add_argument("--only", default=None, help="print only this status (e.g. neither)")
    ap.add_argument("--dirs", default="src,game")
    ap.add_argument("--reviewed", default=os.path.join(HERE, "list-limits-reviewed.tsv"),
                    help="entries read beside their code and traced by hand (see that file's head)")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    ref_dir = args.reference or ""

    ref = ""
    if os.path.isdir(ref_dir):
        for name in sorted(os.listdir(ref_dir)):
            if name.endswith(".md"):
                with open(os.path.join(ref_dir, name), encoding="utf-8", errors="replace") as f:
                    ref += f.read() + "\n"
    else:
        print("list-limits: no reference folder at %s; the reference column is empty" % ref_dir, file=sys.stderr)
    # The reference text writes escapes inside its quotes (\n, \"): they are read as the characters.
    ref_ws = norm_ws(ref.replace("\\n", " ").replace("\\t", " ").replace('\\"', '"').replace("\\\\", "\\"))
    with open(os.path.join(root, "docs", "deviations.md"), encoding="utf-8") as f:
        dev = f.read()
    dev_ws = norm_ws(dev.replace("\\n", " "))
    # A quote the page cuts with "..." stands for every text that begins with it.
    dev_prefixes = [q[:-3].rstrip() for q in re.findall(r'"([^"]{8,}?\.\.\.)"', dev_ws)
                    if len(q[:-3].strip()) >= 8]

    files = []
    for d in args.dirs.split(","):
        for base, _, names in os.walk(os.path.join(root, d)):
            for name in sorted(names):
                if name.endswith((".cpp", ".h", ".hpp", ".cc", ".inc")):
                    files.append(os.path.join(base, name))
    files.sort()

    sources = {}
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            sources[path] = strip_comments(f.read())

    # Named limit constants, and their values.
    consts = {}
    for path, code in sources.items():
        for m in CONST_DECL.finditer(code):
            line = code.count("\n", 0, m.start()) + 1
            # "constexpr int kA = 1, kB = 2;" declares each name.
            pairs = [(m.group(1), m.group(2).split(",")[0])] + re.findall(
                r",\s*([A-Za-z_]\w*)\s*=\s*([^,]+)", m.group(2))
            for name, init in pairs:
                if is_limit_name(name) and not init.strip().startswith('"'):
                    consts.setdefault(name, (path, line, init.strip()))
        for m in DEFINE.finditer(code):
            name, init = m.group(1), m.group(2).strip()
            if is_limit_name(name) and re.match(r"^[\(\d\-]", init):
                consts.setdefault(name, (path, code.count("\n", 0, m.start()) + 1, init))
    # Every integer constant, so an initialiser built from others can be worked out.
    all_inits = {}
    for code in sources.values():
        for m in CONST_DECL.finditer(code):
            all_inits.setdefault(m.group(1), m.group(2).strip())
    all_inits.update({"INT32_MAX": "2147483647", "INT_MAX": "2147483647", "UINT32_MAX": "4294967295",
                      "INT64_MAX": "9223372036854775807", "INT16_MAX": "32767", "INT16_MIN": "-32768",
                      "INT32_MIN": "-2147483648", "INT_MIN": "-2147483648"})

    def resolve(init, depth=0):
        v = eval_simple(init)
        if v is not None or depth > 4:
            return v
        names = set(re.findall(r"\b[A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*\b", init))
        expr = init
        for n in sorted(names, key=len, reverse=True):
            key = n.split("::")[-1]
            if key in all_inits and all_inits[key] != init:
                sub = resolve(all_inits[key], depth + 1)
                if sub is None:
                    return None
                expr = re.sub(r"\b" + re.escape(n) + r"\b", "(" + sub + ")", expr)
        return eval_simple(expr)

    const_values = {name: resolve(init) for name, (_, _, init) in consts.items()}

    rows = []

    def rel(path):
        return os.path.relpath(path, root)

    dev_entries = [norm_ws(e) for e in re.split(r"\n(?=- |#)", dev)]
    ref_entries = [norm_ws(e) for e in re.split(r"\n\s*\n|\n(?=- |\| |#)", ref)]

    def near(forms, name, entries):
        """A small value counts when one entry holds it beside a word of the constant's name."""
        words = [w.lower() for w in re.findall(r"[A-Z][a-z]{2,}", name or "")
                 if w.lower() not in LIMIT_WORDS and w.lower() not in ("default", "first", "start")]
        if not words or not forms:
            return False
        for e in entries:
            low = e.lower()
            if any(re.search(r"\b" + w, low) for w in words) and any(
                    re.search(r"(?<![\w.])" + re.escape(f) + r"(?![\w]|\.\d)", e) for f in forms):
                return True
        return False

    def limit_status(name, value):
        forms = number_forms(value) if value is not None else set()
        traceable = bool(forms) and _value_traceable(value)
        in_dev = bool(name and re.search(r"\b" + re.escape(name) + r"\b", dev)) or (
            traceable and word_in(forms, dev_ws)) or (not traceable and near(forms, name, dev_entries))
        in_ref = bool(name and re.search(r"\b" + re.escape(name) + r"\b", ref)) or (
            traceable and word_in(forms, ref_ws)) or (not traceable and near(forms, name, ref_entries))
        return in_ref, in_dev

    used = {name: 0 for name in consts}
    name_re = re.compile(r"\b(" + "|".join(map(re.escape, consts)) + r")\b") if consts else None
    for path, code in sources.items():
        if name_re:
            for m in name_re.finditer(code):
                used[m.group(1)] += 1
    for name, (path, line, init) in sorted(consts.items(), key=lambda kv: (kv[1][0], kv[1][1])):
        if used[name] < 2:
            continue  # declared and never compared against
        value = const_values[name]
        in_ref, in_dev = limit_status(name, value if value is not None else init)
        rows.append(dict(kind="limit", where="%s:%d" % (rel(path), line), name=name,
                         value=value if value is not None else init, reference=in_ref, deviations=in_dev))

    # Literal bounds in comparisons whose branch refuses, cuts or stops.
    for path, code in sources.items():
        lines = code.split("\n")
        for idx, text in enumerate(lines):
            if "#include" in text or text.lstrip().startswith("#"):
                continue
            for m in COMPARE_LIT.finditer(text):
                if "template" in text or "static_assert" in text:
                    continue
                lit = m.group(2) or m.group(3)
                if lit is None:
                    continue
                if _small(lit):
                    continue
                window = " ".join(lines[idx:idx + 3])
                if not STOPS.search(window) and "std::min" not in window and "std::max" not in window:
                    continue
                if not re.search(r"\b(if|while|for|\?|return)\b|\?", text):
                    continue
                # A loop over a record's fixed fields, or a check that a reader
                # has the bytes of the field it reads next, is no limit.
                if re.match(r"\s*for\s*\(", text) and not STOPS.search(" ".join(lines[idx + 1:idx + 3])):
                    continue
                if re.search(r"(Remaining|Left|available|size|length|at)\b[^<>]*\s*(<|<=)\s*" + re.escape(lit), text) \
                        and _int_or_none(lit) is not None and _int_or_none(lit) <= 64:
                    continue
                value = eval_simple(lit) or lit
                in_ref, in_dev = limit_status(None, value)
                rows.append(dict(kind="limit", where="%s:%d" % (rel(path), idx + 1), name="(literal)",
                                 value=value, reference=in_ref, deviations=in_dev))

    # Texts kept in named constants ("constexpr const char* kNoSuchIndex = ...").
    string_consts = {}
    for code in sources.values():
        for m in re.finditer(r"(?:constexpr|const)[^;=(){}]*?\b(k[A-Z]\w*)\s*(?:\[\s*\])?\s*=\s*(?=\")", code):
            string_consts.setdefault(m.group(1), read_literals(code, m.end()))

    def report_texts(code, m):
        """The texts a call hands over: its literal, or a named text behind a bare directive."""
        if code.startswith('"', m.end()) or re.match(r'\s+"', code[m.end():m.end() + 200]):
            text = read_literals(code, m.end())
            if text_pattern(text) is not None:
                return [text]
            rest = code[m.end():m.end() + 300]
            names = re.findall(r",\s*(k[A-Z]\w*)\b", rest.split(";")[0])
            named = [string_consts[n] for n in names if n in string_consts]
            return named or [text]
        name = re.match(r"\s*(k[A-Z]\w*)\b", code[m.end():])
        return [string_consts[name.group(1)]] if name and name.group(1) in string_consts else []

    # Texts handed to a reporting function.
    report_any = re.compile(r"(?<![A-Za-z0-9_])(" + "|".join(REPORTERS) + r")\s*\(\s*(?=\"|k[A-Z])")
    for path, code in sources.items():
        for m in report_any.finditer(code):
            for text in report_texts(code, m):
                if not text.strip():
                    continue
                line = code.count("\n", 0, m.start()) + 1
                pat = text_pattern(text)
                fn = re.sub(r"\s+", "", m.group(1)).split("(")[0].lstrip("->.")
                if pat is None:
                    rows.append(dict(kind="text", where="%s:%d" % (rel(path), line), name=fn,
                                     value=text, reference=False, deviations=False, generic=True))
                    continue
                in_ref = bool(pat.search(ref_ws))
                if not in_ref:
                    # The reference text often composes a built-in's name and its message: the
                    # message after the name's separator is searched on its own.
                    m2 = re.match(r"^\s*[\"%A-Za-z_0-9]+(?:\(\))?\"?\s*(?:::|:|\(\)\s*-|\(\):|-)\s*(.+)$", text, re.S)
                    rest = text_pattern(m2.group(1)) if m2 else None
                    if rest is not None and len(re.findall(r"[A-Za-z]", m2.group(1))) >= 12:
                        in_ref = bool(rest.search(ref_ws))
                in_dev = bool(pat.search(dev_ws)) or any(
                    norm_ws(text).strip().startswith(prefix) for prefix in dev_prefixes)
                rows.append(dict(kind="text", where="%s:%d" % (rel(path), line), name=fn, value=text,
                                 reference=in_ref, deviations=in_dev))

    # Clamps with a literal or a named bound.
    for path, code in sources.items():
        for m in CLAMP.finditer(code):
            depth, i = 1, m.end()
            while i < len(code) and depth:
                depth += {"(": 1, ")": -1}.get(code[i], 0)
                i += 1
            call = norm_ws(code[m.start():i])
            inner = call[call.index("(") + 1:-1]
            args_ = _split_args(inner)
            bounds = []
            for a in args_:
                a = a.strip()
                if re.fullmatch(r"-?[\d.]+[a-zA-Z]*|-?0[xX][0-9A-Fa-f]+[uUlL]*", a) and not _small(a):
                    bounds.append(("", a))
                elif any(is_limit_name(n.split("::")[-1]) or n in consts
                         for n in re.findall(r"[A-Za-z_][\w:]*", a)):
                    for n in re.findall(r"[A-Za-z_][\w:]*", a):
                        key = n.split("::")[-1]
                        if key in consts or is_limit_name(key):
                            value = const_values.get(key) or resolve(all_inits.get(key, "")) or (
                                consts[key][2] if key in consts else "")
                            bounds.append((key, value))
                elif re.fullmatch(r"k[A-Z]\w*|[A-Z][A-Z0-9_]{2,}", a.split("::")[-1]):
                    key = a.split("::")[-1]
                    bounds.append((key, resolve(all_inits.get(key, "")) or ""))
            # A growth step (the larger of twice the capacity and a first size) is no clamp.
            if not bounds or re.search(r"[Cc]apacity|grown|\* ?[23]\b|\b2 ?\*|stride", inner):
                continue
            line = code.count("\n", 0, m.start()) + 1
            in_ref = in_dev = False
            for name, value in bounds:
                s, d = limit_status(name or None, value or None)
                in_ref |= s
                in_dev |= d
            rows.append(dict(kind="clamp", where="%s:%d" % (rel(path), line), name="std::" + m.group(1),
                             value=call if len(call) < 200 else call[:197] + "...", reference=in_ref, deviations=in_dev))

    reviewed = read_reviewed(args.reviewed)
    lines_of = {}
    for r in rows:
        if r.get("generic"):
            r["status"] = "generic"
        else:
            r["status"] = {(True, True): "both", (True, False): "reference", (False, True): "deviations",
                           (False, False): "neither"}[(bool(r["reference"]), bool(r["deviations"]))]
        r.pop("generic", None)
        if r["status"] != "neither":
            continue
        path, line = r["where"].rsplit(":", 1)
        if path not in lines_of:
            with open(os.path.join(args.root, path), encoding="utf-8", errors="replace") as f:
                lines_of[path] = f.read().split("\n")
        text = norm_ws(lines_of[path][int(line) - 1])
        for entry in reviewed:
            if entry["file"] == path and entry["value"] in ("*", str(r["value"])) and entry["contains"] in text:
                r["status"] = "reviewed"
                r["review"] = "%s: %s" % (entry["verdict"], entry["reason"])
                entry["used"] = True
                break
    for entry in reviewed:
        if not entry.get("used"):
            print("reviewed entry matches nothing: %s %s %r" % (entry["file"], entry["value"], entry["contains"]),
                  file=sys.stderr)

    shown = [r for r in rows if not args.only or r["status"] == args.only]
    out = sys.stdout if args.out == "-" else open(args.out, "w", encoding="utf-8")
    if args.json:
        json.dump(shown, out, indent=1, ensure_ascii=False)
        out.write("\n")
    else:
        out.write("kind\twhere\tname\tvalue\treference\tdeviations\tstatus\treview\n")
        for r in shown:
            value = str(r["value"]).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            out.write("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n" % (r["kind"], r["where"], r["name"], value,
                                                             "yes" if r["reference"] else "no",
                                                             "yes" if r["deviations"] else "no", r["status"],
                                                             r.get("review", "")))
    if out is not sys.stdout:
        out.close()

    kinds = ["limit", "text", "clamp"]
    statuses = ["reference", "deviations", "both", "reviewed", "neither", "generic"]
    print("%-6s %6s %9s %10s %6s %8s %8s %8s" % ("kind", "total", *statuses), file=sys.stderr)
    for k in kinds:
        ks = [r for r in rows if r["kind"] == k]
        print("%-6s %6d %9d %10d %6d %8d %8d %8d" % (k, len(ks), *[sum(r["status"] == s for r in ks) for s in statuses]),
              file=sys.stderr)
    verdicts = {}
    for r in rows:
        if r["status"] == "reviewed":
            v = r["review"].split(":", 1)[0]
            verdicts[v] = verdicts.get(v, 0) + 1
    if verdicts:
        print("reviewed: " + ", ".join("%s %d" % kv for kv in sorted(verdicts.items())), file=sys.stderr)


def read_reviewed(path):
    """Rows of file, value ("*": any), a piece of the line's text, verdict and reason; '#' starts a comment."""
    entries = []
    if not path or not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            cols = line.split("\t")
            if len(cols) != 5:
                sys.exit("%s:%d: want 5 tab-separated columns, got %d" % (path, n, len(cols)))
            entries.append(dict(file=cols[0], value=cols[1], contains=norm_ws(cols[2]), verdict=cols[3],
                                reason=cols[4]))
    return entries


def _small(value):
    """Bounds too common to trace one by one: -1 to 2 and powers of ten below a hundred."""
    try:
        v = float(str(value).replace("'", "").rstrip("uUlLfF") if not str(value).lower().startswith("0x") else int(value.rstrip("uUlL"), 16))
    except ValueError:
        return False
    return v in (-1, 0, 0.5, 1, 2, 10)


def _value_traceable(value):
    """Small numbers occur everywhere in prose; only a value of 100 or more, or a fraction, is searched for."""
    try:
        s = str(value).replace("'", "")
        v = int(s.rstrip("uUlL"), 16) if s.lower().startswith("0x") else float(s.rstrip("uUlLfF"))
    except ValueError:
        return False
    return abs(v) >= 100 or not float(v).is_integer()


def _int_or_none(text):
    try:
        return int(str(text).replace("'", "").rstrip("uUlL"), 0)
    except ValueError:
        return None


def _split_args(s):
    out, depth, cur = [], 0, ""
    for ch in s:
        if ch in "([{<":
            depth += 1
        elif ch in ")]}>":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    out.append(cur)
    return out


if __name__ == "__main__":
    main()
