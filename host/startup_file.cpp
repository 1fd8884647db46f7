#include "startup_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>

#include "drop.h"
#include "text_util.h"

namespace zelvo::host {
namespace {

namespace fs = std::filesystem;

// Read failures are shown as the editor shows its own.
constexpr std::string_view kCannotRead = "読込みできません：";

std::string payload(const std::string& name, const std::string& bytes) {
  std::string json;
  json.reserve(bytes.size() * 4 + name.size() + 32);
  json += "{\"bytes\":[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) json += ',';
    json += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  json += "],\"name\":" + json_string(name) + "}";
  return json;
}

// At most `limit` + 1 bytes of the file; nullopt with `error` set when it cannot be read.
std::optional<std::string> read_at_most(const fs::path& path, std::uint64_t limit,
                                        std::string& error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = system_message(errno ? errno : EACCES);
    return std::nullopt;
  }
  std::string bytes;
  char chunk[65536];
  while (bytes.size() <= limit && in) {
    const auto wanted = std::min<std::uint64_t>(sizeof chunk, limit + 1 - bytes.size());
    in.read(chunk, static_cast<std::streamsize>(wanted));
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    error = system_message(errno ? errno : EIO);
    return std::nullopt;
  }
  return bytes;
}

// The file's name for the page: a name that is not UTF-8 keeps only its extension.
std::string shown_name(const fs::path& path) {
  std::string name = path.filename().string();
  if (is_valid_utf8(name)) return name;
  return "rove" + path.extension().string();
}

}  // namespace

StartupOpen read_startup_file(const fs::path& path) {
  const auto fail = [](const std::string& reason) {
    return StartupOpen{
        StartupOpen::Kind::kError,
        "{\"error\":" + json_string(std::string(kCannotRead) + reason) + ",\"x\":0,\"y\":0}",
        reason};
  };
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    return fail(std::string(kStartupMissing) + "（" + path.string() + "）");
  }
  if (ec) return fail(system_message(ec.value()));
  const auto limit = drop_limit(path.string());
  // Neither a record nor a picture: the editor's loading names the formats it reads.
  if (!limit) return {StartupOpen::Kind::kRecord, payload(shown_name(path), ""), {}};
  if (!fs::is_regular_file(status)) return fail(std::string(kDropNotAFile));
  std::string error;
  const auto bytes = read_at_most(path, *limit, error);
  if (!bytes) return fail(error);
  if (bytes->size() > *limit) return fail(std::string(kDropTooLarge));
  const auto kind =
      *limit == kImageDropLimit ? StartupOpen::Kind::kPicture : StartupOpen::Kind::kRecord;
  return {kind, payload(shown_name(path), *bytes), {}};
}

// A record goes to the editor's file loading, which checks the name and size and reads the format;
// a picture opens the picture import with it; a failure is shown as a refused drop is.
std::string startup_script(const StartupOpen& open) {
  const std::string head = "(()=>{const p=" + open.payload_json + ";";
  switch (open.kind) {
    case StartupOpen::Kind::kRecord:
      return head + "window.Vennor?.importFile(p);})();";
    case StartupOpen::Kind::kPicture:
      return head + "const i=window.RoveImageImport;if(i){i.open();i.nativeDrop(p);}})();";
    case StartupOpen::Kind::kError:
      break;
  }
  return head + "window.Vennor?.nativeDrop(p);})();";
}

StartupFile::StartupFile(WindowShell& shell, fs::path path) : shell_(shell) {
  reader_ = std::thread([this, path = std::move(path)] {
    const StartupOpen open = read_startup_file(path);
    if (open.kind == StartupOpen::Kind::kError) {
      std::cerr << "zelvo: " << path.string() << ": " << open.failure << std::endl;
    }
    std::string script = startup_script(open);
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    deliver_locked();
  });
}

StartupFile::~StartupFile() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  reader_.join();
}

void StartupFile::page_ready() {
  std::lock_guard lock(mutex_);
  page_ready_ = true;
  deliver_locked();
}

void StartupFile::deliver_locked() {
  if (closed_ || delivered_ || !page_ready_ || !script_) return;
  delivered_ = true;
  shell_.run_script(std::move(*script_));
}

}  // namespace zelvo::host
