/*
 * Runs ES modules in a JavaScriptCore context and decodes old text encodings for them.
 * ScriptRuntime::load installs three host functions, evaluates the loader script, which picks them
 * up and answers a load function, and calls that with the entry path; the exports object it gets
 * back is what ScriptRuntime::call invokes functions on. Script code asking for a TextDecoder gets
 * the loader's class, which comes back into C++ through decode_of and decode_text, the same path
 * that C++ callers of decode_text take. Script exceptions are collected from the context after
 * each step and handed on as error text.
 */
#include "script_runtime.h"

#include <iconv.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "zelvo/documents/documents.hpp"

namespace zelvo::host {

namespace {

// One row of the table below. Labels must be in lower case with single spaces between them,
// because find_encoding lowers only the label it is asked for and splits the list at each space.
struct Encoding {
  std::string_view name;    // what TextDecoder.encoding says
  std::string_view iconv;   // iconv's name ("" for the ones decoded here)
  std::string_view labels;  // WHATWG labels, space-separated
};

// The WHATWG encodings a record may name, with their labels. shift_jis, euc-kr and big5 are the
// larger Windows and Hong Kong sets WHATWG means by them; gbk decodes as gb18030.
constexpr std::array kEncodings{
    Encoding{"utf-8", "UTF-8",
             "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    Encoding{"utf-16le", "UTF-16LE",
             "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    Encoding{"utf-16be", "UTF-16BE", "unicodefffe utf-16be"},
    Encoding{"shift_jis", "CP932",
             "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    Encoding{"euc-jp", "EUC-JP-MS", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    Encoding{"iso-2022-jp", "ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    Encoding{"euc-kr", "CP949",
             "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
             "ksc_5601 windows-949"},
    Encoding{"gbk", "GB18030",
             "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    Encoding{"gb18030", "GB18030", "gb18030"},
    Encoding{"big5", "BIG5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    Encoding{"koi8-r", "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    Encoding{"koi8-u", "KOI8-U", "koi8-ru koi8-u"},
    Encoding{"windows-1252", "",
             "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
             "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    Encoding{"iso-8859-2", "ISO-8859-2",
             "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 "
             "latin2"},
    Encoding{"iso-8859-3", "ISO-8859-3",
             "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 "
             "latin3"},
    Encoding{"iso-8859-4", "ISO-8859-4",
             "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 "
             "latin4"},
    Encoding{"iso-8859-5", "ISO-8859-5",
             "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
             "iso_8859-5:1988"},
    Encoding{
        "iso-8859-6", "ISO-8859-6",
        "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
        "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    Encoding{
        "iso-8859-7", "ISO-8859-7",
        "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
        "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    Encoding{"iso-8859-8", "ISO-8859-8",
             "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 "
             "iso88598 iso_8859-8 iso_8859-8:1988 visual"},
    Encoding{"iso-8859-10", "ISO-8859-10",
             "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    Encoding{"iso-8859-13", "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    Encoding{"iso-8859-14", "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    Encoding{"iso-8859-15", "ISO-8859-15",
             "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    Encoding{"iso-8859-16", "ISO-8859-16", "iso-8859-16"},
    Encoding{"windows-874", "CP874",
             "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    Encoding{"windows-1250", "CP1250", "cp1250 windows-1250 x-cp1250"},
    Encoding{"windows-1251", "CP1251", "cp1251 windows-1251 x-cp1251"},
    Encoding{"windows-1253", "CP1253", "cp1253 windows-1253 x-cp1253"},
    Encoding{
        "windows-1254", "CP1254",
        "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 "
        "l5 latin5 windows-1254 x-cp1254"},
    Encoding{"windows-1255", "CP1255", "cp1255 windows-1255 x-cp1255"},
    Encoding{"windows-1256", "CP1256", "cp1256 windows-1256 x-cp1256"},
    Encoding{"windows-1257", "CP1257", "cp1257 windows-1257 x-cp1257"},
    Encoding{"windows-1258", "CP1258", "cp1258 windows-1258 x-cp1258"},
};

// Finds the row for a label, ignoring case and surrounding ASCII whitespace: " SJIS\n" becomes
// "sjis" and matches the shift_jis row. The pointer refers to the constant table, so it stays
// valid for the whole run; an unknown or blank label gives nullptr.
const Encoding* find_encoding(std::string_view label) {
  std::string key;
  for (const char c : label) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto begin = key.find_first_not_of(" \t\n\f\r");
  // Without this return a label of whitespace alone would reach substr with npos as its start,
  // which throws.
  if (begin == std::string::npos) return nullptr;
  key = key.substr(begin, key.find_last_not_of(" \t\n\f\r") - begin + 1);
  for (const auto& encoding : kEncodings) {
    std::string_view labels = encoding.labels;
    while (!labels.empty()) {
      const auto space = labels.find(' ');
      // Whole labels are compared, so "utf" does not match "utf-8". For the last label `space` is
      // npos and substr takes the rest.
      if (labels.substr(0, space) == key) return &encoding;
      labels = space == std::string_view::npos ? std::string_view() : labels.substr(space + 1);
    }
  }
  return nullptr;
}

// Appends one code point as one to four UTF-8 bytes: the first byte carries the length and the top
// bits, each further byte six more bits. U+20AC takes the three-byte branch and gives E2 82 AC.
// The value is not checked, so the caller must pass a valid code point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// windows-1252 as WHATWG reads it: every byte is a character; 0x80-0x9F by this table.
constexpr char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Cannot fail, since each byte maps to one character. Byte 0x80 takes table entry 0, U+20AC, and
// becomes three bytes; byte 0xE9 lies outside the table's range, stands for U+00E9 and becomes C3
// A9.
std::string decode_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char b : bytes) {
    // char may be signed; without the cast, bytes from 0x80 up could turn negative and miss the
    // range test below.
    const auto c = static_cast<unsigned char>(b);
    append_utf8(out, c >= 0x80 && c < 0xA0 ? kHigh1252[c - 0x80] : c);
  }
  return out;
}

// iconv into UTF-8; a malformed or unfinished sequence fails with `fatal`, else becomes U+FFFD
// and one byte is stepped over.
std::optional<std::string> decode_iconv(std::string_view bytes, const char* from, bool fatal) {
  iconv_t cd = iconv_open("UTF-8", from);
  // iconv does not know the source encoding on this system. The caller gets the same empty answer
  // as for a malformed text, even when `fatal` is off.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buffer(4096);
  // iconv's signature wants a non-const pointer to the input, though it only moves the pointer and
  // does not write through it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  bool ok = true;
  // Each round converts as much as fits into the buffer; iconv itself advances `in` and lowers
  // `in_left`. Empty input skips the loop and gives an empty text.
  while (in_left > 0) {
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    const std::size_t done = iconv(cd, &in, &in_left, &dst, &dst_left);
    // Appended before the result is looked at, because iconv also leaves converted output in the
    // buffer when it stops with an error.
    out.append(buffer.data(), buffer.size() - dst_left);
    if (done != static_cast<std::size_t>(-1)) continue;
    // The output buffer was full, which is no fault of the input: the next round starts with an
    // empty buffer at the place where iconv stopped.
    if (errno == E2BIG) continue;
    if (fatal) {
      ok = false;
      break;
    }
    // What remains is an invalid sequence or one cut off by the end of the input. iconv leaves
    // `in` at its first byte, so stepping over that byte guarantees progress and the loop ends.
    append_utf8(out, 0xFFFD);
    ++in;
    --in_left;
    // Puts the converter back into its initial shift state, which matters for encodings with
    // escape sequences such as ISO-2022-JP.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

// The module loader and the TextDecoder stand-in, run once in a new context. Each module becomes a
// function of its imports: its import statements turn into constants taken from the modules they
// name (no module imports itself back, so each is complete before its importers run), and its
// exports into getters, so that later changes of an exported binding are seen.
constexpr std::string_view kLoader = R"JS(
(function () {
  "use strict";
  const source = globalThis.__zelvoSource;
  const decodeBytes = globalThis.__zelvoDecode;
  const encodingName = globalThis.__zelvoEncoding;
  delete globalThis.__zelvoSource;
  delete globalThis.__zelvoDecode;
  delete globalThis.__zelvoEncoding;

  class TextDecoder {
    constructor(label = "utf-8", options = {}) {
      const name = encodingName(String(label));
      if (!name) throw new RangeError("The encoding label provided ('" + label + "') is invalid.");
      this.encoding = name;
      this.fatal = Boolean(options && options.fatal);
      this.ignoreBOM = Boolean(options && options.ignoreBOM);
    }
    decode(input = new Uint8Array(0)) {
      let bytes = input;
      if (!(bytes instanceof Uint8Array)) {
        bytes = ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
          : new Uint8Array(bytes);
      }
      let text = decodeBytes(bytes, this.encoding, this.fatal);
      if (text === null || text === undefined) throw new TypeError("The encoded data was not valid.");
      if (!this.ignoreBOM && /^utf-(8|16le|16be)$/.test(this.encoding) && text.charCodeAt(0) === 0xfeff) {
        text = text.slice(1);
      }
      return text;
    }
  }
  globalThis.TextDecoder = TextDecoder;

  const modules = new Map();

  function resolve(from, specifier) {
    const parts = from.split("/").slice(0, -1);
    for (const part of specifier.split("/")) {
      if (part === "..") parts.pop();
      else if (part !== "." && part !== "") parts.push(part);
    }
    return parts.join("/");
  }

  const names = (list) => list.split(",").map((s) => s.trim()).filter(Boolean)
    .map((s) => s.split(/\s+as\s+/));
  const lines = (text) => "\n".repeat((text.match(/\n/g) || []).length);

  function translate(text, path) {
    const exported = [];
    const reexported = [];
    const req = (specifier) => "__import(" + JSON.stringify(specifier) + ")";
    let body = text
      .replace(/^import\s*\{([^}]*)\}\s*from\s*"([^"]+)"\s*;?/gm, (m, list, specifier) =>
        "const {" + names(list).map(([a, b]) => (b ? a + ": " + b : a)).join(", ") + "} = " + req(specifier) + ";" + lines(m))
      .replace(/^import\s+\*\s+as\s+([\w$]+)\s+from\s*"([^"]+)"\s*;?/gm, (m, ns, specifier) =>
        "const " + ns + " = " + req(specifier) + ";" + lines(m))
      .replace(/^import\s*"([^"]+)"\s*;?/gm, (m, specifier) => req(specifier) + ";" + lines(m))
      .replace(/^export\s*\{([^}]*)\}\s*from\s*"([^"]+)"\s*;?/gm, (m, list, specifier) => {
        reexported.push([specifier, names(list)]);
        return lines(m);
      })
      .replace(/^export\s*\{([^}]*)\}\s*;?/gm, (m, list) => {
        for (const [a, b] of names(list)) exported.push([b || a, a]);
        return lines(m);
      })
      .replace(/^export\s+((?:async\s+)?function\s*\*?|class|const|let|var)\s+([\w$]+)/gm, (m, kind, name) => {
        exported.push([name, name]);
        return kind + " " + name;
      });
    if (/^(import|export)\b/m.test(body)) throw new Error(path + ": an import or export this loader does not read");
    const getters = exported.map(([name, local]) => JSON.stringify(name) + ": () => " + local).join(", ");
    const code = "(function (__import, __define) {\"use strict\"; __define({" + getters + "});" + body +
      "\n})\n//# sourceURL=zelvo:///" + path;
    return { code, reexported };
  }

  function load(path) {
    if (modules.has(path)) return modules.get(path);
    const text = source(path);
    if (typeof text !== "string") throw new Error("no module " + path);
    const { code, reexported } = translate(text, path);
    const exports = Object.create(null);
    modules.set(path, exports);
    const define = (getters) => {
      for (const [name, get] of Object.entries(getters)) Object.defineProperty(exports, name, { get, enumerable: true });
    };
    for (const [specifier, list] of reexported) {
      const from = load(resolve(path, specifier));
      define(Object.fromEntries(list.map(([a, b]) => [b || a, () => from[a]])));
    }
    (0, eval)(code)((specifier) => load(resolve(path, specifier)), define);
    return exports;
  }
  return load;
})()
)JS";

// Host side of the loader's source(path). The path has to equal a key of the built-in documents,
// as the loader has already resolved "." and "..": from "analysis/a.js", "../lib/b.js" becomes
// "lib/b.js". For an unknown path it answers null, which the loader turns into a "no module"
// exception.
JSCValue* source_of(const char* path, gpointer) {
  JSCContext* context = jsc_context_get_current();
  const auto& documents = documents::unpacked_documents();
  const auto found = documents.find(std::string_view(path ? path : ""));
  if (found == documents.end()) return jsc_value_new_null(context);
  // Passed with its length, since the stored text is not known to end in a zero byte. g_bytes_new
  // makes a copy, which is released once the script string exists.
  GBytes* text = g_bytes_new(found->second.data(), found->second.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, text);
  g_bytes_unref(text);
  return value;
}

// Answers the encoding's name, or null for an unknown label; the TextDecoder constructor turns
// null into a RangeError.
JSCValue* encoding_of(const char* label, gpointer) {
  JSCContext* context = jsc_context_get_current();
  const std::string name = encoding_name(label ? label : "");
  if (name.empty()) return jsc_value_new_null(context);
  return jsc_value_new_string(context, name.c_str());
}

// Host side of TextDecoder.decode. The loader wraps whatever it is given in a Uint8Array first, so
// the length in elements is also the length in bytes. Null stands for a failed decoding and
// becomes a TypeError in the script. A leading byte order mark is left in the text here; the
// loader's class removes it for the UTF encodings unless ignoreBOM is set.
JSCValue* decode_of(JSCValue* bytes, const char* encoding, gboolean fatal, gpointer) {
  JSCContext* context = jsc_context_get_current();
  gsize length = 0;
  const auto* data = jsc_value_is_typed_array(bytes)
                         ? static_cast<const char*>(jsc_value_typed_array_get_data(bytes, &length))
                         : nullptr;
  // An empty array may have no data pointer, so null is replaced by an empty text.
  const auto text = decode_text(std::string_view(data ? data : "", data ? length : 0),
                                encoding ? encoding : "", fatal != FALSE);
  if (!text) return jsc_value_new_null(context);
  // Goes over with its length, so that zero bytes inside the decoded text do not cut it short.
  GBytes* utf8 = g_bytes_new(text->data(), text->size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, utf8);
  g_bytes_unref(utf8);
  return value;
}

// Takes the pending exception off the context and returns its report, or an empty text when there
// is none. Clearing it matters: it would otherwise stay on the context and be blamed on the next
// call, even if that one succeeded.
std::string exception_text(JSCContext* context) {
  JSCException* exception = jsc_context_get_exception(context);
  if (!exception) return {};
  char* report = jsc_exception_report(exception);
  std::string text = report ? report : "script error";
  g_free(report);
  jsc_context_clear_exception(context);
  return text;
}

}  // namespace

std::string encoding_name(std::string_view label) {
  const Encoding* encoding = find_encoding(label);
  return encoding ? std::string(encoding->name) : std::string();
}

// Looks up the label, then decodes with the local table for the row that has no iconv name, or
// with iconv for the others. `fatal` has no effect on windows-1252, where no byte is malformed.
// `encoding_out` is written before decoding starts, so it is set even if the text proves
// malformed, and left alone when the label is unknown.
std::optional<std::string> decode_text(std::string_view bytes, std::string_view label, bool fatal,
                                       std::string* encoding_out) {
  const Encoding* encoding = find_encoding(label);
  if (!encoding) return std::nullopt;
  if (encoding_out) *encoding_out = std::string(encoding->name);
  if (encoding->iconv.empty()) return decode_1252(bytes);
  return decode_iconv(bytes, std::string(encoding->iconv).c_str(), fatal);
}

// Owns one reference each to the context and the entry module's exports. Either may still be null,
// because load returns early on failure and leaves the cleanup to this destructor.
struct ScriptRuntime::Impl {
  JSCContext* context = nullptr;
  JSCValue* exports = nullptr;
  ~Impl() {
    if (exports) g_object_unref(exports);
    if (context) g_object_unref(context);
  }
};

ScriptRuntime::ScriptRuntime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete; the header only declares Impl, and unique_ptr needs the
// full type to delete it.
ScriptRuntime::~ScriptRuntime() = default;

// Builds the runtime in a fixed order: host functions, loader script, entry module. On success
// `error` is left empty, so a text from an earlier attempt does not remain.
std::unique_ptr<ScriptRuntime> ScriptRuntime::load(std::string_view entry, std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->context = jsc_context_new();
  JSCContext* context = impl->context;
  // Setting the value gives the context its own reference, so the one returned at creation is
  // dropped here.
  const auto define = [context](const char* name, JSCValue* function) {
    jsc_context_set_value(context, name, function);
    g_object_unref(function);
  };
  // These three must exist before the loader is evaluated. It copies them into local constants and
  // deletes the globals, so modules cannot reach them by these names.
  define("__zelvoSource", jsc_value_new_function(context, "source", G_CALLBACK(source_of), nullptr,
                                                 nullptr, JSC_TYPE_VALUE, 1, G_TYPE_STRING));
  define("__zelvoEncoding",
         jsc_value_new_function(context, "encoding", G_CALLBACK(encoding_of), nullptr, nullptr,
                                JSC_TYPE_VALUE, 1, G_TYPE_STRING));
  define("__zelvoDecode",
         jsc_value_new_function(context, "decode", G_CALLBACK(decode_of), nullptr, nullptr,
                                JSC_TYPE_VALUE, 3, JSC_TYPE_VALUE, G_TYPE_STRING, G_TYPE_BOOLEAN));
  // The script's value is its inner `load` function, not a module. Nothing has been imported yet,
  // so an exception at this point comes from the loader itself.
  JSCValue* loader = jsc_context_evaluate_with_source_uri(
      context, kLoader.data(), static_cast<gssize>(kLoader.size()), "zelvo:///loader.js", 1);
  error = exception_text(context);
  if (!error.empty()) {
    if (loader) g_object_unref(loader);
    return nullptr;
  }
  const std::string path(entry);
  // Loads the entry and, through the import calls in its translated text, what it depends on; a
  // module already loaded is taken from the loader's map. A missing module, an import form the
  // loader does not read or a throw in a module's top-level code ends up in `error`. The
  // G_TYPE_NONE closes the argument list and must stay last.
  impl->exports = jsc_value_function_call(loader, G_TYPE_STRING, path.c_str(), G_TYPE_NONE);
  g_object_unref(loader);
  error = exception_text(context);
  if (!error.empty()) return nullptr;
  // The constructor is private, which rules out make_unique.
  return std::unique_ptr<ScriptRuntime>(new ScriptRuntime(std::move(impl)));
}

// Invokes an export with two or three arguments and waits for its answer. Only a string counts as
// one: an async function returns a promise, which ends in the error text below. `error` is
// overwritten on each call and is empty exactly when a text is returned.
std::optional<std::string> ScriptRuntime::call(std::string_view function, const std::string& first,
                                               const std::string& second, const std::string* bytes,
                                               std::string& error) {
  JSCContext* context = impl_->context;
  std::vector<JSCValue*> args;
  args.push_back(jsc_value_new_string(context, first.c_str()));
  args.push_back(jsc_value_new_string(context, second.c_str()));
  if (bytes) {
    // Bytes travel as a Uint8Array filled in place, not as a string, so that the script sees the
    // record's raw bytes before any decoding.
    JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, bytes->size());
    gsize length = 0;
    void* data = jsc_value_typed_array_get_data(array, &length);
    if (data && length == bytes->size())
      std::copy(bytes->begin(), bytes->end(), static_cast<char*>(data));
    args.push_back(array);
  }
  const std::string name(function);
  JSCValue* result = jsc_value_object_invoke_methodv(impl_->exports, name.c_str(),
                                                     static_cast<guint>(args.size()), args.data());
  // The references made above belong to this function and are dropped whether or not the script
  // threw.
  for (JSCValue* arg : args) g_object_unref(arg);
  error = exception_text(context);
  std::optional<std::string> text;
  if (error.empty() && result && jsc_value_is_string(result)) {
    // Read as bytes with a length, so a zero character in the answer does not end it.
    GBytes* utf8 = jsc_value_to_string_as_bytes(result);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(utf8, &size));
    text.emplace(data ? data : "", size);
    g_bytes_unref(utf8);
  } else if (error.empty()) {
    error = "the script did not answer a text";
  }
  if (result) g_object_unref(result);
  return text;
}

}  // namespace zelvo::host
