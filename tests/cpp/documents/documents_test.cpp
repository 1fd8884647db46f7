/*
 * Checks the embedded web files against the folder ZELVO_WEB_DIR, then request lookup and content
 * types from tables of fixed cases. The folder test works both ways: each visible file must load
 * with equal bytes, and the equal count at the end rules out embedded paths that the folder lacks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "zelvo/documents/documents.hpp"

namespace zelvo::documents {
namespace {

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are, which the byte comparison depends on.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Documents, EveryWebFileIsEmbeddedAndDecompressesToItsBytes) {
  const std::filesystem::path root = ZELVO_WEB_DIR;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = "/" + std::filesystem::relative(entry.path(), root).generic_string();
    // The leading slash added above lets this one search catch hidden names at any depth: "/.x"
    // and "/a/.b/c" are skipped, "/a.b" is not.
    if (rel.find("/.") != std::string::npos) continue;
    ++files;
    const auto doc = load_document(rel);
    ASSERT_TRUE(doc.has_value()) << rel;
    EXPECT_EQ(doc->body, read_file(entry.path())) << rel;
  }
  EXPECT_EQ(document_paths().size(), files);
}

TEST(Documents, LookupIgnoresQueryAndFragmentAndMissingIsNullopt) {
  const struct {
    const char* request;
    const char* path;
  } cases[] = {
      {"/index.html", "/index.html"},
      {"/app.js?v=66", "/app.js"},
      {"/app.js#top", "/app.js"},
      {"/app.js?v=1#x", "/app.js"},
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/?v=2", "/index.html"},
      {"app.css", "/app.css"},
  };
  for (const auto& c : cases) EXPECT_EQ(document_path(c.request), c.path) << c.request;
  EXPECT_TRUE(load_document("/app.js?v=66").has_value());
  EXPECT_FALSE(load_document("/missing.js").has_value());
  EXPECT_FALSE(load_document("/READY.JS").has_value());
}

TEST(Documents, ContentTypeByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/core/rules.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/APP.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/licenses/LICENSE.txt"), "text/plain; charset=utf-8");
  EXPECT_EQ(content_type_for("/icons/icon.png"), "image/png");
  EXPECT_EQ(content_type_for("/no-extension"), "application/octet-stream");
  // The only dot belongs to the folder, so the extension must be taken from the part after the
  // last slash.
  EXPECT_EQ(content_type_for("/dir.d/file"), "application/octet-stream");
}

}  // namespace
}  // namespace zelvo::documents
