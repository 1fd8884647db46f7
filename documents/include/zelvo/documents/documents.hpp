// The UI documents (the web/ folder) built into the program, brotli-compressed at build time, and
// their lookup. Used by the desktop host (served to its web view) and by the LAN server (served
// to a phone, from a copy decompressed once).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::documents {

struct EmbeddedDocument {
  const char* path;  // with a leading "/", e.g. "/index.html"
  const unsigned char* data;
  std::size_t compressed_size;
  std::size_t size;
};

// The generated table (embedded_documents.cpp, written by tools/embed_documents.cpp).
const EmbeddedDocument* embedded_documents(std::size_t* count);

struct Document {
  std::string content_type;
  std::string body;
};

// "/core/rules.js?v=66#x" -> "/core/rules.js"; "" or "/" -> "/index.html".
std::string document_path(std::string_view request_path);

// Content type by file extension (case-insensitive), "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view path);

// Looks a request path up (query and fragment ignored) and decompresses it; nullopt when missing.
std::optional<Document> load_document(std::string_view request_path);

// Every embedded path, in table order.
std::vector<std::string> document_paths();

// Every document decompressed, keyed by its path without the leading "/" ("index.html",
// "core/rules.js"). Built on first use, then shared read-only by every thread.
using DocumentMap = std::map<std::string, std::string, std::less<>>;
const DocumentMap& unpacked_documents();

}  // namespace zelvo::documents
