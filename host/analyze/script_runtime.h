// Our own ES modules of web/ run without a window: a JavaScriptCore context (no display, no
// toolkit), a small loader that turns each module into a function of its imports, and the text
// decoders the record readers ask for (a stand-in for the page's TextDecoder, on iconv).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::host {

class ScriptRuntime {
 public:
  // Loads `entry` ("analysis/analyze-kit.js") and every module it imports from the documents built
  // into the program. nullptr and `error` set when a module cannot be loaded.
  static std::unique_ptr<ScriptRuntime> load(std::string_view entry, std::string& error);
  ~ScriptRuntime();
  ScriptRuntime(const ScriptRuntime&) = delete;
  ScriptRuntime& operator=(const ScriptRuntime&) = delete;

  // Calls the entry module's export `function` with two texts and, when given, bytes (a
  // Uint8Array). Answers the text it returns, or nothing with `error` set when it throws.
  std::optional<std::string> call(std::string_view function, const std::string& first,
                                  const std::string& second, const std::string* bytes,
                                  std::string& error);

 private:
  struct Impl;
  explicit ScriptRuntime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Decodes `bytes` from the WHATWG encoding `label` into UTF-8 as the page's TextDecoder does:
// nothing when the label is unknown; with `fatal`, nothing for a malformed sequence, else U+FFFD
// in its place. The name the page would report is left in `encoding`.
std::optional<std::string> decode_text(std::string_view bytes, std::string_view label, bool fatal,
                                       std::string* encoding = nullptr);

// The page's name for a WHATWG encoding label ("sjis" -> "shift_jis"), or "" when unknown.
std::string encoding_name(std::string_view label);

}  // namespace zelvo::host
