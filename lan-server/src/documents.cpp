/*
 * Fills one process-wide table from the host's documents; lookups hand out pointers into it, which
 * stay valid because the table is const once built.
 */
#include "documents.hpp"

#include "documents.h"
#include "rules.hpp"

namespace zelvo::lan {

const std::string* DocumentCopy::find(std::string_view relative_path) const {
  const auto it = files.find(relative_path);
  return it == files.end() ? nullptr : &it->second;
}

const DocumentCopy& document_copy() {
  static const DocumentCopy copy = [] {
    DocumentCopy c;
    for (const auto& path : host::document_paths()) {
      auto document = host::load_document(path);
      // A document that fails to load is skipped, so find() later returns nullptr for it.
      if (!document) continue;
      std::string relative = path;
      while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
      // "/core/rules.js" is keyed "core/rules.js"; on a duplicate key the first body stays.
      c.files.emplace(std::move(relative), std::move(document->body));
    }
    // Without an index, marked_index stays empty.
    if (const auto* index = c.find("index.html")) {
      c.marked_index = insert_remote_marker(to_valid_utf8(*index));
    }
    return c;
  }();
  return copy;
}

}  // namespace zelvo::lan
