/*
 * Answers requests for the web UI's files from the compressed table built into the program. A raw
 * request path is first reduced to a table key, then matched by a linear scan, and the matching
 * entry is decompressed into a fresh buffer whose content type comes from the key's extension.
 * That route does the decompression again on each call. The map at the end runs it once for each
 * table path and keeps the bodies for the rest of the process, without their content types.
 */
#include "zelvo/documents/documents.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zelvo::documents {

std::string document_path(std::string_view request_path) {
  // Cuts at whichever of "?" and "#" comes first. With neither, find_first_of gives npos and
  // substr keeps the whole text.
  const auto cut = request_path.find_first_of("?#");
  std::string path(request_path.substr(0, cut));
  // Tested after the cut, so "/?v=2" and "#top" also give the index page.
  if (path.empty() || path == "/") return "/index.html";
  // Table paths start with "/", so "core/rules.js" has to become "/core/rules.js" before it can
  // match.
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

std::string_view content_type_for(std::string_view path) {
  // Extensions here must be lower case with their dot, because the lookup lowers the path's
  // extension before an exact comparison.
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
  };
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/v1.2/readme" has no extension. For
  // "/a.min.js" the last dot counts, giving ".js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot));
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char holding a non-ASCII byte can have.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<Document> load_document(std::string_view request_path) {
  const std::string path = document_path(request_path);
  std::size_t count = 0;
  const EmbeddedDocument* docs = embedded_documents(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (path != docs[i].path) continue;
    // The body gets its full decompressed size up front, since the one-shot decoder writes into a
    // fixed buffer and cannot grow it.
    Document doc{std::string(content_type_for(path)), std::string(docs[i].size, '\0')};
    // In and out value: the room available before the call, the number of bytes written after it.
    std::size_t out_size = doc.body.size();
    // An empty document skips the decoder and succeeds with an empty body. A damaged stream, or
    // one that expands beyond the recorded size, makes the decoder fail, and the caller then gets
    // the same nullopt as for an unknown path.
    if (docs[i].size > 0 &&
        BrotliDecoderDecompress(docs[i].compressed_size, docs[i].data, &out_size,
                                reinterpret_cast<uint8_t*>(doc.body.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS) {
      return std::nullopt;
    }
    // Drops the zero padding left over if the stream yielded fewer bytes than the table records.
    doc.body.resize(out_size);
    return doc;
  }
  return std::nullopt;
}

std::vector<std::string> document_paths() {
  std::size_t count = 0;
  const EmbeddedDocument* docs = embedded_documents(&count);
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) paths.emplace_back(docs[i].path);
  return paths;
}

const DocumentMap& unpacked_documents() {
  // Initialisation of a function-local static runs once even when several threads arrive together;
  // the others wait for it. The map is const afterwards, so readers need no lock and references
  // into it stay valid until static destruction.
  static const DocumentMap map = [] {
    DocumentMap m;
    for (const auto& path : document_paths()) {
      auto document = load_document(path);
      // A document that fails to decompress is left out, so the map can hold fewer entries than
      // document_paths() lists.
      if (!document) continue;
      // substr(1) relies on each table path starting with "/". The body is moved to avoid copying
      // a whole decompressed file.
      m.emplace(path.substr(1), std::move(document->body));
    }
    return m;
  }();
  return map;
}

}  // namespace zelvo::documents
