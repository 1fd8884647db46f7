// The LAN server's copy of the UI documents: the same web/ files the desktop host carries,
// decompressed once into memory, keyed by their relative path ("index.html", "core/rules.js").
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zelvo::lan {

struct DocumentCopy {
  std::map<std::string, std::string, std::less<>> files;
  std::string marked_index;  // "index.html" as text, with the remote marker inserted

  // nullptr when there is no such file (a folder is not a file).
  const std::string* find(std::string_view relative_path) const;
};

// Built on first use, then shared (read-only) by every server.
const DocumentCopy& document_copy();

}  // namespace zelvo::lan
